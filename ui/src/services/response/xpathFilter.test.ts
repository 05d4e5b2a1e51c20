import { describe, expect, it } from 'vitest'
import {
  declaresEntities,
  filterXPath,
  mostAttributesInOneTag,
  TOO_MANY_ATTRIBUTES,
  TOO_MANY_HTML_ATTRIBUTES,
} from './xpathFilter'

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

const attributes = (count: number) => Array.from({ length: count }, (_, i) => ` a${i}="v"`).join('')

describe('attributes per start tag', () => {
  it.each<[string, string, number]>([
    ['no tag', 'plain text < 3 > 2', 0],
    ['quoted values holding blanks, ">" and names', '<x a="1 b=2 >" c=\'d e\'/>', 2],
    ['values written without quotes or blanks between them', '<x a=1 b="2"c=3 d>', 4],
    ['blanks around "=" and line breaks between attributes', '<x a = "1"\n\tb\r\n=\'2\'>', 2],
    [
      'the most of several tags, an end tag counting none',
      '<r p="1"><x a="1" b="2" c="3"/></r><y d="4">',
      3,
    ],
    ['a tag left open at the end', '<r><x a="1" b="2" c', 3],
    [
      'a declaration, a comment opener and an instruction are no start tags',
      '<?xml version="1.0"?><!-- a=1 b=2 --><!DOCTYPE x SYSTEM "y"><x/>',
      0,
    ],
    ['a tag in a comment, which holds no element', '<r><!-- <x a="1" b="2"> --></r>', 0],
  ])('%s', (_label, text, most) => {
    expect(mostAttributesInOneTag(text)).toBe(most)
  })

  // Each of these opened a value, or a tag, that swallowed the heavy element after it.
  it.each<[string, string]>([
    ['a stray quote in a comment', '<!-- <x a=" -->'],
    ['a stray quote in a processing instruction', '<?pi <x a=" ?>'],
    ['a stray quote in a CDATA section', "<![CDATA[<x a=']]>"],
    ['a comment opener in a CDATA section', '<![CDATA[<!--]]>'],
    ['a ">" in a doctype literal', '<!DOCTYPE r SYSTEM "a>b">'],
    ['a "]" in a literal of the internal subset', '<!DOCTYPE r [<!NOTATION n SYSTEM "]>">]>'],
    ['a stray quote in a comment of the internal subset', '<!DOCTYPE r [<!-- " -->]>'],
    ['a stray quote in an instruction of the internal subset', "<!DOCTYPE r [<?pi ' ?>]>"],
  ])('counts the element after %s', (_label, before) => {
    const text = `${before}<r><x${attributes(5001)}/></r><!-- " -->`
    expect(mostAttributesInOneTag(text)).toBe(5001)
    expect(filterXPath(text, 'count(//x)', 'xml')).toEqual({
      success: false,
      error: TOO_MANY_ATTRIBUTES,
    })
  })

  it('refuses an XML body with one element above the limit before parsing, and filters the same attributes spread over elements', () => {
    const heavy = `<?xml version="1.0"?><r><x${attributes(5001)}/></r>`
    expect(filterXPath(heavy, 'count(//x)', 'xml')).toEqual({
      success: false,
      error: TOO_MANY_ATTRIBUTES,
    })
    expect(TOO_MANY_ATTRIBUTES).toBe(
      'XPath is not applied to XML with an element of more than 5,000 attributes.',
    )
    expect(filterXPath(`<r><x${attributes(5000)}/></r>`, 'count(//x/@*)', 'xml')).toEqual({
      success: true,
      data: '5000',
    })
    const spread = `<r>${Array.from({ length: 100 }, () => `<x${attributes(100)}/>`).join('')}</r>`
    expect(filterXPath(spread, 'count(//x/@*)', 'xml')).toEqual({ success: true, data: '10000' })
  })
})

describe('attributes per tag of an HTML body', () => {
  const heaviest = (text: string) =>
    Math.max(
      0,
      ...[...new DOMParser().parseFromString(text, 'text/html').querySelectorAll('*')].map(
        (element) => element.attributes.length,
      ),
    )

  it.each<[string, string, number]>([
    ['names between slashes, and one in an unquoted value', '<x a/b/c d=1/e f>', 5],
    ['a slash after the tag name', '<x/a b>', 2],
    ['values without quotes holding quotes and slashes', "<x a=it's b=c/d e>", 3],
    ['a value right after a quoted one', '<x a="1"b c>', 3],
  ])('%s counts as the HTML parser reads it', (_label, text, most) => {
    expect(mostAttributesInOneTag(text, 'html')).toBe(most)
    expect(heaviest(text)).toBe(most)
  })

  // Each of these ends, or is no comment, earlier for the HTML parser than for the XML reading,
  // or holds a quote that would open a value: the heavy element after it is real HTML.
  it.each<[string, string]>([
    ['an empty comment', '<!-->'],
    ['a comment of one dash', '<!--->'],
    ['a comment closed by "--!>"', '<!-- a --!>'],
    ['an instruction, a bogus comment to the first ">"', '<?pi >'],
    ['a CDATA opener outside foreign content', '<![CDATA[ >'],
    ['a doctype holding a quote', '<!DOCTYPE html "a>'],
    ['a stray quote in a comment', '<!-- <y a=" -->'],
    ['a stray quote in a script', '<script>var s = "<y a=\'";</script>'],
    ['a stray quote in a title', '<title><y a="</title>'],
    ['an end tag holding a quote', '</p a="\'">'],
  ])('counts the element after %s', (_label, before) => {
    const text = `${before}<div><x${attributes(5001)}></x></div><!-- " -->`
    expect(heaviest(text)).toBe(5001)
    expect(mostAttributesInOneTag(text, 'html')).toBeGreaterThanOrEqual(5001)
    expect(filterXPath(text, 'count(//x)', 'html')).toEqual({
      success: false,
      error: TOO_MANY_HTML_ATTRIBUTES,
    })
  })

  it('refuses an HTML body above the limit before parsing, also XML that falls back to it, and filters one at it', () => {
    expect(TOO_MANY_HTML_ATTRIBUTES).toBe(
      'XPath is not applied to HTML with an element of more than 5,000 attributes.',
    )
    // Not well-formed XML: the HTML parser reads it, past a comment that XML never ends.
    const broken = `<!--><r><x${attributes(5001)}></r>`
    expect(mostAttributesInOneTag(broken)).toBe(0)
    expect(filterXPath(broken, 'count(//x)', 'xml')).toEqual({
      success: false,
      error: TOO_MANY_ATTRIBUTES,
    })
    expect(filterXPath(`<p><x${attributes(5000)}></x></p>`, 'count(//x/@*)', 'html')).toEqual({
      success: true,
      data: '5000',
    })
  })
})
