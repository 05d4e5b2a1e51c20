// Bytes to text in a charset, with the bytes that are not valid in it shown rather than lost: an
// answer with one stray byte keeps all its good text, search, filters and copy.

export interface ReplacedText {
  text: string
  // How many bytes could not be decoded.
  invalid: number
}

const REPLACEMENT = '\uFFFD'

// The length of the valid UTF-8 sequence starting at `at`, or 0 when the byte there starts none
// (the ranges of the Unicode standard: no overlong form, no surrogate, nothing above U+10FFFF).
// Written without helpers: it runs once for every byte past ASCII of a long answer.
function sequenceLength(bytes: Uint8Array, at: number): number {
  const lead = bytes[at]
  const left = bytes.length - at
  if (lead >= 0xc2 && lead <= 0xdf) return left >= 2 && (bytes[at + 1] & 0xc0) === 0x80 ? 2 : 0
  if (lead >= 0xe0 && lead <= 0xef) {
    if (left < 3) return 0
    const second = bytes[at + 1]
    const low = lead === 0xe0 ? 0xa0 : 0x80
    const high = lead === 0xed ? 0x9f : 0xbf
    return second >= low && second <= high && (bytes[at + 2] & 0xc0) === 0x80 ? 3 : 0
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    if (left < 4) return 0
    const second = bytes[at + 1]
    const low = lead === 0xf0 ? 0x90 : 0x80
    const high = lead === 0xf4 ? 0x8f : 0xbf
    return second >= low &&
      second <= high &&
      (bytes[at + 2] & 0xc0) === 0x80 &&
      (bytes[at + 3] & 0xc0) === 0x80
      ? 4
      : 0
  }
  return 0
}

// The bytes that belong to no valid UTF-8 sequence, counted in one pass that builds nothing.
function invalidUtf8Bytes(bytes: Uint8Array): number {
  let invalid = 0
  for (let at = 0; at < bytes.length;) {
    const lead = bytes[at]
    // ASCII, a continuation byte without a lead, and a byte that leads no sequence.
    if (lead < 0xc2 || lead > 0xf4) {
      if (lead >= 0x80) invalid++
      at++
      continue
    }
    const length = sequenceLength(bytes, at)
    if (length > 0) at += length
    else {
      invalid++
      at++
    }
  }
  return invalid
}

// UTF-16: a surrogate without its partner is two bytes that could not be decoded, an odd last
// byte one more; the decoder writes one U+FFFD for each.
function invalidUtf16Bytes(bytes: Uint8Array, bigEndian: boolean): number {
  let invalid = bytes.length % 2
  const units = bytes.length >> 1
  const unit = (index: number) =>
    bigEndian
      ? (bytes[2 * index] << 8) | bytes[2 * index + 1]
      : bytes[2 * index] | (bytes[2 * index + 1] << 8)
  for (let index = 0; index < units; index++) {
    const code = unit(index)
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = index + 1 < units ? unit(index + 1) : 0
      if (next >= 0xdc00 && next <= 0xdfff) index++
      else invalid += 2
    } else if (code >= 0xdc00 && code <= 0xdfff) invalid += 2
  }
  return invalid
}

// The bytes decoded by the page's decoder in one pass, never failing: it drops a leading
// byte-order mark of its own encoding and writes U+FFFD where bytes cannot be decoded (in UTF-8
// one for each part of a sequence that cannot be completed, so a sequence cut short shows as
// one). The bytes that could not be decoded are counted apart, and only when the text holds a
// U+FFFD at all: a legacy charset's decoder writes one per byte it cannot map (a multi-byte
// charset may take a following byte along), so those are counted from the text.
export function decodeReplacing(bytes: Uint8Array, encoding: string): ReplacedText {
  const decoder = new TextDecoder(encoding)
  const text = decoder.decode(bytes)
  if (!text.includes(REPLACEMENT)) return { text, invalid: 0 }
  if (decoder.encoding === 'utf-8') {
    const bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0
    return { text, invalid: invalidUtf8Bytes(bytes.subarray(bom)) }
  }
  if (decoder.encoding === 'utf-16le' || decoder.encoding === 'utf-16be') {
    return { text, invalid: invalidUtf16Bytes(bytes, decoder.encoding === 'utf-16be') }
  }
  let invalid = 0
  for (let at = text.indexOf(REPLACEMENT); at >= 0; at = text.indexOf(REPLACEMENT, at + 1))
    invalid++
  return { text, invalid }
}

// The note beside a body shown with bytes that could not be decoded.
export function undecodableNote(bytes: number): string {
  return `${bytes} ${bytes === 1 ? 'byte' : 'bytes'} could not be decoded and ${bytes === 1 ? 'shows' : 'show'} as \uFFFD.`
}
