import { describe, expect, it } from 'vitest'
import { seededRandom } from '../../../tests/seededRandom'
import { decodeReplacing, undecodableNote } from './bodyDecoding'

describe('bytes decoded with the undecodable ones shown', () => {
  it.each<[string, string, number[], string, number]>([
    ['valid UTF-8', 'utf-8', [0x61, 0xc3, 0xa9], 'aé', 0],
    ['a stray byte', 'utf-8', [0x61, 0xff, 0x62], 'a\uFFFDb', 1],
    // Each byte of a sequence cut short is one that could not be decoded; the decoder shows the
    // part that cannot be completed as one U+FFFD.
    ['a sequence cut short', 'utf-8', [0xe2, 0x82, 0x20], '\uFFFD ', 2],
    ['an encoded surrogate', 'utf-8', [0xed, 0xa0, 0x80], '\uFFFD\uFFFD\uFFFD', 3],
    ['an overlong form', 'utf-8', [0xc0, 0xaf], '\uFFFD\uFFFD', 2],
    ['past U+10FFFF', 'utf-8', [0xf4, 0x90, 0x80, 0x80], '\uFFFD'.repeat(4), 4],
    ['a byte-order mark, dropped', 'utf-8', [0xef, 0xbb, 0xbf, 0x61, 0x80], 'a\uFFFD', 1],
    ['a sequence cut at the end', 'utf-8', [0x61, 0xf0, 0x9f, 0x98], 'a\uFFFD', 3],
    ['U+FFFD itself in UTF-8, decoded', 'utf-8', [0xef, 0xbf, 0xbd, 0x80], '\uFFFD\uFFFD', 1],
    [
      'a lead byte cut short by another lead',
      'utf-8',
      [0xe2, 0xf0, 0x9f, 0x98, 0x80],
      '\uFFFD😀',
      1,
    ],
    ['Latin-1, where every byte is a character', 'iso-8859-1', [0x63, 0xe9, 0xff], 'céÿ', 0],
    ['a byte Shift_JIS does not map', 'shift_jis', [0x61, 0x82], 'a\uFFFD', 1],
    ['a lone surrogate in UTF-16', 'utf-16le', [0x61, 0x00, 0x00, 0xd8, 0x62, 0x00], 'a\uFFFDb', 2],
    ['an odd last byte in UTF-16', 'utf-16be', [0x00, 0x61, 0x00], 'a\uFFFD', 1],
    ['U+FFFD itself in UTF-16, decoded', 'utf-16le', [0xfd, 0xff], '\uFFFD', 0],
  ])('%s', (_label, encoding, bytes, text, invalid) => {
    expect(decodeReplacing(new Uint8Array(bytes), encoding)).toEqual({ text, invalid })
  })

  it('keeps every good character of generated UTF-8 and shows each stray byte as U+FFFD', () => {
    const random = seededRandom(395)
    const characters = ['a', ' ', '\n', 'é', '€', '😀', '\uFFFD', '中']
    // Bytes that start no sequence, wherever they stand.
    const strays = [0x80, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xf5, 0xff]
    const encoder = new TextEncoder()
    for (let run = 0; run < 2000; run++) {
      const bytes: number[] = []
      let text = ''
      let invalid = 0
      for (let piece = random.below(40); piece > 0; piece--) {
        if (random.next() < 0.2) {
          bytes.push(random.pick(strays))
          text += '\uFFFD'
          invalid++
        } else {
          const character = random.pick(characters)
          bytes.push(...encoder.encode(character))
          text += character
        }
      }
      expect(decodeReplacing(new Uint8Array(bytes), 'utf-8'), bytes.join(',')).toEqual({
        text,
        invalid,
      })
    }
  })

  // The reference knows no byte ranges: a sequence is valid where the strict decoder reads it,
  // and no shorter part of it, as one character.
  function referenceInvalid(bytes: Uint8Array): number {
    const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true })
    const oneCharacter = (at: number, length: number) => {
      if (at + length > bytes.length) return false
      try {
        return [...strict.decode(bytes.subarray(at, at + length))].length === 1
      } catch {
        return false
      }
    }
    let invalid = 0
    for (let at = 0; at < bytes.length;) {
      const length = [1, 2, 3, 4].find((candidate) => oneCharacter(at, candidate))
      if (length) at += length
      else {
        invalid++
        at++
      }
    }
    return invalid
  }

  it('counts the bytes of generated UTF-8 that belong to no sequence, in sequences cut short too', () => {
    const random = seededRandom(4903)
    const encoder = new TextEncoder()
    const pieces = ['a', 'é', '€', '😀', '\uFFFD']
    for (let run = 0; run < 800; run++) {
      const bytes: number[] = []
      for (let piece = random.below(30); piece > 0; piece--) {
        const roll = random.next()
        if (roll < 0.4) bytes.push(...encoder.encode(random.pick(pieces)))
        else if (roll < 0.7) {
          // A valid sequence cut short, or with one byte changed.
          const sequence = [...encoder.encode(random.pick(['é', '€', '😀']))]
          if (random.next() < 0.5) sequence.length = 1 + random.below(sequence.length - 1)
          else sequence[random.below(sequence.length)] = random.below(256)
          bytes.push(...sequence)
        } else bytes.push(0x80 + random.below(128))
      }
      const input = new Uint8Array(bytes)
      const decoded = decodeReplacing(input, 'utf-8')
      expect(decoded.invalid, bytes.join(',')).toBe(referenceInvalid(input))
      expect(decoded.text, bytes.join(',')).toBe(new TextDecoder().decode(input))
    }
  })

  it('words the note by the count', () => {
    expect(undecodableNote(1)).toBe('1 byte could not be decoded and shows as \uFFFD.')
    expect(undecodableNote(6)).toBe('6 bytes could not be decoded and show as \uFFFD.')
  })
})
