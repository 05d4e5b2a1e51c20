import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { redactText, redactUrl } from './redaction'

interface Case {
  label: string
  route?: string
  expected: string
}

// The native log writer's suite reads the same table, so both sides mask a URL alike.
const cases = JSON.parse(
  readFileSync(resolve(__dirname, '../../../../tests/fixtures/url_redaction_cases.json'), 'utf8'),
) as {
  urls: (Case & { url: string })[]
  texts: (Case & { text: string })[]
}

describe('redactUrl', () => {
  it.each(cases.urls.map((c) => [c.label, c] as const))('%s', (_label, c) => {
    expect(redactUrl(c.url, c.route)).toBe(c.expected)
    expect(redactUrl(c.expected, c.route)).toBe(c.expected)
  })
})

describe('redactText', () => {
  it.each(cases.texts.map((c) => [c.label, c] as const))('%s', (_label, c) => {
    expect(redactText(c.text, c.route)).toBe(c.expected)
    expect(redactText(c.expected, c.route)).toBe(c.expected)
  })

  it('masks each URL of a text as a whole URL is masked', () => {
    for (const c of cases.urls.filter((c) => /^[a-z]+:\/\//.test(c.url))) {
      expect(redactText(`failed (${c.url}): done`, c.route)).toBe(`failed (${c.expected}): done`)
    }
  })
})

// Generated secrets of the characters that once ended the masking early, in the places a log
// line puts URLs: no part of a secret may reach the log.
describe('a secret of any characters', () => {
  const marker = 'q7'
  const pieces = [marker, ...')]}>"\'`([{<.,;:!?=%/@+*']
  // A fixed-seed xorshift: the same cases every run.
  let state = 41
  const random = (below: number) => {
    state ^= state << 13
    state ^= state >>> 17
    state ^= state << 5
    return (state >>> 0) % below
  }
  // Markers at both ends: what follows a character that ends the masking early shows.
  const secret = () => {
    let text = marker
    for (let i = random(8); i > 0; i--) text += pieces[random(pieces.length)]
    return text + marker
  }
  const wrappers = ['see %s now', '(%s)', '[GET %s]: boom', '"%s"', "'%s'.", '<%s>', '%s']
  const urls = [
    'http://h.test/p?token=%s',
    'http://h.test/p?a=1&api_key=%s&page=2',
    'http://h.test/cb#%s',
  ]

  it('is masked whole in a free text', () => {
    for (let round = 0; round < 3000; round++) {
      const url = urls[random(urls.length)].replace('%s', secret())
      const text = wrappers[random(wrappers.length)].replace('%s', url)
      expect(redactText(text), text).not.toContain(marker)
    }
  })

  // Brackets and punctuation of the path or of a plain value before the secret one, such as the
  // ")" that the page's own path encoding leaves as it is ("smile:)").
  const plainPieces = [...')]}>([{<.,;:!%/@+*']
  const plain = () => {
    let text = 'p'
    for (let i = 1 + random(6); i > 0; i--) text += plainPieces[random(plainPieces.length)]
    return text
  }
  const withPlainParts = ['http://h.test/files/%p?signature=%s', 'http://h.test/p?q=%p&token=%s']

  it('is masked whole after brackets of the path or of a plain value', () => {
    for (let round = 0; round < 3000; round++) {
      const url = withPlainParts[random(withPlainParts.length)]
        .replace('%p', plain())
        .replace('%s', secret())
      const text = wrappers[random(wrappers.length)].replace('%s', url)
      expect(redactText(text), text).not.toContain(marker)
    }
  })

  it('is masked whole as a route parameter, "/" and all', () => {
    for (let round = 0; round < 3000; round++) {
      const value = secret().replace(/[?#]/g, '') + (random(2) ? '/' : '')
      const url = `http://h.test/base/reset-password/${value}`
      expect(redactUrl(url, 'reset-password/{token}'), url).not.toContain(marker)
    }
  })
})
