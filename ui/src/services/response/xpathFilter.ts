// XPath 1.0 over an HTML or XML body, with the web view's own parsers, evaluator and serialiser.
// XML is parsed as XML: the HTML parser would make `<link>` a void element and let a
// self-closed `<guid/>` swallow its siblings. Only a body that is not well-formed XML falls back
// to the HTML parser.
import { failure, NO_MATCHES, precheck, type FilterResult } from './filterResult'

export const DECLARES_ENTITIES =
  'XPath is not applied to XML that declares entities in its document type.'

export const MAX_ATTRIBUTES_PER_ELEMENT = 5000
export const TOO_MANY_ATTRIBUTES = `XPath is not applied to XML with an element of more than ${MAX_ATTRIBUTES_PER_ELEMENT.toLocaleString('en-US')} attributes.`
export const TOO_MANY_HTML_ATTRIBUTES = `XPath is not applied to HTML with an element of more than ${MAX_ATTRIBUTES_PER_ELEMENT.toLocaleString('en-US')} attributes.`

export type MarkupKind = 'html' | 'xml'

let parserErrorNamespace: string | null | undefined

// Engines mark a failed XML parse with a `parsererror` element, each in a namespace of its own.
function isParserError(doc: Document): boolean {
  if (parserErrorNamespace === undefined) {
    const probe = new DOMParser().parseFromString('<', 'application/xml')
    parserErrorNamespace = probe.getElementsByTagName('parsererror')[0]?.namespaceURI ?? null
  }
  return doc.getElementsByTagNameNS(parserErrorNamespace ?? '*', 'parsererror').length > 0
}

// The XML parser expands internal entities without any limit: a few hundred bytes of nested
// declarations stall the page for seconds, and "billion laughs" never ends. Declarations can
// only stand in a document type's internal subset, which opens with "[" after "<!DOCTYPE", so a
// body with "<!ENTITY" after both is refused. The check may refuse a body that only mentions
// such text (in a comment, say), never pass one that declares an entity; each search is a plain
// scan for a fixed text, linear in the body whatever it holds.
export function declaresEntities(text: string): boolean {
  const search = (pattern: RegExp, from: number): number => {
    pattern.lastIndex = from
    return pattern.exec(text) ? pattern.lastIndex : -1
  }
  const doctype = search(/<!DOCTYPE/gi, 0)
  if (doctype < 0) return false
  const subset = text.indexOf('[', doctype)
  return subset >= 0 && search(/<!ENTITY/gi, subset) >= 0
}

enum State {
  TagName,
  BeforeName,
  Name,
  AfterName,
  BeforeValue,
  Quoted,
  Unquoted,
}

const isBlank = (char: string) =>
  char === ' ' || char === '\t' || char === '\n' || char === '\r' || char === '\f'

const NAME_START = /[A-Za-z_:\u0080-\uFFFF]/

// One past the end of `close` searched from `from`, or the end of the text when it never comes:
// the parser then reads the rest as part of the same comment, instruction or section.
function pastEnd(text: string, close: string, from: number): number {
  const at = text.indexOf(close, from)
  return at < 0 ? text.length : at + close.length
}

// One past the document type declaration that starts at `from` ("<!DOCTYPE"). Its literals are
// quoted and may hold ">" or "]"; its internal subset, in brackets, holds declarations with
// literals of their own, comments and processing instructions, and ends at a "]" outside them.
function pastDoctype(text: string, from: number): number {
  let inSubset = false
  for (let at = from + 9; at < text.length; at++) {
    const char = text[at]
    if (char === '"' || char === "'") {
      const close = text.indexOf(char, at + 1)
      if (close < 0) return text.length
      at = close
    } else if (inSubset && text.startsWith('<!--', at)) at = pastEnd(text, '-->', at + 4) - 1
    else if (inSubset && text.startsWith('<?', at)) at = pastEnd(text, '?>', at + 2) - 1
    else if (char === '[' && !inSubset) inSubset = true
    else if (char === ']' && inSubset) inSubset = false
    else if (char === '>' && !inSubset) return at + 1
  }
  return text.length
}

// Where the markup that opens at `at` (a "<") ends when it is not a start tag: a comment, a
// processing instruction (the XML declaration among them), a CDATA section or the document
// type, none of which holds elements, however much it looks as if it did. -1 for a start tag
// or any other "<".
function pastNonElement(text: string, at: number): number {
  if (text.startsWith('<!--', at)) return pastEnd(text, '-->', at + 4)
  if (text.startsWith('<?', at)) return pastEnd(text, '?>', at + 2)
  if (text.startsWith('<![CDATA[', at)) return pastEnd(text, ']]>', at + 9)
  if (text.startsWith('<!DOCTYPE', at)) return pastDoctype(text, at)
  return -1
}

// Set in a step's answer where an attribute's name starts at the character read.
const NAME_STARTS = 16

// One step of the reading of a tag's attributes: the state after `char`, with NAME_STARTS added
// where an attribute's name starts at it (one number, as this runs for every character of every
// tag). A name starts after the tag's name or after a blank, a value or a "/"; quoted values are
// skipped. `slashEnds` makes a "/" end a name (HTML: `<a b/c>` has two).
function tagStep(state: State, char: string, slashEnds: boolean): number {
  switch (state) {
    case State.TagName:
      return isBlank(char) || (slashEnds && char === '/') ? State.BeforeName : state
    case State.Unquoted:
      return isBlank(char) ? State.BeforeName : state
    case State.Name:
      if (isBlank(char)) return State.AfterName
      if (char === '=') return State.BeforeValue
      return slashEnds && char === '/' ? State.BeforeName : state
    case State.BeforeValue:
      if (char === '"' || char === "'") return State.Quoted
      return isBlank(char) ? state : State.Unquoted
    case State.AfterName:
    case State.BeforeName:
      if (char === '=' && state === State.AfterName) return State.BeforeValue
      if (!isBlank(char) && char !== '/') return State.Name + NAME_STARTS
      return slashEnds && char === '/' ? State.BeforeName : state
    case State.Quoted:
      return state
  }
}

// The XML parser checks each attribute of an element against all those before it, so one
// element with 80,000 attributes takes it 13 s with the window frozen, while the same
// attributes spread over many elements cost nothing. The attributes of each start tag are
// counted in one pass over the text, the way the XML parser meets them: comments, processing
// instructions, CDATA sections and the document type are stepped over as XML delimits them (a
// quote in a comment opens no value), and in a start tag a name starts after the tag's name or
// after a blank or a value, quoted values skipped. Each construct is crossed once, so the count
// is linear in the text.
//
// The HTML parser costs the same, but where its tags are is decided by more than the text
// around them (comments that end early, raw text, foreign content), and a wrong guess about a
// comment would let a stray quote in it swallow the heavy element after it. So for HTML a tag
// is read from every "<" or "</" before a letter, whatever comes before it, each the way the
// HTML parser reads a tag's attributes; readings that reach the same state at the same place go
// on as one, with the larger count, so the pass stays linear. The real tags are among those
// read, so no element has more attributes than the count; text that only looks like a tag (in a
// comment or a script) can count more.
export function mostAttributesInOneTag(text: string, kind: MarkupKind = 'xml'): number {
  return kind === 'html' ? mostAttributesInAnyTag(text) : mostAttributesInXmlTags(text)
}

function mostAttributesInXmlTags(text: string): number {
  let most = 0
  let at = text.indexOf('<')
  while (at >= 0 && at < text.length) {
    const past = pastNonElement(text, at)
    if (past >= 0) {
      at = text.indexOf('<', past)
      continue
    }
    if (at + 1 >= text.length || !NAME_START.test(text[at + 1])) {
      at = text.indexOf('<', at + 1)
      continue
    }
    let state = State.TagName
    let quote = ''
    let count = 0
    for (at += 1; at < text.length; at++) {
      const char = text[at]
      if (state === State.Quoted) {
        if (char === quote) state = State.BeforeName
        continue
      }
      if (char === '>') break
      const step = tagStep(state, char, false)
      if (step >= NAME_STARTS) count++
      state = step % NAME_STARTS
      if (state === State.Quoted) quote = char
    }
    most = Math.max(most, count)
    at = text.indexOf('<', at)
  }
  return most
}

// The reading states of the HTML pass: those of a tag, a quoted value split by its quote, and
// the "/" of an end tag, before its name.
const DOUBLE_QUOTED = State.Quoted
const SINGLE_QUOTED = 7
const END_TAG_SLASH = 8
const STATES = 9

const isLetterAt = (text: string, at: number) => /[A-Za-z]/.test(text[at] ?? '')

function mostAttributesInAnyTag(text: string): number {
  // The largest count of the readings in each state of `active` (a bit per state).
  let counts = new Int32Array(STATES)
  let next = new Int32Array(STATES)
  let active = 0
  let most = 0
  for (let at = 0; at < text.length; at++) {
    if (active === 0) {
      // Nothing is read between tags: on to the next one that could start.
      at = text.indexOf('<', at)
      if (at < 0) break
    }
    const char = text[at]
    let reached = 0
    for (let bits = active; bits !== 0; bits &= bits - 1) {
      const state = 31 - Math.clz32(bits & -bits)
      const count = counts[state]
      let after: number
      let total = count
      if (state === END_TAG_SLASH) after = State.TagName
      else if (state === DOUBLE_QUOTED || state === SINGLE_QUOTED) {
        after = char === (state === DOUBLE_QUOTED ? '"' : "'") ? State.BeforeName : state
      } else if (char === '>') {
        most = Math.max(most, count)
        continue
      } else {
        const step = tagStep(state, char, true)
        if (step >= NAME_STARTS) total++
        after = step % NAME_STARTS
        if (after === State.Quoted && char === "'") after = SINGLE_QUOTED
      }
      if ((reached & (1 << after)) === 0 || total > next[after]) next[after] = total
      reached |= 1 << after
    }
    // A start tag whose name starts at the next character, or an end tag after its "/".
    if (char === '<') {
      const start = isLetterAt(text, at + 1)
        ? State.TagName
        : text[at + 1] === '/' && isLetterAt(text, at + 2)
          ? END_TAG_SLASH
          : -1
      if (start >= 0 && (reached & (1 << start)) === 0) {
        next[start] = 0
        reached |= 1 << start
      }
    }
    ;[counts, next] = [next, counts]
    active = reached
  }
  for (let bits = active; bits !== 0; bits &= bits - 1)
    most = Math.max(most, counts[31 - Math.clz32(bits & -bits)])
  return most
}

// Whether the HTML parser would meet an element of more attributes than the bound.
export function tooManyHtmlAttributes(text: string): boolean {
  return mostAttributesInOneTag(text, 'html') > MAX_ATTRIBUTES_PER_ELEMENT
}

// The document, or null where the HTML parser, which also reads XML that is not well-formed,
// would meet an element of more attributes than the bound.
function parse(text: string, kind: MarkupKind): Document | null {
  const parser = new DOMParser()
  if (kind === 'xml') {
    const doc = parser.parseFromString(text, 'application/xml')
    if (!isParserError(doc)) return doc
  }
  if (tooManyHtmlAttributes(text)) return null
  return parser.parseFromString(text, 'text/html')
}

function nodeText(node: Node, serializer: XMLSerializer): string {
  if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.CDATA_SECTION_NODE)
    return node.textContent ?? ''
  return serializer.serializeToString(node)
}

export function filterXPath(
  text: string,
  expression: string,
  kind: MarkupKind = 'html',
): FilterResult {
  const early = precheck(text, expression)
  if (early) return early
  if (kind === 'xml' && declaresEntities(text)) return { success: false, error: DECLARES_ENTITIES }
  if (kind === 'xml' && mostAttributesInOneTag(text) > MAX_ATTRIBUTES_PER_ELEMENT) {
    return { success: false, error: TOO_MANY_ATTRIBUTES }
  }
  try {
    const doc = parse(text, kind)
    if (doc === null) {
      const error = kind === 'xml' ? TOO_MANY_ATTRIBUTES : TOO_MANY_HTML_ATTRIBUTES
      return { success: false, error }
    }
    // Prefixes declared on the root element (an RSS feed's dc: or content:) resolve as declared.
    const root = doc.documentElement
    const resolver = (prefix: string | null) =>
      root && prefix ? root.lookupNamespaceURI(prefix) : null
    const result = doc.evaluate(expression, doc, resolver, XPathResult.ANY_TYPE, null)
    switch (result.resultType) {
      case XPathResult.STRING_TYPE:
        return { success: true, data: result.stringValue }
      case XPathResult.NUMBER_TYPE:
        return { success: true, data: String(result.numberValue) }
      case XPathResult.BOOLEAN_TYPE:
        return { success: true, data: result.booleanValue ? 'true' : 'false' }
    }
    const serializer = new XMLSerializer()
    const parts: string[] = []
    for (let node = result.iterateNext(); node; node = result.iterateNext())
      parts.push(nodeText(node, serializer))
    if (parts.length === 0) return { success: false, error: NO_MATCHES }
    return { success: true, data: parts.join('\n') }
  } catch (thrown) {
    return failure(thrown, 'Invalid XPath expression')
  }
}
