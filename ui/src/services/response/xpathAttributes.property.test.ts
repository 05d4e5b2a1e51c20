import { describe, expect, it } from 'vitest'
import { seededRandom, type SeededRandom as Random } from '../../../tests/seededRandom'
import { mostAttributesInOneTag } from './xpathFilter'

// Markup that only looks like a tag, with the stray quotes and brackets that once made the
// count skip the real element after it.
const DECOYS = ['<x a="', "<y b='", '<z c=1 d', '>', '"', "'", ']', '[', '<', ' e="f">', '<!--']

function decoy(random: Random): string {
  let text = ''
  for (let piece = random.below(4); piece >= 0; piece--) text += random.pick(DECOYS)
  return text
}

// Contents that XML steps over, each holding decoys it allows.
function stepOver(random: Random): string {
  const text = decoy(random).replace(/--/g, '- -')
  switch (random.below(4)) {
    case 0:
      return `<!-- ${text.replace(/-$/, '- ')} -->`
    case 1:
      return `<?pi ${text.replace(/\?$/, '? ')}?>`
    default:
      return `<![CDATA[${text.replace(/]]>/g, '] ]>')}]]>`
  }
}

// A document type whose literals and internal subset hold the same decoys.
function doctype(random: Random): string {
  const literal = decoy(random).replace(/"/g, '')
  const subset = [
    `<!ELEMENT r ANY>`,
    `<!NOTATION n SYSTEM "${literal}">`,
    `<!-- ${decoy(random).replace(/-/g, '')} -->`,
    `<?pi ${decoy(random).replace(/\?/g, '')}?>`,
  ]
  const withSubset = random.next() < 0.7
  return `<!DOCTYPE r SYSTEM "${literal}"${withSubset ? ` [\n${subset.join('\n')}\n]` : ''}>`
}

function attributes(random: Random, count: number): string {
  let text = ''
  for (let index = 0; index < count; index++) {
    const value = random.pick(['v', '>', "it's", '[x]', '&lt;b&gt;', ''])
    const quote = value.includes("'") ? '"' : random.pick(['"', "'"])
    text += `${random.pick([' ', '\n', '\t'])}a${index}${random.pick(['=', ' = '])}${quote}${value}${quote}`
  }
  return text
}

// A well-formed document with its most attributes of one element known.
function document(random: Random): { text: string; most: number } {
  let most = 0
  const parts: string[] = []
  for (let child = random.below(8); child >= 0; child--) {
    if (random.next() < 0.5) parts.push(stepOver(random))
    const count = random.below(12)
    most = Math.max(most, count)
    parts.push(
      random.next() < 0.5
        ? `<e${attributes(random, count)}/>`
        : `<e${attributes(random, count)}>t</e>`,
    )
  }
  const prolog = `${random.next() < 0.5 ? '<?xml version="1.0"?>' : ''}${random.next() < 0.5 ? doctype(random) : ''}`
  return { text: `${prolog}<r>${parts.join('')}</r>`, most }
}

describe('attributes per start tag over generated documents', () => {
  it('counts what the XML parser meets, whatever comments, instructions, CDATA and the doctype hold', () => {
    const random = seededRandom(41_2)
    for (let run = 0; run < 3000; run++) {
      const { text, most } = document(random)
      expect(mostAttributesInOneTag(text), text).toBe(most)
      // The reference documents are XML to the page's own parser.
      if (run % 10 === 0) {
        const parsed = new DOMParser().parseFromString(text, 'application/xml')
        expect(parsed.getElementsByTagName('parsererror').length, text).toBe(0)
        const counts = [...parsed.getElementsByTagName('e')].map((e) => e.attributes.length)
        expect(Math.max(0, ...counts), text).toBe(most)
      }
    }
  })
})
