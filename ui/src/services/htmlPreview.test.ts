import { describe, expect, it } from 'vitest'
import { previewDocument } from './htmlPreview'

const policy = `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">`

describe('the preview document', () => {
  it.each([
    ['a fragment', '<p>hi</p><img src="http://127.0.0.1:9/x.png">', policy + '<p>hi</p><img src="http://127.0.0.1:9/x.png">'],
    ['a page with a doctype', '<!DOCTYPE html>\n<html><head></head></html>', '<!DOCTYPE html>' + policy + '\n<html><head></head></html>'],
    ['a doctype after blanks, in any case', '\n  <!doctype HTML><p>x', '\n  <!doctype HTML>' + policy + '<p>x'],
    ['a comment first', '<!-- c --><!DOCTYPE html><p>', policy + '<!-- c --><!DOCTYPE html><p>'],
    ['a doctype that is not first', '<p>a</p><!DOCTYPE html>', policy + '<p>a</p><!DOCTYPE html>'],
    ['an empty body', '', policy],
  ])('%s gets the policy before anything that can load', (_name, body, doc) => {
    expect(previewDocument(body)).toBe(doc)
  })

  it('applies the policy to every element the body brings', () => {
    const doc = new DOMParser().parseFromString(previewDocument('<!DOCTYPE html><html><head><link rel="stylesheet" href="http://127.0.0.1:9/s.css"></head><body><img src="x"></body></html>'), 'text/html')
    const first = doc.head.firstElementChild
    expect(first?.getAttribute('http-equiv')).toBe('Content-Security-Policy')
    expect(doc.compatMode).toBe('CSS1Compat')
  })
})
