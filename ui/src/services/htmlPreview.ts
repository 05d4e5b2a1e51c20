// The document of the HTML preview frame. The frame runs with every sandbox restriction; the
// policy in front of the body also blocks every load, so a response's images, styles sheets,
// fonts and frames are never fetched and cannot tell a server that the response was viewed.
// Inline styles stay allowed so the page still looks like itself.
export const PREVIEW_POLICY = "default-src 'none'; style-src 'unsafe-inline'"

const POLICY_ELEMENT = `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_POLICY}">`

// A leading doctype ends at its first ">" and must stay first, or the page would render in
// quirks mode; the policy goes right after it, before anything that could load.
const LEADING_DOCTYPE = /^\uFEFF?\s*<!doctype[^>]*>/i

export function previewDocument(body: string): string {
  const doctype = LEADING_DOCTYPE.exec(body)
  if (!doctype) return POLICY_ELEMENT + body
  return doctype[0] + POLICY_ELEMENT + body.slice(doctype[0].length)
}
