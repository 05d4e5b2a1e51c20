// The document of the HTML preview frame. The frame runs with every sandbox restriction; the
// policy in front of the body also blocks every load, so a response's images, styles sheets,
// fonts and frames are never fetched and cannot tell a server that the response was viewed.
// What the web view acts on despite the policy (resource hints, also those of a nested frame's
// own document) is taken out of the body before it reaches the frame.
// Inline styles stay allowed so the page still looks like itself.
import { MAX_ATTRIBUTES_PER_ELEMENT, tooManyHtmlAttributes } from './xpathFilter'

export const PREVIEW_POLICY = "default-src 'none'; style-src 'unsafe-inline'"

const POLICY_ELEMENT = `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_POLICY}">`

// The web view acts on some of these link relations whatever the sandbox and the policy say (a
// preconnect opens a connection to its host); none of them has anything to show, so none reaches
// the frame.
const RESOURCE_HINTS = new Set([
  'preconnect',
  'dns-prefetch',
  'prefetch',
  'prerender',
  'preload',
  'modulepreload',
])

// `rel` is a list of tokens separated by ASCII white space, compared in ASCII lower case.
function isResourceHint(link: Element): boolean {
  const rel = link.getAttribute('rel') ?? ''
  return rel
    .split(/[\t\n\f\r ]+/)
    .some((token) => RESOURCE_HINTS.has(token.replace(/[A-Z]/g, (char) => char.toLowerCase())))
}

// A nested frame's document is no part of the body the policy sits in: a `srcdoc` brings its
// own hints (written plainly or escaped inside the attribute), and an iframe, frame, object or
// embed element opens a document of its own. The policy blocks their loads, but none has
// anything the preview needs, so each goes whole, wherever it stands (inside an SVG image's
// foreign object too).
const NESTED_DOCUMENTS = 'iframe, frame, object, embed'

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml'

// The document and the content of each template in it, nested templates too. The cleaning's
// parser keeps a template's content inert and apart from the document, where no query reaches
// it; the frame's parser makes a template with `shadowrootmode` a shadow root, whose hints and
// frames then act like any others. Only an HTML template has content: a `template` inside SVG
// or MathML is an element like any other, whose children the document's queries reach.
function contentRoots(doc: Document): ParentNode[] {
  const roots: ParentNode[] = [doc]
  for (let at = 0; at < roots.length; at++) {
    for (const template of roots[at].querySelectorAll('template')) {
      if (template.namespaceURI === HTML_NAMESPACE && template instanceof HTMLTemplateElement)
        roots.push(template.content)
    }
  }
  return roots
}

// Removes every resource hint, nested document and `srcdoc` attribute, in template content as
// well; whether there was any.
function removeLoaders(doc: Document): boolean {
  let removed = false
  for (const root of contentRoots(doc)) {
    const elements: Element[] = [...root.querySelectorAll('link')].filter(isResourceHint)
    elements.push(...root.querySelectorAll(NESTED_DOCUMENTS))
    const sources = [...root.querySelectorAll('[srcdoc]')]
    for (const element of elements) element.remove()
    for (const element of sources) element.removeAttribute('srcdoc')
    removed ||= elements.length > 0 || sources.length > 0
  }
  return removed
}

// A leading doctype ends at its first ">" and must stay first, or the page would render in
// quirks mode; the policy goes right after it, before anything that could load.
const LEADING_DOCTYPE = /^\uFEFF?\s*<!doctype[^>]*>/i

function withPolicy(body: string): string {
  const doctype = LEADING_DOCTYPE.exec(body)
  if (!doctype) return POLICY_ELEMENT + body
  return doctype[0] + POLICY_ELEMENT + body.slice(doctype[0].length)
}

function isPolicy(element: Element | null | undefined): boolean {
  return (
    element?.localName === 'meta' &&
    element.getAttribute('http-equiv') === 'Content-Security-Policy' &&
    element.getAttribute('content') === PREVIEW_POLICY
  )
}

function putPolicyFirst(doc: Document): void {
  if (isPolicy(doc.head.firstElementChild)) return
  const policy = doc.createElement('meta')
  policy.setAttribute('http-equiv', 'Content-Security-Policy')
  policy.setAttribute('content', PREVIEW_POLICY)
  doc.head.prepend(policy)
}

// The frame's own document is never in quirks mode, so the doctype's name is all it needs.
function serialize(doc: Document): string {
  const doctype = doc.doctype ? `<!DOCTYPE ${doc.doctype.name}>` : ''
  return doctype + doc.documentElement.outerHTML
}

// Markup can be written so that it parses differently once written out again; a document that
// still brings a hint or a nested document after a few rounds is not shown at all.
const CLEANING_ROUNDS = 3

// The body as the frame shows it: the policy first, no resource hint and no nested document.
// The body is parsed as the frame parses it whatever its text looks like (an element can be
// spelt in ways no text search foresees), what could reach out is removed and the rest written
// out again, until what the frame gets parses with the policy first and nothing to remove. A
// body with nothing to remove goes as it came.
export function previewDocument(body: string): string {
  let text = withPolicy(body)
  const parser = new DOMParser()
  for (let round = 0; round < CLEANING_ROUNDS; round++) {
    const doc = parser.parseFromString(text, 'text/html')
    const removed = removeLoaders(doc)
    if (!removed && isPolicy(doc.head.firstElementChild)) return text
    putPolicyFirst(doc)
    text = serialize(doc)
  }
  return POLICY_ELEMENT
}

export const TOO_MANY_ATTRIBUTES_NOTE = `This response has an element of more than ${MAX_ATTRIBUTES_PER_ELEMENT.toLocaleString('en-US')} attributes and is shown as raw text.`
export const PREVIEW_FAILED_NOTE =
  'The preview of this response could not be made; it is shown as raw text.'

// What the preview pane shows: the frame's document, or why there is none (the view then shows
// the raw text with the note). The cleaning parses the body, and one element of a great many
// attributes makes that parse, and the frame's, take many seconds. Never throws: whatever the
// body makes the cleaning do, the rest of the response stays on screen.
export type HtmlPreview = { document: string } | { note: string }

export function htmlPreview(body: string): HtmlPreview {
  if (tooManyHtmlAttributes(body)) return { note: TOO_MANY_ATTRIBUTES_NOTE }
  try {
    return { document: previewDocument(body) }
  } catch {
    return { note: PREVIEW_FAILED_NOTE }
  }
}
