import { describe, expect, it } from 'vitest'
import { redactText, redactUrl } from './redaction'

describe('redactUrl', () => {
  // The native log writer's table holds the same cases in the same order.
  it.each([
    ['no query', 'http://a.test/x', 'http://a.test/x'],
    [
      'a secret key among others, order kept',
      'http://a.test/x?page=2&api_key=abc&q=1',
      'http://a.test/x?page=2&api_key=[REDACTED]&q=1',
    ],
    [
      'letter case ignored, matched anywhere',
      '/x?Access-Token=1&AUTHOR=me',
      '/x?Access-Token=[REDACTED]&AUTHOR=[REDACTED]',
    ],
    [
      'every secret-looking name',
      '/x?key=1&sig=2&Signature=3&session_id=4&code=5&pwd=6&passphrase=7&credentials=8&client_secret=9&bearer=10&page=11',
      '/x?key=[REDACTED]&sig=[REDACTED]&Signature=[REDACTED]&session_id=[REDACTED]&code=[REDACTED]&pwd=[REDACTED]&passphrase=[REDACTED]&credentials=[REDACTED]&client_secret=[REDACTED]&bearer=[REDACTED]&page=11',
    ],
    ['a piece without "=" and a plain key stay', '/x?flag&page=1', '/x?flag&page=1'],
    [
      'a percent-encoded key is decoded to match and kept encoded',
      '/x?api%5Fkey=s',
      '/x?api%5Fkey=[REDACTED]',
    ],
    ['an escaped letter makes a secret name', '/x?s%69g=1', '/x?s%69g=[REDACTED]'],
    [
      'a broken escape is matched as written',
      '/x?%E0%A4=1&password=p',
      '/x?%E0%A4=1&password=[REDACTED]',
    ],
    [
      'a fragment is masked beside the redacted value',
      '/x?token=a#frag',
      '/x?token=[REDACTED]#[REDACTED]',
    ],
    [
      'a fragment without a query',
      'http://a.test/cb#access_token=abc&state=x',
      'http://a.test/cb#[REDACTED]',
    ],
    [
      'a "?" inside the fragment starts no query',
      'http://a.test/x#a?token=1&page=2',
      'http://a.test/x#[REDACTED]',
    ],
    ['a fragment after a plain query', '/x?page=1#section', '/x?page=1#[REDACTED]'],
    ['an empty fragment stays', '/x?page=1#', '/x?page=1#'],
    ['user information is masked', 'http://user:pass@host.test/x', 'http://[REDACTED]@host.test/x'],
    [
      'user information and query together',
      'https://u:p@h.test:8443/?secret=1&a=2',
      'https://[REDACTED]@h.test:8443/?secret=[REDACTED]&a=2',
    ],
    [
      'user information, query and fragment together',
      'https://u:p@h.test:8443/?secret=1&a=2#t',
      'https://[REDACTED]@h.test:8443/?secret=[REDACTED]&a=2#[REDACTED]',
    ],
    ['user information runs to its last "@"', 'http://u:p@ss@h.test/', 'http://[REDACTED]@h.test/'],
    [
      'an "@" in the path is not user information',
      'http://h.test/users/@me?x=1',
      'http://h.test/users/@me?x=1',
    ],
    ['a "+" in a key stays', '/x?auth+x=1', '/x?auth+x=[REDACTED]'],
    [
      'a path without a leading slash',
      'api/users?api_token=t&page=1',
      'api/users?api_token=[REDACTED]&page=1',
    ],
  ])('%s', (_label, url, expected) => {
    expect(redactUrl(url)).toBe(expected)
    expect(redactUrl(expected)).toBe(expected)
  })

  it('masks every URL inside a failure text', () => {
    expect(
      redactText(
        'error sending request for url (http://u:p@h.test/a?token=x&b=1): connection closed; see https://h.test/?password=y',
      ),
    ).toBe(
      'error sending request for url (http://[REDACTED]@h.test/a?token=[REDACTED]&b=1): connection closed; see https://h.test/?password=[REDACTED]',
    )
    expect(redactText('Connection refused')).toBe('Connection refused')
    expect(redactText('Request failed [GET http://[::1]:8000/?token=t]: boom')).toBe(
      'Request failed [GET http://[::1]:8000/?token=[REDACTED]]: boom',
    )
    expect(redactText('at /srv/app/file.php:12')).toBe('at /srv/app/file.php:12')
    expect(redactText('signed in at http://h.test/cb#access_token=t (done)')).toBe(
      'signed in at http://h.test/cb#[REDACTED] (done)',
    )
    const once = redactText('see http://u:p@h.test/?token=t&a=1 and (http://h.test/?secret=s)')
    expect(redactText(once)).toBe(once)
  })
})
