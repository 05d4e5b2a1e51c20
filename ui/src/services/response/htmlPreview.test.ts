import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  htmlPreview,
  PREVIEW_FAILED_NOTE,
  previewDocument,
  TOO_MANY_ATTRIBUTES_NOTE,
} from './htmlPreview'

const policy = `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">`

describe('the preview document', () => {
  it.each([
    [
      'a fragment',
      '<p>hi</p><img src="http://127.0.0.1:9/x.png">',
      policy + '<p>hi</p><img src="http://127.0.0.1:9/x.png">',
    ],
    [
      'a page with a doctype',
      '<!DOCTYPE html>\n<html><head></head></html>',
      '<!DOCTYPE html>' + policy + '\n<html><head></head></html>',
    ],
    [
      'a doctype after blanks, in any case',
      '\n  <!doctype HTML><p>x',
      '\n  <!doctype HTML>' + policy + '<p>x',
    ],
    ['a comment first', '<!-- c --><!DOCTYPE html><p>', policy + '<!-- c --><!DOCTYPE html><p>'],
    ['a doctype that is not first', '<p>a</p><!DOCTYPE html>', policy + '<p>a</p><!DOCTYPE html>'],
    ['an empty body', '', policy],
  ])('%s gets the policy before anything that can load', (_name, body, doc) => {
    expect(previewDocument(body)).toBe(doc)
  })

  it('applies the policy to every element the body brings', () => {
    const doc = new DOMParser().parseFromString(
      previewDocument(
        '<!DOCTYPE html><html><head><link rel="stylesheet" href="http://127.0.0.1:9/s.css"></head><body><img src="x"></body></html>',
      ),
      'text/html',
    )
    const first = doc.head.firstElementChild
    expect(first?.getAttribute('http-equiv')).toBe('Content-Security-Policy')
    expect(doc.compatMode).toBe('CSS1Compat')
  })
})

describe('resource hints', () => {
  const probe = 'http://127.0.0.1:9'
  const parsed = (body: string) =>
    new DOMParser().parseFromString(previewDocument(body), 'text/html')
  const links = (doc: Document) =>
    [...doc.querySelectorAll('link')].map((link) => link.getAttribute('rel'))

  it.each([
    ['preconnect', `<link rel="preconnect" href="${probe}">`],
    ['dns-prefetch', `<link rel="dns-prefetch" href="//probe.test">`],
    ['prefetch', `<link rel="prefetch" href="${probe}/next">`],
    ['prerender', `<link rel="prerender" href="${probe}/next">`],
    ['preload', `<link rel="preload" as="image" href="${probe}/x.png">`],
    ['modulepreload', `<link rel="modulepreload" href="${probe}/m.js">`],
    ['any letter case', `<LINK REL="PreConnect" HREF="${probe}">`],
    [
      'one token of several, between tabs and line feeds',
      `<link rel="stylesheet\tpreload\n icon" href="${probe}/s.css">`,
    ],
    ['without quotes, in the body', `<p><link rel=preconnect href=${probe}></p>`],
    ['inside an SVG image', `<svg><link rel="preconnect" href="${probe}"/></svg>`],
  ])('%s never reaches the frame; the policy stays first and the rest is kept', (_name, hint) => {
    const doc = parsed(
      `<!DOCTYPE html><html lang="en"><head><title>t</title>${hint}</head><body><p id="kept">x</p>${hint}</body></html>`,
    )
    expect(links(doc)).toEqual([])
    expect(doc.head.firstElementChild?.outerHTML).toBe(policy)
    expect(doc.documentElement.getAttribute('lang')).toBe('en')
    expect(doc.title).toBe('t')
    expect(doc.getElementById('kept')?.textContent).toBe('x')
  })

  it('removes a hint that only appears once the cleaned document is written out again', () => {
    // Written out again, the style's text becomes a MathML link element.
    const changing = `<math><mtext><table><mglyph><style><link rel=preconnect href=${probe}>`
    const doc = parsed(
      `<!DOCTYPE html><head><link rel="preconnect" href="${probe}"></head><p id="kept">x</p>${changing}`,
    )
    expect(links(doc)).toEqual([])
    expect(doc.head.firstElementChild?.outerHTML).toBe(policy)
    expect(doc.getElementById('kept')?.textContent).toBe('x')
  })

  it.each([
    ['a style sheet', `<link rel="stylesheet" href="${probe}/s.css">`],
    ['an icon', `<link rel="icon" href="${probe}/i.png">`],
    ['a relation that only starts like a hint', `<link rel="preconnected" href="${probe}">`],
  ])('%s is no hint: the body goes as it came, the policy blocks its load', (_name, link) => {
    const body = `<!DOCTYPE html><head>${link}</head><p>x</p>`
    expect(previewDocument(body)).toBe(
      '<!DOCTYPE html>' + policy + body.slice('<!DOCTYPE html>'.length),
    )
  })
})

describe('nested documents', () => {
  const probe = 'http://127.0.0.1:9'
  const parsed = (body: string) =>
    new DOMParser().parseFromString(previewDocument(body), 'text/html')
  const loaders = (doc: Document) =>
    [...doc.querySelectorAll('iframe, frame, object, embed, [srcdoc], link')].map(
      (element) => element.localName,
    )

  it.each([
    [
      'a frame whose document is written in srcdoc',
      `<iframe srcdoc="<link rel=preconnect href=${probe}>"></iframe>`,
    ],
    [
      'hints escaped inside the attribute, no "<link" in the text',
      `<iframe srcdoc="&lt;link rel=preconnect href=${probe}&gt;"></iframe>`,
    ],
    [
      "a frame inside an SVG image's foreign object",
      `<svg><foreignObject><iframe srcdoc="&lt;link rel=dns-prefetch href=//probe.test&gt;"></iframe></foreignObject></svg>`,
    ],
    [
      'a srcdoc on another element, in any letter case',
      `<div SRCDOC="&lt;link rel=preconnect href=${probe}&gt;"></div>`,
    ],
    ['a frame loading an address', `<iframe src="${probe}/frame"></iframe>`],
    [
      'an object and an embed',
      `<object data="${probe}/o.html"><embed src="${probe}/e.html"></object>`,
    ],
    [
      'frames of a frameset',
      `<frameset><frame src="${probe}/a"><frame srcdoc="&lt;link rel=preconnect href=${probe}&gt;"></frameset>`,
    ],
  ])('%s never reaches the frame; the policy stays first', (_name, nested) => {
    const doc = parsed(
      `<!DOCTYPE html><html lang="en"><head><title>t</title></head>${nested.startsWith('<frameset') ? nested : `<body><p id="kept">x</p>${nested}</body>`}</html>`,
    )
    expect(loaders(doc)).toEqual([])
    expect(doc.head.firstElementChild?.outerHTML).toBe(policy)
    expect(doc.title).toBe('t')
    if (!nested.startsWith('<frameset')) expect(doc.getElementById('kept')?.textContent).toBe('x')
  })

  it('keeps the text around a removed frame and the body without one as it came', () => {
    const doc = parsed(`<p id="a">before<iframe srcdoc="x"></iframe>after</p>`)
    expect(doc.getElementById('a')?.outerHTML).toBe('<p id="a">beforeafter</p>')
    const plain = '<p title="&lt;iframe srcdoc=x&gt;">text about &lt;iframe&gt; and srcdoc=</p>'
    expect(previewDocument(plain)).toBe(policy + plain)
  })
})

describe('declarative shadow roots', () => {
  const probe = 'http://127.0.0.1:9'
  // What the frame's parser would attach: the content of every template, nested ones too.
  const loadersInTemplates = (body: string): string[] => {
    const doc = new DOMParser().parseFromString(previewDocument(body), 'text/html')
    const found: string[] = []
    const roots: ParentNode[] = [doc]
    for (let at = 0; at < roots.length; at++) {
      for (const element of roots[at].querySelectorAll(
        'link, iframe, frame, object, embed, [srcdoc]',
      ))
        found.push(element.localName)
      for (const template of roots[at].querySelectorAll('template'))
        roots.push((template as HTMLTemplateElement).content)
    }
    return found
  }

  it.each([
    [
      'an open root with a hint',
      `<template shadowrootmode="open"><link rel="preconnect" href="${probe}"></template>`,
    ],
    [
      'a closed root with a hint',
      `<template shadowrootmode="closed"><link rel="preconnect" href="${probe}"></template>`,
    ],
    [
      'an open root with a srcdoc frame',
      `<template shadowrootmode="open"><iframe srcdoc="<link rel=preconnect href=${probe}>"></iframe></template>`,
    ],
    [
      'a closed root with a srcdoc frame',
      `<template shadowrootmode="closed"><iframe srcdoc="&lt;link rel=preconnect href=${probe}&gt;"></iframe></template>`,
    ],
    [
      'a root inside a root, in capitals',
      `<template SHADOWROOTMODE="OPEN"><div><template shadowrootmode="closed"><link rel=dns-prefetch href=//probe.test></template></div></template>`,
    ],
  ])('%s brings nothing that loads; what it shows is kept', (_name, root) => {
    const body = `<!DOCTYPE html><body><div id="host">${root.replace('>', '><p>shown</p>')}</div></body>`
    expect(loadersInTemplates(body)).toEqual([])
    const doc = new DOMParser().parseFromString(previewDocument(body), 'text/html')
    const template = doc.querySelector('#host > template') as HTMLTemplateElement
    expect(template.getAttribute('shadowrootmode')).not.toBeNull()
    expect(template.content.querySelector('p')?.textContent).toBe('shown')
  })
})

describe('a body the preview cannot show as it is', () => {
  const probe = 'http://127.0.0.1:9'
  const attributes = (count: number) =>
    Array.from({ length: count }, (_, i) => ` a${i}="v"`).join('')

  afterEach(() => vi.restoreAllMocks())

  // In SVG and MathML a template is an element like any other: it has no content of its own,
  // and what it holds is cleaned with the rest of the document.
  it.each([
    ['an SVG template', `<svg><template><link rel="preconnect" href="${probe}"></template></svg>`],
    ['a MathML template', `<math><template><iframe src="${probe}"></iframe></template></math>`],
    [
      'an HTML template inside an SVG one',
      `<svg><template><foreignObject><template><link rel="preload" href="${probe}"></template></foreignObject></template></svg>`,
    ],
  ])('cleans %s', (_name, body) => {
    const preview = htmlPreview(`${body}<p>after</p>`)
    expect('document' in preview && preview.document).toContain('<p>after</p>')
    const shown = 'document' in preview ? preview.document : ''
    expect(shown).not.toContain(probe)
  })

  it('is shown as raw text beyond the attribute bound, previewed at it', () => {
    expect(htmlPreview(`<p${attributes(5001)}>x</p>`)).toEqual({ note: TOO_MANY_ATTRIBUTES_NOTE })
    expect(TOO_MANY_ATTRIBUTES_NOTE).toBe(
      'This response has an element of more than 5,000 attributes and is shown as raw text.',
    )
    const atBound = htmlPreview(`<p${attributes(5000)}>x</p>`)
    expect('document' in atBound).toBe(true)
  })

  it('answers a note, never an exception, when the cleaning fails', () => {
    vi.spyOn(DOMParser.prototype, 'parseFromString').mockImplementation(() => {
      throw new TypeError('parser gone')
    })
    expect(htmlPreview('<p>x</p>')).toEqual({ note: PREVIEW_FAILED_NOTE })
  })
})
