import { describe, expect, it } from 'vitest'
import { redactText, redactUrl } from './redaction'

describe('redactUrl', () => {
  it.each([
    ['no query', 'http://a.test/x', 'http://a.test/x'],
    ['a secret key among others, order kept', 'http://a.test/x?page=2&api_key=abc&q=1', 'http://a.test/x?page=2&api_key=[REDACTED]&q=1'],
    ['letter case ignored, matched anywhere', '/x?Access-Token=1&AUTHOR=me', '/x?Access-Token=[REDACTED]&AUTHOR=[REDACTED]'],
    ['a piece without "=" and a plain key stay', '/x?flag&page=1', '/x?flag&page=1'],
    ['a percent-encoded key is decoded to match and kept encoded', '/x?api%5Fkey=s', '/x?api%5Fkey=[REDACTED]'],
    ['a broken escape is matched as written', '/x?%E0%A4=1&password=p', '/x?%E0%A4=1&password=[REDACTED]'],
    ['a fragment goes with the redacted value', '/x?token=a#frag', '/x?token=[REDACTED]'],
    ['user information is masked', 'http://user:pass@host.test/x', 'http://[REDACTED]@host.test/x'],
    ['user information and query together', 'https://u:p@h.test:8443/?secret=1&a=2', 'https://[REDACTED]@h.test:8443/?secret=[REDACTED]&a=2'],
    ['an "@" in the path is not user information', 'http://h.test/users/@me?x=1', 'http://h.test/users/@me?x=1'],
    ['a "+" in a key stays', '/x?auth+x=1', '/x?auth+x=[REDACTED]'],
  ])('%s', (_label, url, expected) => {
    expect(redactUrl(url)).toBe(expected)
  })

  it('masks every URL inside a failure text', () => {
    expect(
      redactText('error sending request for url (http://u:p@h.test/a?token=x&b=1): connection closed; see https://h.test/?password=y'),
    ).toBe('error sending request for url (http://[REDACTED]@h.test/a?token=[REDACTED]&b=1): connection closed; see https://h.test/?password=[REDACTED]')
    expect(redactText('Connection refused')).toBe('Connection refused')
    expect(redactText('Request failed [GET http://[::1]:8000/?token=t]: boom')).toBe('Request failed [GET http://[::1]:8000/?token=[REDACTED]]: boom')
    expect(redactText('at /srv/app/file.php:12')).toBe('at /srv/app/file.php:12')
    const once = redactText('see http://u:p@h.test/?token=t&a=1 and (http://h.test/?secret=s)')
    expect(redactText(once)).toBe(once)
  })
})
