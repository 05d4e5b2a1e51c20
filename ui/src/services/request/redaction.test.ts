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
