import { describe, expect, it } from 'vitest'
import { declaresEntities, filterXPath } from './xpathFilter'

const LAUGHS = `<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
]>
<lolz>&lol2;</lolz>`

describe('XML bodies that declare entities', () => {
  it.each<[string, string, boolean]>([
    ['nested entities', LAUGHS, true],
    ['a parameter entity', '<!DOCTYPE x [<!ENTITY % p "<!ENTITY a \'b\'>"> %p;]><x>&a;</x>', true],
    ['declarations in any letter case', '<!doctype x [\n<!entity a "b">]><x>&a;</x>', true],
    [
      'a document type named in a comment before the real one',
      '<!-- <!DOCTYPE a> --><!DOCTYPE x [<!ENTITY a "b">]><x>&a;</x>',
      true,
    ],
    [
      'a declaration in a body that is not well-formed',
      '<!DOCTYPE x [<!ENTITY a "b">]><x>&a;<y></x>',
      true,
    ],
    [
      'a plain document type',
      '<?xml version="1.0"?>\n<!DOCTYPE rss PUBLIC "-//Netscape//DTD RSS 0.91//EN" "http://127.0.0.1:9/rss.dtd"><rss/>',
      false,
    ],
    ['an empty internal subset', '<!DOCTYPE x []><x/>', false],
    [
      'no document type, the text only in character data',
      '<x><![CDATA[<!ENTITY a "b">]]></x>',
      false,
    ],
    ['the text before the document type only', '<!-- <!ENTITY a "b"> [ --><!DOCTYPE x><x/>', false],
    ['many document type openings without a subset', '<!DOCTYPE'.repeat(100_000), false],
  ])('%s', (_label, text, declares) => {
    expect(declaresEntities(text)).toBe(declares)
  })

  it('are refused with the reason before any parsing; HTML bodies are read by the HTML parser, which expands nothing', () => {
    expect(filterXPath(LAUGHS, '//lolz', 'xml')).toEqual({
      success: false,
      error: 'XPath is not applied to XML that declares entities in its document type.',
    })
    expect(filterXPath(LAUGHS, 'count(//lolz)', 'html')).toEqual({ success: true, data: '1' })
  })
})
