// The document of the HTML preview frame. The frame runs with every sandbox restriction; the
// policy in front of the body also blocks every load, so a response's images, styles sheets,
// fonts and frames are never fetched and cannot tell a server that the response was viewed.
// Inline styles stay allowed so the page still looks like itself.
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

function resourceHints(doc: Document): Element[] {
  return [...doc.querySelectorAll('link')].filter(isResourceHint)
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
// still brings a hint after a few rounds is not shown at all.
const CLEANING_ROUNDS = 3

// The body as the frame shows it: the policy first and no resource hint. Only a start tag
// written "<link" in some letter case makes a link element, so a body without one goes as it
// came. Any other is parsed as the frame parses it, its hints removed and the rest written out
// again, until what the frame gets parses with the policy first and without any hint.
export function previewDocument(body: string): string {
  let text = withPolicy(body)
  if (!/<link/i.test(body)) return text
  const parser = new DOMParser()
  for (let round = 0; round < CLEANING_ROUNDS; round++) {
    const doc = parser.parseFromString(text, 'text/html')
    const hints = resourceHints(doc)
    if (hints.length === 0 && isPolicy(doc.head.firstElementChild)) return text
    for (const hint of hints) hint.remove()
    putPolicyFirst(doc)
    text = serialize(doc)
  }
  return POLICY_ELEMENT
}
