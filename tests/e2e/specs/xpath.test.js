// XPath filtering in the real web view: its HTML and XML parsers, evaluator and serialiser are
// the ones users get, and they differ from any stand-in a unit test could use.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { launch } from '../lib/app.js'
import { loadModule } from '../lib/pageModule.js'

const LIST = '<!DOCTYPE html><html><body><ul><li>one</li><li class="x">two</li><li>three</li></ul></body></html>'

const FEED = `<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel><title>Feed</title><link>https://example.test/</link>
<item id="i1"><title>First</title><link>https://example.test/1</link><guid isPermaLink="false"/><dc:creator>Ada</dc:creator></item>
<item id="i2"><title>Second &amp; last</title><link>https://example.test/2</link><description><![CDATA[<b>bold</b>]]></description></item>
</channel></rss>`

// Each entity stands for ten of the one before: expanded, the body is a billion "lol"s.
const LAUGHS = `<?xml version="1.0"?>
<!DOCTYPE lolz [
<!ENTITY lol "lol">
${Array.from({ length: 9 }, (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i || ''};`.repeat(10)}">`).join('\n')}
]>
<lolz>&lol9;</lolz>`

// As text: WebDriver clients take any answer with an `error` member for a failed command.
const filter = async (browser, text, expression, kind) =>
  JSON.parse(
    await browser.execute(
      (text, expression, kind) => JSON.stringify(window.__corvaneXPath.filterXPath(text, expression, kind)),
      text,
      expression,
      kind,
    ),
  )

describe('XPath over response bodies in the web view', () => {
  let app
  before(async () => {
    app = await launch()
    await loadModule(app.browser, 'services/response/xpathFilter.ts', '__corvaneXPath')
  })
  after(async () => {
    await app?.close()
  })

  const XHTML = 'xmlns="http://www.w3.org/1999/xhtml"'
  const cases = [
    ['a count', LIST, 'count(//li)', 'html', '3'],
    ['a boolean', LIST, 'boolean(//table)', 'html', 'false'],
    ['a fraction', LIST, 'count(//li) div 2', 'html', '1.5'],
    ['a number that is none', LIST, 'number(//li[1])', 'html', 'NaN'],
    ['a string', LIST, 'string(//li[@class="x"])', 'html', 'two'],
    ['an empty string', LIST, 'string(//table)', 'html', ''],
    ['elements as markup, one per line', LIST, '//li', 'html', `<li ${XHTML}>one</li>\n<li ${XHTML} class="x">two</li>\n<li ${XHTML}>three</li>`],
    ['text nodes as their text', LIST, '//li/text()', 'html', 'one\ntwo\nthree'],
    ['HTML names as the HTML parser stores them', '<Root><Item>a</Item></Root>', '//item/text()', 'html', 'a'],
    ['feed links, which the HTML parser would empty', FEED, '//item/link/text()', 'xml', 'https://example.test/1\nhttps://example.test/2'],
    ['a self-closed element that keeps its siblings', FEED, 'count(//item[1]/*)', 'xml', '4'],
    ['a self-closed element as markup', FEED, '//guid', 'xml', '<guid isPermaLink="false"/>'],
    ['a prefix declared by the feed', FEED, '//dc:creator/text()', 'xml', 'Ada'],
    ['character data as its text', FEED, '//description/text()', 'xml', '<b>bold</b>'],
    ['attributes as their values', FEED, '//item/@id', 'xml', 'i1\ni2'],
    ['an entity decoded', FEED, 'string(//item[2]/title)', 'xml', 'Second & last'],
    ['a plain document type, which loads nothing', FEED.replace('?>', '?>\n<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" "http://127.0.0.1:9/rss.dtd">'), '//item/link/text()', 'xml', 'https://example.test/1\nhttps://example.test/2'],
    ['XML names with their letter case', '<Root><Item>a</Item></Root>', '//Item/text()', 'xml', 'a'],
    ['a body that is not well-formed XML, through the HTML parser', '<rss><item>a & b<item>c</rss>', '//item/text()', 'xml', 'a & b\nc'],
  ]
  for (const [name, text, expression, kind, data] of cases) {
    test(`${name}: ${expression}`, async () => {
      assert.deepEqual(await filter(app.browser, text, expression, kind), { success: true, data })
    })
  }

  test('XML that declares entities is refused at once, with the reason', async () => {
    for (const body of [LAUGHS, FEED.replace('?>', '?>\n<!DOCTYPE rss [<!ENTITY who "Ada">]>').replace('>Ada<', '>&who;<')]) {
      assert.deepEqual(await filter(app.browser, body, '//*', 'xml'), {
        success: false,
        error: 'XPath is not applied to XML that declares entities in its document type.',
      })
    }
  })

  // The attribute guard counts as the web view's XML parser reads: comments, instructions,
  // CDATA and the doctype hold no element, however much their text looks like one.
  test('the attribute count agrees with the XML parser, and a heavy element after a decoy is refused', async () => {
    const element = (count) => `<e${Array.from({ length: count }, (_, i) => ` a${i}="v>"`).join('')}/>`
    const decoys = [
      '<!-- <x a=" -->',
      "<?pi <x a=' ?>",
      '<![CDATA[<x a="]]>',
      '<![CDATA[<!--]]>',
      '<!-- <![CDATA[ -->',
      "<?pi <!-- ?><x b='1'/>",
    ]
    const doctypes = ['', '<!DOCTYPE r SYSTEM "http://127.0.0.1:9/r.dtd">']
    const bodies = []
    for (const doctype of doctypes)
      for (const decoy of decoys) bodies.push(`<?xml version="1.0"?>${doctype}<r>${decoy}${element(7)}${decoy}${element(3)}</r>`)
    const counts = await app.browser.execute((bodies) => {
      const most = (text) => {
        const doc = new DOMParser().parseFromString(text, 'application/xml')
        if (doc.getElementsByTagName('parsererror').length > 0) return -1
        return Math.max(0, ...[...doc.getElementsByTagName('*')].map((e) => e.attributes.length))
      }
      return bodies.map((text) => [window.__corvaneXPath.mostAttributesInOneTag(text), most(text)])
    }, bodies)
    // Each body whose count, or whose parse, is not its heaviest element.
    assert.deepEqual(bodies.filter((_, i) => counts[i][0] !== 7 || counts[i][1] !== 7), [])

    const heavy = `<?xml version="1.0"?><!-- <x a=" --><r>${element(5001)}</r><!-- " -->`
    assert.deepEqual(await filter(app.browser, heavy, 'count(//e)', 'xml'), {
      success: false,
      error: 'XPath is not applied to XML with an element of more than 5,000 attributes.',
    })
  })

  test('XML names do not match in another letter case', async () => {
    assert.deepEqual(await filter(app.browser, '<Root><Item>a</Item></Root>', '//item', 'xml'), { success: false, error: 'No matches' })
  })

  test('no node gives "No matches"', async () => {
    assert.deepEqual(await filter(app.browser, LIST, '//table', 'html'), { success: false, error: 'No matches' })
  })

  for (const expression of ['//li[', '//li[@', 'count(', '///', '//undeclared:x']) {
    test(`an invalid expression gives the evaluator's message: ${expression}`, async () => {
      const result = await filter(app.browser, FEED, expression, 'xml')
      assert.equal(result.success, false)
      assert.ok(result.error.length > 0 && result.error !== 'Invalid XPath expression', result.error)
    })
  }

  test('a blank expression filters nothing', async () => {
    assert.deepEqual(await filter(app.browser, LIST, '  ', 'html'), { success: true })
  })

  test('a body of 6 MB is refused whatever the expression', async () => {
    const result = await app.browser.execute(() => {
      const body = `<p>${'x'.repeat(6 * 1024 * 1024)}</p>`
      return [window.__corvaneXPath.filterXPath(body, '//p', 'html'), window.__corvaneXPath.filterXPath(body, '//[', 'xml')]
    })
    const refused = { success: false, error: 'Response too large for filtering (>5MB)' }
    assert.deepEqual(result, [refused, refused])
  })
})
