// The support desk's side of an owner PIN reset, for tests: a test Ed25519
// key pair, and a reset code signed over what a support code carries; and
// the lines that name the desk's X25519 key for the sealed copy.
import { createHash, createPrivateKey, createPublicKey, sign, type KeyObject } from "node:crypto";
import { crc32 } from "node:zlib";

const ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// The backend's signed-message prefix; the desk's tool uses the same bytes.
const MESSAGE_PREFIX = "Quenby owner PIN reset request v1";
// PKCS#8 wrapping of a raw 32-byte Ed25519 seed.
const PKCS8_ED25519 = "302e020100300506032b657004220420";

function symbols(bytes: Uint8Array): string {
  let out = "";
  let acc = 0;
  let bits = 0;
  for (const b of bytes) {
    acc = ((acc << 8) | b) & 0xfff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += ALPHABET[(acc >> bits) & 31];
    }
  }
  if (bits > 0) out += ALPHABET[(acc << (5 - bits)) & 31];
  return out;
}

function valueSymbols(value: number, count: number): string {
  let out = "";
  for (let i = count - 1; i >= 0; i--) out += ALPHABET[Math.floor(value / 2 ** (5 * i)) & 31];
  return out;
}

/** The 20-byte request payload of a support code, after checking its check symbols. */
export function supportPayload(supportCode: string): Buffer {
  const s = supportCode.replace(/^QNBP /, "").replace(/ /g, "");
  if (s.length !== 36) throw new Error(`not a support code: ${supportCode}`);
  const payload = Buffer.alloc(20);
  let acc = 0;
  let bits = 0;
  let at = 0;
  for (const c of s.slice(0, 32)) {
    acc = ((acc << 5) | ALPHABET.indexOf(c)) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      payload[at++] = (acc >> bits) & 0xff;
    }
  }
  if (s.slice(32) !== valueSymbols(crc32(payload) >>> 12, 4)) throw new Error(`bad check symbols: ${supportCode}`);
  return payload;
}

export interface TestDesk {
  /** The line that names this key in a keys configuration file. */
  keyLine: string;
  /** The reset code the desk sends back for a support code. */
  resetCodeFor(supportCode: string): string;
}

export function testDesk(seedByte: number): TestDesk {
  const key: KeyObject = createPrivateKey({
    key: Buffer.concat([Buffer.from(PKCS8_ED25519, "hex"), Buffer.alloc(32, seedByte)]),
    format: "der",
    type: "pkcs8",
  });
  const spki = createPublicKey(key).export({ format: "der", type: "spki" });
  return {
    keyLine: `key ${spki.subarray(spki.length - 32).toString("hex")}\n`,
    resetCodeFor(supportCode) {
      const message = Buffer.concat([Buffer.from(MESSAGE_PREFIX, "latin1"), supportPayload(supportCode)]);
      const signature = sign(null, message, key);
      return `QNBC ${symbols(signature)}${valueSymbols(crc32(signature) >>> 7, 5)}`;
    },
  };
}

// PKCS#8 wrapping of a raw 32-byte X25519 private key.
const PKCS8_X25519 = "302e020100300506032b656e04220420";
// The backend's label for a support key's id: its typing check in keys.conf.
const SUPPORT_KEY_ID_LABEL = "Quenby support key id, version 1";

/** The keys.conf lines of a support desk whose X25519 key comes from `seedByte`: the sealed copy is made for it. */
export function sealingDeskLines(seedByte: number): string {
  const key = createPrivateKey({
    key: Buffer.concat([Buffer.from(PKCS8_X25519, "hex"), Buffer.alloc(32, seedByte)]),
    format: "der",
    type: "pkcs8",
  });
  const spki = createPublicKey(key).export({ format: "der", type: "spki" });
  const pk = spki.subarray(spki.length - 32);
  const id = createHash("sha256").update(SUPPORT_KEY_ID_LABEL, "latin1").update(pk).digest().subarray(0, 4);
  return `support-key ${pk.toString("hex")}\nsupport-key-check ${id.toString("hex").toUpperCase()}\n`;
}
