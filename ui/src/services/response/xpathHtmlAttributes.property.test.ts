import { describe, expect, it } from 'vitest'
import { seededRandom, type SeededRandom as Random } from '../../../tests/seededRandom'
import { mostAttributesInOneTag } from './xpathFilter'

// Pieces of HTML that hold no element, or not where they seem to, with the quotes, brackets and
// comment openers that could throw a reading of the tags off.
const DECOYS = [
  '<!-->',
  '<!--->',
  '<!-- " -->',
  "<!-- ' --!>",
  '<?pi " >',
  '<![CDATA[ <y a=" ]]>',
  '<!DOCTYPE html>',
  '<script>if (a <b && c) { s = "<y a=\'" }</script>',
  '<style>p > a { content: "\'" }</style>',
  '<title><y a="</title>',
  '<textarea>" <y b=\'</textarea>',
  'a < b > c " \' ',
  '</p a="1" b>',
]

// Values that hold a "<" hold text that looks like a tag of its own.
function value(random: Random, decoys: boolean): string {
  const inDouble = ['', '>', "it's", '/', ...(decoys ? ["<y a='"] : [])]
  const inSingle = ['', '>', 'say "hi"', ...(decoys ? ['<!--'] : [])]
  switch (random.below(5)) {
    case 0:
      return ''
    case 1:
      return `=${random.pick(['v', "it's", 'a"b', 'c/d', '1'])}`
    case 2:
      return `="${random.pick(inDouble)}"`
    case 3:
      return `='${random.pick(inSingle)}'`
    default:
      return ` = "v"`
  }
}

function tag(random: Random, name: string, count: number, decoys: boolean): string {
  let text = `<${name}`
  for (let index = 0; index < count; index++) {
    const before =
      index === 0 ? random.pick([' ', '/', '\n']) : random.pick([' ', '\t', '/', ' / '])
    let written = value(random, decoys)
    // After a value without quotes, " = " would start attributes named "=" and '"v"', which
    // the parser keeps once however often they are written.
    if (written === ' = "v"' && /=[^"' ]+$/.test(text)) written = '="v"'
    text += `${before}a${index}${written}`
  }
  return text + random.pick(['>', ' >', '/>'])
}

function document(random: Random, decoys: boolean): string {
  const parts: string[] = []
  for (let child = random.below(8); child >= 0; child--) {
    if (decoys && random.next() < 0.6) parts.push(random.pick(DECOYS))
    const name = random.pick(['div', 'span', 'p', 'svg', 'math', 'b'])
    parts.push(tag(random, name, random.below(12), decoys), random.pick(['t', '', ' ']))
  }
  return parts.join('')
}

// What the page's own HTML parser makes of the text: the most attributes of one element.
function heaviest(text: string): number {
  const doc = new DOMParser().parseFromString(text, 'text/html')
  return Math.max(0, ...[...doc.querySelectorAll('*')].map((element) => element.attributes.length))
}

describe('attributes per tag over generated HTML', () => {
  it('counts what the HTML parser meets in tags written every way it reads them', () => {
    const random = seededRandom(49_4)
    for (let run = 0; run < 400; run++) {
      const text = document(random, false)
      expect(mostAttributesInOneTag(text, 'html'), text).toBe(heaviest(text))
    }
  })

  it('never counts fewer than the HTML parser meets, whatever comments, scripts and stray quotes stand between the tags', () => {
    const random = seededRandom(49_5)
    for (let run = 0; run < 400; run++) {
      const text = document(random, true)
      expect(mostAttributesInOneTag(text, 'html'), text).toBeGreaterThanOrEqual(heaviest(text))
    }
  })
})
