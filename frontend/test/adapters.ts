// Every data-layer suite runs once per way of reaching a database: the
// browser adapter, the desktop adapter over the real backend (quenby-host),
// and the desktop adapter over a stand-in backend.
import { afterEach, describe, expect } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { engineRefusals } from "./engineLog";
import { hostUnavailable, startHost } from "./hostInvoke";
import { standInBackend } from "./standInBackend";

export type AdapterKind = "browser" | "desktop";

interface Variant {
  label: string;
  kind: AdapterKind;
  /** The engine runs in this process, so what it refuses is read here. */
  engineHere: boolean;
  skip?: string;
  open(): Promise<{ db: DbAdapter; stop(): Promise<void> }>;
}

const hostSkip = await hostUnavailable();

export const VARIANTS: readonly Variant[] = [
  {
    label: "browser adapter",
    kind: "browser",
    engineHere: true,
    async open() {
      const db = await createBrowserAdapter();
      return { db, stop: () => db.close() };
    },
  },
  {
    label: "desktop adapter over quenby-host",
    kind: "desktop",
    engineHere: false,
    skip: hostSkip,
    async open() {
      const host = startHost();
      try {
        return { db: await createDesktopAdapter(host.invoke), stop: () => host.stop() };
      } catch (e) {
        await host.stop();
        throw e;
      }
    },
  },
  {
    label: "desktop adapter over a stand-in backend",
    kind: "desktop",
    engineHere: true,
    async open() {
      const db = await createDesktopAdapter(standInBackend());
      return { db, stop: () => db.close() };
    },
  },
];

/**
 * The limit of a case whose fixture writes thousands of rows or a whole demo
 * shop: through the real backend on a loaded machine that takes minutes, and
 * how long it takes is for the benchmarks to judge.
 */
export const BULK_FIXTURE_MS = 300_000;

export interface AdapterSuite {
  kind: AdapterKind;
  /** A fresh, empty database; closed after the test. */
  open(): Promise<DbAdapter>;
  /**
   * The statements the engine refused since the last look are these, in order
   * ("SQLITE_ERROR: ROLLBACK"); over the real backend its own log has them.
   */
  expectRefused(...said: unknown[]): void;
}

/** Declares `body` once per variant; a variant that cannot run here is skipped with its reason. */
export function describeEachAdapter(title: string, body: (suite: AdapterSuite) => void): void {
  for (const variant of VARIANTS) {
    const name = variant.skip ? `${title} [${variant.label}; skipped: ${variant.skip}]` : `${title} [${variant.label}]`;
    describe.skipIf(variant.skip !== undefined)(name, () => {
      const stops: (() => Promise<void>)[] = [];
      afterEach(async () => {
        for (const stop of stops.splice(0)) await stop();
      });
      body({
        kind: variant.kind,
        expectRefused: (...said) => expect(engineRefusals()).toEqual(variant.engineHere ? said : []),
        async open() {
          const { db, stop } = await variant.open();
          stops.push(stop);
          return db;
        },
      });
    });
  }
}
