// What the page does with a 20 MiB answer before the response view shows it or says what it is:
// a ZIP archive (described by its type and size) and a text type whose every byte is invalid
// UTF-8 (shown with each such byte as U+FFFD), each beside the page's decoder alone on the same
// bytes (the anchor), which holds while the machine's speed drifts. The bytes cross the bridge
// as base64; their reading back is measured beside them.
import { bench, describe } from "vitest";
import { fromBase64, toBase64 } from "../ui/src/host/http";
import { decodeBody } from "../ui/src/services/request/sending";

const SIZE = 20 * 1024 * 1024;

function zipLike(): Uint8Array {
  const bytes = new Uint8Array(SIZE);
  let state = 2463534242;
  for (let at = 0; at < SIZE; at++) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    bytes[at] = state & 0xff;
  }
  bytes.set([0x50, 0x4b, 0x03, 0x04]);
  return bytes;
}

const cases = [
  ["a 20 MiB ZIP archive", "application/zip", zipLike()],
  [
    "20 MiB of bytes that are no UTF-8 in a text type",
    "text/plain; charset=utf-8",
    new Uint8Array(SIZE).fill(0xff),
  ],
] as const;

for (const [name, contentType, bytes] of cases) {
  const wire = toBase64(bytes);
  describe(name, () => {
    bench("the page decoder alone (anchor)", () => {
      new TextDecoder().decode(bytes);
    });
    bench("the body as the view gets it", () => {
      decodeBody(bytes, contentType);
    });
    bench("the bytes read back from the bridge", () => {
      fromBase64(wire);
    });
  });
}
