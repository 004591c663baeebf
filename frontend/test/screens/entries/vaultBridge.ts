// A stand-in desktop bridge for the vault screens: canned backend answers,
// every call kept in window.__vaultCalls for the test to read.
import { recoveryKeyOf } from "../../../security/recoveryKey";

export const SAMPLE_KEY = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => (i * 37 + 11) & 0xff));
const REQUEST = "QNB2 " + Array.from({ length: 38 }, (_, i) => "7K3M9QXR4TW8HJ2V5N6P".slice(i % 17, (i % 17) + 4)).join(" ");

const ANSWERS: Record<string, unknown> = {
  db_recovery_key: SAMPLE_KEY,
  owner_confirm: null,
  db_recovery_saved: null,
  backups_encrypt_old: { converted: 0, failed: [] },
  legacy_status: { folder: "C:\\Users\\Front desk\\AppData\\Roaming\\Vellmark", plainFiles: 3 },
  restore_stage: { ok: true, needsKey: false, reason: null, products: 128, lastActivity: "2026-03-01T09:05:00.000Z", migrations: [1, 2, 3], encryptedSource: false },
  restore_cancel: null,
  db_recovery_requests: [{ keyId: "7QX4-M2KD", supportKey: "desk-1", text: REQUEST, current: true }],
  db_recovery_support: true,
  owner_reset_available: true,
  owner_reset_request: { text: "QNBP 4D7K 9QXM 2RTV 8HJW 5N3P 6KCX 1MZA 7GQE", made: "2026-03-09" },
};

export function installVaultBridge(overrides: Record<string, unknown> = {}): void {
  const calls: [string, unknown][] = [];
  const w = window as unknown as { __vaultCalls: typeof calls; __QUENBY__: unknown };
  w.__vaultCalls = calls;
  w.__QUENBY__ = {
    event: {},
    invoke: (name: string, args?: unknown) => {
      calls.push([name, args]);
      const answer = name in overrides ? overrides[name] : ANSWERS[name];
      if (answer instanceof Error) return Promise.reject(answer.message);
      return answer === undefined ? Promise.reject(`Command ${name} not found`) : Promise.resolve(answer);
    },
  };
}
