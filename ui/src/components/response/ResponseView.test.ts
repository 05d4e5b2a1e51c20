import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { EditorView } from '@codemirror/view'
import { prettyJson } from '../../services/response/prettyJson'
import type { ResponseRecord } from '../../services/response/responseBody'
import { useRequestStore } from '../../stores/request'
import ResponseView from './ResponseView.vue'

vi.mock('../../host/bridge', async () => (await import('../../../tests/fakeHost')).bridgeModule)

// The editor measures text ranges, which jsdom does not lay out.
const emptyRects = (): DOMRectList =>
  Object.assign([], { item: () => null }) as unknown as DOMRectList
Range.prototype.getClientRects ??= emptyRects
Range.prototype.getBoundingClientRect ??= () => new DOMRect()

// The first editor of a run loads the editor's modules on a busy machine.
vi.setConfig({ testTimeout: 30_000 })

const writeText = vi.fn<(text: string) => Promise<void>>()

function answer(overrides: Partial<ResponseRecord> = {}): ResponseRecord {
  return {
    status: 200,
    statusText: 'OK',
    headers: [['content-type', 'application/json']],
    body: '{"id":12345678901234567890,"price":1.0}',
    time: 12,
    size: 1536,
    cookies: [],
    ...overrides,
  }
}

const LOSSLESS_PRETTY = '{\n  "id": 12345678901234567890,\n  "price": 1.0\n}'

let wrapper: VueWrapper | undefined

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  writeText.mockReset().mockResolvedValue(undefined)
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  document.body.innerHTML = ''
})

async function show(
  response: ResponseRecord | null,
  state: { sending?: boolean; sendError?: string | null } = {},
) {
  const store = useRequestStore()
  store.response = response
  store.sending = state.sending ?? false
  store.sendError = state.sendError ?? null
  wrapper ??= mount(ResponseView, { attachTo: document.body })
  await settle()
  return store
}

// Lets the view draw, the viewer come up on its own turn and the copy settle.
async function settle() {
  await flushPromises()
  await vi.advanceTimersByTimeAsync(0)
  await nextTick()
}

const find = (selector: string) => wrapper!.find(selector)
// The whole text that the editor inside `host` holds, drawn or not.
const heldText = (host: string) => {
  const dom = document.querySelector<HTMLElement>(`${host} .cm-editor`)
  return dom ? EditorView.findFromDOM(dom)!.state.doc.toString() : null
}
const editorText = () => heldText('[data-json-viewer]')
const textViewText = () => heldText('[data-text-view]')

async function typeFilter(expression: string) {
  await find('[data-filter-input]').setValue(expression)
  await vi.advanceTimersByTimeAsync(300)
  await nextTick()
}

describe('what the view shows by the state of the send', () => {
  it.each([
    [
      'a send in flight, before an old failure and answer',
      answer(),
      { sending: true, sendError: 'old' },
      '[data-response-sending]',
      'Sending request...',
    ],
    [
      'a failure, before an answer',
      answer(),
      { sendError: 'Connection refused — is the server running?' },
      '[data-response-error]',
      'Request Failed',
    ],
    ['nothing yet', null, {}, '[data-response-empty]', 'Send a request to see the response'],
  ])('%s', async (_name, response, state, selector, text) => {
    await show(response, state)
    expect(find(selector).text()).toContain(text)
    expect(find('[data-response-header]').exists()).toBe(false)
  })

  it('copies the failure text and says so for 2 s', async () => {
    await show(null, {
      sendError: 'Request timed out — the server did not respond within the configured timeout.',
    })
    await find('[data-error-copy]').trigger('click')
    await settle()
    expect(writeText).toHaveBeenCalledWith(
      'Request timed out — the server did not respond within the configured timeout.',
    )
    expect(find('[data-error-copy]').text()).toBe('Copied')
    await vi.advanceTimersByTimeAsync(2000)
    expect(find('[data-error-copy]').text()).toBe('Copy')
  })
})

describe('the header row', () => {
  it.each([
    ['200 OK', 'success', answer(), 'JSON'],
    [
      '204 No Content',
      'success',
      answer({ status: 204, statusText: 'No Content', headers: [], body: '', size: 0 }),
      null,
    ],
    [
      '302 Found',
      'error',
      answer({
        status: 302,
        statusText: 'Found',
        headers: [
          ['location', '/x'],
          ['content-type', 'text/html'],
        ],
      }),
      'HTML',
    ],
    [
      '404 Not Found',
      'warning',
      answer({ status: 404, statusText: 'Not Found', headers: [['content-type', 'text/plain']] }),
      'Text',
    ],
    [
      '503 Service Unavailable',
      'error',
      answer({
        status: 503,
        statusText: 'Service Unavailable',
        headers: [['content-type', 'application/problem+json']],
      }),
      'PROBLEM+JSON',
    ],
  ])('%s shows %s colours', async (status, tone, response, label) => {
    await show(response)
    expect(find('[data-response-status]').text()).toBe(status)
    expect(find('[data-response-status]').attributes('data-tone')).toBe(tone)
    expect(find('[data-response-time]').text()).toBe(`${response.time}ms`)
    expect(find('[data-response-type]').exists() ? find('[data-response-type]').text() : null).toBe(
      label,
    )
  })

  it('shows the size text', async () => {
    await show(answer({ size: 1048576 }))
    expect(find('[data-response-size]').text()).toBe('1.0 MB')
  })
})

describe('headers and cookies', () => {
  const withCookies = answer({
    headers: [
      ['content-type', 'text/plain'],
      ['set-cookie', 'sid=abc; Path=/; HttpOnly; SameSite=Lax'],
      ['x-one', '1'],
      ['set-cookie', 'b=2; Domain=example.test; Secure; Expires=Wed, 16 Dec 2026 10:00:00 GMT'],
    ],
    body: 'plain',
    cookies: [
      'sid=abc; Path=/; HttpOnly; SameSite=Lax',
      'b=2; Domain=example.test; Secure; Expires=Wed, 16 Dec 2026 10:00:00 GMT',
    ],
  })

  it('names the counts on the tabs, the cookies only when there are some', async () => {
    await show(withCookies)
    expect(wrapper!.findAll('[data-response-tab]').map((tab) => tab.text())).toEqual([
      'Body',
      'Headers (4)',
      'Cookies (2)',
    ])
    useRequestStore().response = answer({ cookies: [] })
    await nextTick()
    expect(wrapper!.findAll('[data-response-tab]').map((tab) => tab.text())).toEqual([
      'Body',
      'Headers (1)',
      'Cookies',
    ])
  })

  it('lists every header line in the order received, repeated names included', async () => {
    await show(withCookies)
    await find('[data-response-tab="headers"]').trigger('click')
    expect(wrapper!.findAll('[data-header-line]').map((line) => line.text())).toEqual([
      'content-type: text/plain',
      'set-cookie: sid=abc; Path=/; HttpOnly; SameSite=Lax',
      'x-one: 1',
      'set-cookie: b=2; Domain=example.test; Secure; Expires=Wed, 16 Dec 2026 10:00:00 GMT',
    ])
  })

  it('reads each cookie into its columns', async () => {
    await show(withCookies)
    await find('[data-response-tab="cookies"]').trigger('click')
    const rows = wrapper!.findAll('[data-cookie-row]').map((row) =>
      row
        .findAll('td')
        .map((cell) => cell.text())
        .slice(0, 7),
    )
    expect(rows).toEqual([
      ['sid', 'abc', '-', '/', '-', 'Yes', 'No'],
      ['b', '2', 'example.test', '-', 'Wed, 16 Dec 2026 10:00:00 GMT', 'No', 'Yes'],
    ])
  })

  it('says so when there are no cookies', async () => {
    await show(answer())
    await find('[data-response-tab="cookies"]').trigger('click')
    expect(find('[data-no-cookies]').text()).toBe('No cookies in response')
  })

  it('copies one cookie as name=value and marks its row for 1500 ms', async () => {
    await show(withCookies)
    await find('[data-response-tab="cookies"]').trigger('click')
    const second = () => wrapper!.findAll('[data-cookie-copy]')[1]
    await second().trigger('click')
    await settle()
    expect(writeText).toHaveBeenLastCalledWith('b=2')
    expect(second().attributes('title')).toBe('Copied!')
    expect(wrapper!.findAll('[data-cookie-copy]')[0].attributes('title')).toBe('Copy name=value')
    await vi.advanceTimersByTimeAsync(1500)
    expect(second().attributes('title')).toBe('Copy name=value')
  })
})

describe('the copy button of the header row', () => {
  const response = answer({
    headers: [
      ['content-type', 'application/json'],
      ['set-cookie', 'a=1; Path=/'],
      ['x-a', 'b'],
      ['set-cookie', 'b=2'],
    ],
    cookies: ['a=1; Path=/', 'b=2'],
  })

  it.each([
    ['body', 'Copy response body', LOSSLESS_PRETTY],
    [
      'headers',
      'Copy headers',
      'content-type: application/json\nset-cookie: a=1; Path=/\nx-a: b\nset-cookie: b=2',
    ],
    ['cookies', 'Copy cookies', 'a=1; Path=/\nb=2'],
  ])('on the %s tab', async (tab, title, copied) => {
    await show(response)
    await find(`[data-response-tab="${tab}"]`).trigger('click')
    expect(find('[data-response-copy]').attributes('title')).toBe(title)
    await find('[data-response-copy]').trigger('click')
    await settle()
    expect(writeText).toHaveBeenCalledWith(copied)
  })

  it.each([
    ['an HTML body', 'text/html', '<p>  a  </p>'],
    ['a body that claims JSON but is not', 'application/json', '{"a":1,}'],
    ['a mixed-case JSON type', 'Application/JSON', '{"a":1}'],
  ])('copies %s unchanged', async (_name, contentType, body) => {
    await show(answer({ headers: [['content-type', contentType]], body }))
    await find('[data-response-copy]').trigger('click')
    await settle()
    expect(writeText).toHaveBeenCalledWith(body)
  })

  it('copies the whole pretty body while a filter result is shown', async () => {
    await show(answer())
    await find('[data-response-filter]').trigger('click')
    await typeFilter('$.id')
    expect(editorText()).toBe('12345678901234567890')
    await find('[data-response-copy]').trigger('click')
    await settle()
    expect(writeText).toHaveBeenCalledWith(LOSSLESS_PRETTY)
  })
})

describe('the JSON viewer', () => {
  it('shows the body re-indented as written, takes the focus with Tab and opens its search with the primary modifier and F', async () => {
    await show(answer())
    expect(editorText()).toBe(LOSSLESS_PRETTY)
    const content = document.querySelector<HTMLElement>('[data-json-viewer-content]')!
    expect(content.getAttribute('tabindex')).toBe('0')
    expect(content.getAttribute('contenteditable')).toBe('false')
    content.focus()
    expect(document.activeElement).toBe(content)
    content.dispatchEvent(
      new KeyboardEvent('keydown', {
        key: 'f',
        code: 'KeyF',
        ctrlKey: true,
        bubbles: true,
        cancelable: true,
      }),
    )
    await nextTick()
    expect(document.querySelector('.cm-search')).not.toBeNull()
    expect(find('[data-response-search]').attributes('data-active')).toBe('true')
  })

  it('opens and closes its search panel from the search button', async () => {
    await show(answer())
    await find('[data-response-search]').trigger('click')
    await nextTick()
    expect(document.querySelector('.cm-search')).not.toBeNull()
    expect(find('[data-response-search]').attributes('data-active')).toBe('true')
    await find('[data-response-search]').trigger('click')
    await nextTick()
    expect(document.querySelector('.cm-search')).toBeNull()
    expect(find('[data-response-search]').attributes('data-active')).toBe('false')
  })

  it('keeps one editor for every response and filter result', async () => {
    const store = await show(answer())
    const editor = document.querySelector('.cm-editor')
    store.response = answer({ body: '[1.10]' })
    await settle()
    expect(editorText()).toBe('[\n  1.10\n]')
    expect(document.querySelector('.cm-editor')).toBe(editor)
  })

  it('goes away with the body tab and comes back with the current filter result', async () => {
    await show(answer())
    await find('[data-response-filter]').trigger('click')
    await typeFilter('$.price')
    await find('[data-response-tab="headers"]').trigger('click')
    await settle()
    expect(document.querySelector('[data-json-viewer]')).toBeNull()
    await find('[data-response-tab="body"]').trigger('click')
    await settle()
    expect(editorText()).toBe('1.0')
  })

  // Large enough to be drawn from its head first.
  const largeBody = JSON.stringify(
    Array.from({ length: 9000 }, (_, i) => ({ id: i, name: `n${i}`, price: 1.5 })),
  )

  it('draws a large answer from its first lines at once and adds the rest at their end, keeping the place', async () => {
    const store = await show(answer())
    const editor = document.querySelector('.cm-editor')
    store.response = answer({ body: largeBody, size: largeBody.length })
    await settle()
    const whole = prettyJson(largeBody)
    const head = editorText()!
    expect(head.split('\n')).toHaveLength(200)
    expect(whole.startsWith(`${head}\n`)).toBe(true)
    const view = EditorView.findFromDOM(editor as HTMLElement)!
    view.dispatch({ selection: { anchor: 57 } })
    await vi.advanceTimersByTimeAsync(50)
    await nextTick()
    expect(editorText()).toBe(whole)
    expect(view.state.selection.main.anchor).toBe(57)
    expect(document.querySelector('.cm-editor')).toBe(editor)
  })

  it('copies the whole pretty text of a large answer before it is laid out', async () => {
    await show(answer({ body: largeBody, size: largeBody.length }))
    await find('[data-response-copy]').trigger('click')
    await settle()
    expect(writeText).toHaveBeenCalledWith(prettyJson(largeBody))
    // The text made for the copy is the one the viewer shows.
    await vi.advanceTimersByTimeAsync(50)
    await nextTick()
    expect(editorText()).toBe(prettyJson(largeBody))
  })

  it('keeps a filter result typed before the rest of a large answer arrives', async () => {
    await show(answer({ body: largeBody, size: largeBody.length }))
    await find('[data-response-filter]').trigger('click')
    await typeFilter('$[2].name')
    await vi.advanceTimersByTimeAsync(50)
    await nextTick()
    expect(editorText()).toBe('"n2"')
  })

  it('is not used for a body too large to lay out; that shows as text with a note', async () => {
    const body = `{"pad":"${'x'.repeat(6 * 1024 * 1024)}"}`
    await show(answer({ body, size: body.length }))
    expect(document.querySelector('[data-json-viewer]')).toBeNull()
    expect(find('[data-large-note]').text()).toContain('6.0 MB')
    // The text goes into the view a piece per task.
    await vi.runAllTimersAsync()
    expect(textViewText()).toBe(body)
  })

  it('is not used for a JSON type in mixed case', async () => {
    await show(answer({ headers: [['content-type', 'Application/JSON']], body: '{"a":1}' }))
    expect(document.querySelector('[data-json-viewer]')).toBeNull()
    expect(textViewText()).toBe('{"a":1}')
  })
})

describe('a body that is not text', () => {
  it.each([
    [
      'an image',
      'image/png',
      2048,
      'This response is not text (image/png, 2.0 KB) and is not shown.',
    ],
    [
      'bytes no charset decodes',
      'application/json; charset=utf-8',
      5,
      'This response is not text (application/json, 5 B) and is not shown.',
    ],
    [
      'bytes without a content type',
      null,
      1536,
      'This response is not text (no content type, 1.5 KB) and is not shown.',
    ],
  ])(
    'shows %s as its type and size, with nothing to search or filter',
    async (_name, type, size, note) => {
      await show(
        answer({
          headers: type === null ? [] : [['content-type', type]],
          body: '',
          size,
          binary: true,
        }),
      )
      expect(find('[data-binary-note]').text()).toBe(note)
      expect(find('[data-response-size]').text()).toBe(note.match(/, ([^)]+)\)/)![1])
      for (const selector of [
        '[data-json-viewer]',
        '[data-text-view]',
        '[data-html-preview]',
        '[data-response-search]',
        '[data-response-filter]',
      ]) {
        expect(document.querySelector(selector), selector).toBeNull()
      }
    },
  )

  it('gives way to the text of the next answer', async () => {
    const store = await show(
      answer({ headers: [['content-type', 'image/png']], body: '', size: 4, binary: true }),
    )
    store.response = answer({ headers: [['content-type', 'text/plain']], body: 'caf\u00e9' })
    await settle()
    expect(find('[data-binary-note]').exists()).toBe(false)
    expect(textViewText()).toBe('café')
  })
})

describe('a text body with bytes its charset could not decode', () => {
  it('shows its text with a note of how many bytes, and keeps search and filters', async () => {
    await show(
      answer({
        headers: [['content-type', 'application/json']],
        body: '{"name":"caf\uFFFD"}',
        size: 16,
        undecodable: 1,
      }),
    )
    expect(find('[data-undecodable-note]').text()).toBe(
      '1 byte could not be decoded and shows as \uFFFD.',
    )
    expect(find('[data-binary-note]').exists()).toBe(false)
    expect(find('[data-response-size]').text()).toBe('16 B')
    expect(find('[data-response-search]').exists()).toBe(true)
    expect(find('[data-response-filter]').exists()).toBe(true)
  })

  it('shows no note for a body decoded whole', async () => {
    await show(answer())
    expect(find('[data-undecodable-note]').exists()).toBe(false)
  })
})

describe('filtering in the view', () => {
  it('opens the bar with the focus in its input, shows results, keeps one after a failure, and clears', async () => {
    await show(answer({ body: '[{"id":1},{"id":2}]' }))
    await find('[data-response-filter]').trigger('click')
    expect(document.activeElement).toBe(find('[data-filter-input]').element)
    expect(find('[data-filter-input]').attributes('placeholder')).toBe(
      'Filter with JSONPath: $.path.to.field',
    )
    await typeFilter('$..id')
    expect(editorText()).toBe('[\n  1,\n  2\n]')
    await typeFilter('$[?(@.id ==)]')
    expect(find('[data-filter-error]').text()).toMatch(/Expected expression/)
    expect(editorText()).toBe('[\n  1,\n  2\n]')
    await find('[data-filter-clear]').trigger('click')
    expect(editorText()).toBe('[\n  {\n    "id": 1\n  },\n  {\n    "id": 2\n  }\n]')
    expect(find('[data-filter-bar]').exists()).toBe(true)
    expect(find('[data-filter-error]').exists()).toBe(false)
  })

  it('closes and clears with Escape and with the filter button', async () => {
    await show(answer())
    for (const close of [
      () => find('[data-filter-input]').trigger('keydown', { key: 'Escape' }),
      () => find('[data-response-filter]').trigger('click'),
    ]) {
      await find('[data-response-filter]').trigger('click')
      await typeFilter('$.id')
      await close()
      await nextTick()
      expect(find('[data-filter-bar]').exists()).toBe(false)
      expect(editorText()).toBe(LOSSLESS_PRETTY)
    }
  })

  it('a new response closes the search and the filter bar and keeps the tab', async () => {
    const store = await show(
      answer({ headers: [['content-type', 'text/xml']], body: '<a><b>x</b></a>' }),
    )
    await find('[data-response-filter]').trigger('click')
    expect(find('[data-filter-input]').attributes('placeholder')).toBe(
      'Filter with XPath: //element',
    )
    await find('[data-response-search]').trigger('click')
    await find('[data-response-tab="headers"]').trigger('click')
    await find('[data-response-tab="body"]').trigger('click')
    store.response = answer({ headers: [['content-type', 'text/xml']], body: '<c/>' })
    await settle()
    expect(find('[data-filter-bar]').exists()).toBe(false)
    expect(find('[data-text-search]').exists()).toBe(false)
    await find('[data-response-tab="headers"]').trigger('click')
    store.response = answer()
    await settle()
    expect(find('[data-response-headers]').exists()).toBe(true)
  })

  it.each([
    ['a JSON body', 'application/json', true],
    ['an XML body', 'application/xml', true],
    ['an Atom feed', 'application/atom+xml; charset=utf-8', true],
    ['an HTML body in preview', 'text/html', false],
    ['a plain body', 'text/plain', false],
  ])('is offered for %s: %s', async (_name, contentType, offered) => {
    await show(answer({ headers: [['content-type', contentType]] }))
    expect(find('[data-response-filter]').exists()).toBe(offered)
  })
})

describe('an HTML body', () => {
  const html = answer({
    headers: [['content-type', 'text/html; charset=utf-8']],
    body: '<!DOCTYPE html><h1>Hi</h1><script>fetch("http://127.0.0.1:9/ran")</script><img src="http://127.0.0.1:9/pixel.png">',
  })

  it('previews in a frame with every sandbox restriction, behind a policy that blocks every load', async () => {
    await show(html)
    const frame = find('[data-html-preview]')
    expect(frame.attributes('sandbox')).toBe('')
    expect(frame.attributes('srcdoc')).toBe(
      `<!DOCTYPE html><meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">` +
        html.body.slice('<!DOCTYPE html>'.length),
    )
  })

  it('switches to raw to search, and back to preview closes the search', async () => {
    await show(html)
    await find('[data-response-search]').trigger('click')
    expect(find('[data-html-preview]').exists()).toBe(false)
    expect(find('[data-text-search]').exists()).toBe(true)
    expect(document.activeElement).toBe(find('[data-text-search-input]').element)
    expect(find('[data-response-filter]').exists()).toBe(true)
    await find('[data-html-mode="preview"]').trigger('click')
    expect(find('[data-text-search]').exists()).toBe(false)
    expect(find('[data-html-preview]').exists()).toBe(true)
    expect(find('[data-response-filter]').exists()).toBe(false)
  })

  it('hides an open filter bar in preview and shows it again in raw', async () => {
    await show(html)
    await find('[data-html-mode="raw"]').trigger('click')
    await find('[data-response-filter]').trigger('click')
    await find('[data-html-mode="preview"]').trigger('click')
    expect(find('[data-filter-bar]').exists()).toBe(false)
    await find('[data-html-mode="raw"]').trigger('click')
    expect(find('[data-filter-bar]').exists()).toBe(true)
  })
  // A body that the preview cannot show, or that its cleaning once failed on, still shows its
  // status, tabs and raw text.
  it.each([
    ['an SVG template', '<svg><template><p>in svg</p></template></svg><p>after</p>', null],
    ['a MathML template', '<math><template><mi>x</mi></template></math><p>after</p>', null],
    [
      'an element of too many attributes',
      `<p${Array.from({ length: 5001 }, (_, i) => ` a${i}`).join('')}>after</p>`,
      'This response has an element of more than 5,000 attributes and is shown as raw text.',
    ],
  ])('keeps the rest of the response with %s', async (_name, body, note) => {
    await show(
      answer({
        status: 201,
        statusText: 'Created',
        headers: [['content-type', 'text/html']],
        body,
      }),
    )
    expect(find('[data-response-status]').text()).toBe('201 Created')
    expect(find('[data-response-tabs]').exists()).toBe(true)
    if (note === null) {
      expect(find('[data-html-preview]').attributes('srcdoc')).toContain('<p>after</p>')
    } else {
      expect(find('[data-html-preview]').exists()).toBe(false)
      expect(find('[data-preview-note]').text()).toBe(note)
      await vi.runAllTimersAsync()
      expect(textViewText()).toBe(body)
    }
  })
})

describe('the text search', () => {
  async function searchFor(body: string, query: string) {
    await show(answer({ headers: [['content-type', 'text/plain']], body }))
    await find('[data-response-search]').trigger('click')
    await find('[data-text-search-input]').setValue(query)
  }

  it('marks every occurrence, case ignored, and never turns the body into markup', async () => {
    await searchFor('A a <a>', 'a')
    await nextTick()
    const content = find('[data-text-content]')
    expect(content.findAll('mark').map((mark) => [mark.text(), mark.classes()[0]])).toEqual([
      ['A', 'active-match'],
      ['a', 'search-match'],
      ['a', 'search-match'],
    ])
    expect(content.find('a').exists()).toBe(false)
    expect(content.text()).toBe('A a <a>')
    expect(find('[data-text-search-counter]').text()).toBe('1 of 3')
  })

  it('steps with Enter and Shift+Enter, wrapping around', async () => {
    await searchFor('x x x', 'x')
    const input = find('[data-text-search-input]')
    const counter = () => find('[data-text-search-counter]').text()
    await input.trigger('keydown', { key: 'Enter', shiftKey: true })
    expect(counter()).toBe('3 of 3')
    await input.trigger('keydown', { key: 'Enter' })
    expect(counter()).toBe('1 of 3')
    await find('[data-text-search-previous]').trigger('click')
    await find('[data-text-search-previous]').trigger('click')
    expect(counter()).toBe('2 of 3')
    await nextTick()
    expect(find('mark.active-match').element).toBe(
      find('[data-text-content]').findAll('mark')[1].element,
    )
  })

  it('says "0 results" when nothing matches and closes with Escape', async () => {
    await searchFor('abc', 'z')
    expect(find('[data-text-search-counter]').text()).toBe('0 results')
    await find('[data-text-search-input]').trigger('keydown', { key: 'Escape' })
    expect(find('[data-text-search]').exists()).toBe(false)
    expect(find('[data-response-search]').attributes('data-active')).toBe('false')
  })
})
