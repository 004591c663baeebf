import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHECK_EVENT, CHECK_PROFILE_KEY, checkShare, readProfile, watchCheck, type CheckReport } from "./checkProgress";
import type { ShellBridge, ShellEvent } from "./shellBridge";

const near = (x: number) => (s: number | null) => s !== null && Math.abs(s - x) < 1e-9;
const report = (r: Partial<CheckReport>): CheckReport => ({ check: 7, seq: 0, pages: 1000, walked: 0, steps: 0, ms: 0, end: false, ...r });

const store = new Map<string, string>();
beforeEach(() => {
  store.clear();
  vi.stubGlobal("localStorage", {
    getItem: (k: string) => store.get(k) ?? null,
    setItem: (k: string, v: string) => void store.set(k, v),
  });
});
afterEach(() => vi.unstubAllGlobals());

/** A window shell whose check reports the test sends; it records the listening. */
function fakeBridge() {
  let handler: ((e: ShellEvent) => unknown) | null = null;
  const listened: string[] = [];
  const bridge = {
    invoke: async () => null,
    event: {
      emit: async () => null,
      listen: async (event: string, h: (e: ShellEvent) => unknown) => {
        listened.push(event);
        handler = h;
        return async () => void (handler = null);
      },
    },
  } as unknown as ShellBridge;
  const send = (r: Partial<CheckReport> | unknown) => handler?.({ event: CHECK_EVENT, payload: r });
  return { bridge, send, listened, listening: () => handler !== null };
}

describe("the check's share", () => {
  const profile = { pages: 1000, steps: 2_000_000, walkShare: 0.2 };
  it.each<[string, Partial<CheckReport>, (share: number | null) => boolean]>([
    ["nothing read yet", {}, (s) => s === 0],
    ["half the walk", { walked: 500 }, near(0.1)],
    // The walk read every page, but the rows still take most of the time.
    ["the walk done, no row checked", { walked: 1000 }, near(0.2)],
    ["half the rows", { walked: 1000, steps: 1_000_000 }, near(0.6)],
    ["the rows as many as last time, grown with the file", { pages: 2000, walked: 2000, steps: 2_000_000 }, near(0.6)],
    ["twice the rows expected: still short of the whole", { walked: 1000, steps: 4_000_000 }, (s) => s! > 0.95 && s! <= 0.99],
    ["a file with no pages to read gives no share", { pages: 0 }, (s) => s === null],
    ["the end is the whole", { walked: 1000, steps: 1, end: true }, (s) => s === 1],
  ])("%s", (_name, r, ok) => {
    const share = checkShare(report(r), profile);
    expect(ok(share), String(share)).toBe(true);
  });

  it("grows without reaching the whole while the rows run on past any guess", () => {
    const shares = [0.5, 1, 1.5, 3, 10, 100].map((x) => checkShare(report({ walked: 1000, steps: x * 2_000_000 }), profile)!);
    for (let i = 1; i < shares.length; i++) expect(shares[i]).toBeGreaterThanOrEqual(shares[i - 1]);
    expect(Math.max(...shares)).toBeLessThan(1);
  });
});

describe("following the backend's reports", () => {
  it("hears each larger share once and in order, drops older and malformed reports, and stops listening", async () => {
    const { bridge, send, listened, listening } = fakeBridge();
    const heard: (number | null)[] = [];
    const stop = await watchCheck(bridge, (s) => heard.push(s));
    expect(listened).toEqual([CHECK_EVENT]);
    send(report({ seq: 0 }));
    send(report({ seq: 2, walked: 600 }));
    send(report({ seq: 1, walked: 300 })); // late: older than one heard
    send(report({ seq: 2, walked: 600 })); // again
    send({ seq: 3, walked: "all" });
    send(report({ seq: 3, walked: 1000, steps: 50, ms: 40 }));
    send(report({ seq: 4, walked: 1000, steps: 60, ms: 90, end: true }));
    expect(heard.map((s) => s!.toFixed(4))).toEqual(["0.0000", "0.1500", "0.2500", "1.0000"]);
    stop();
    expect(listening()).toBe(false);
  });

  it("follows a later check afresh and no longer an earlier one", async () => {
    const { bridge, send } = fakeBridge();
    const heard: (number | null)[] = [];
    await watchCheck(bridge, (s) => heard.push(s));
    // The end of a check begun before this page was loaded, then its own.
    send(report({ check: 3, seq: 40, walked: 1000, steps: 750_000 }));
    send(report({ check: 4, seq: 0 }));
    send(report({ check: 3, seq: 41, walked: 1000, steps: 800_000, end: true }));
    send(report({ check: 4, seq: 1, walked: 400 }));
    expect(heard.map((s) => s!.toFixed(4))).toEqual(["0.6250", "0.0000", "0.1000"]);
  });

  it("keeps what the check took for the next start to measure against", async () => {
    const first = fakeBridge();
    await watchCheck(first.bridge, () => undefined);
    first.send(report({ seq: 0 }));
    first.send(report({ seq: 1, walked: 1000, ms: 30 }));
    // The rows' reports come between the walk and the end: their times are
    // the rows', not the walk's.
    first.send(report({ seq: 2, walked: 1000, steps: 1_000_000, ms: 55 }));
    first.send(report({ seq: 3, walked: 1000, steps: 2_900_000, ms: 99 }));
    first.send(report({ seq: 4, walked: 1000, steps: 3_000_000, ms: 100, end: true }));
    expect(readProfile()).toEqual({ pages: 1000, steps: 3_000_000, walkShare: 0.3 });

    const next = fakeBridge();
    const heard: (number | null)[] = [];
    await watchCheck(next.bridge, (s) => heard.push(s));
    // The walk done is the walk's share of last time, not the whole bar.
    next.send(report({ seq: 0, pages: 1100, walked: 1100 }));
    next.send(report({ seq: 1, pages: 1100, walked: 1100, steps: 1_650_000 }));
    expect(heard).toHaveLength(2);
    expect(heard[0]).toBeCloseTo(0.3, 9);
    expect(heard[1]).toBeCloseTo(0.3 + 0.7 * 0.5, 9);
  });

  it("without a profile, or with a damaged one, guesses and still follows", async () => {
    store.set(CHECK_PROFILE_KEY, "{not json");
    expect(readProfile()).toBeNull();
    const { bridge, send } = fakeBridge();
    const heard: (number | null)[] = [];
    await watchCheck(bridge, (s) => heard.push(s));
    send(report({ seq: 0, walked: 500 }));
    send(report({ seq: 1, walked: 1000, steps: 10 }));
    expect(heard).toHaveLength(2);
    expect(heard[0]! > 0 && heard[0]! < heard[1]! && heard[1]! < 0.5).toBe(true);
  });

  it("does without a share where the shell has no event bus or refuses to listen", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const heard: unknown[] = [];
    const none = await watchCheck(null, (s) => heard.push(s));
    none();
    const refusing = { event: { listen: async () => Promise.reject(new Error("not allowed")) } } as unknown as ShellBridge;
    const stop = await watchCheck(refusing, (s) => heard.push(s));
    stop();
    expect(heard).toEqual([]);
  });
});
