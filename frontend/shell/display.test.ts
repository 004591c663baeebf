// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

/** A window shell with a window list and an event bus that records every call. */
function fakeShell(windows: string[] = ["main"], failEmit = false) {
  const calls: [string, unknown][] = [];
  const listeners = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>();
  const bridge = {
    invoke: async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      if (name === "plugin:window|get_all_windows") return [...windows];
      if (name === "plugin:webview|create_webview_window") windows.push((args!.options as { label: string }).label);
      if (name === "plugin:window|close") windows.splice(windows.indexOf(String(args!.label)), 1);
      return null;
    },
    event: {
      emit: async (event: string, payload: unknown) => {
        calls.push(["emit", payload]);
        if (failEmit) throw "the shell is gone";
        for (const l of listeners.get(event) ?? []) l({ event, payload: JSON.parse(JSON.stringify(payload)) });
      },
      listen: async (event: string, fn: (e: { event: string; payload: unknown }) => void) => {
        listeners.set(event, [...(listeners.get(event) ?? []), fn]);
        return async () => listeners.set(event, (listeners.get(event) ?? []).filter((f) => f !== fn));
      },
    },
  };
  Object.defineProperty(window, "__QUENBY__", { value: bridge, configurable: true });
  return { calls, windows };
}

// A fresh publisher per test: its state lives for one page load.
async function load() {
  vi.resetModules();
  return import("./display");
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete (window as { __QUENBY__?: unknown }).__QUENBY__;
});

describe("display state", () => {
  it("starts empty with the given or default names and rate", async () => {
    const d = await load();
    expect(d.emptyDisplay()).toEqual({
      nameEn: "",
      nameKm: "",
      rate: 4100,
      lines: [],
      subtotalCents: 0,
      discountCents: 0,
      totalCents: 0,
      tenderedCents: null,
      changeCents: null,
      done: false,
    });
    expect(d.emptyDisplay("A", "ក", 4000)).toMatchObject({ nameEn: "A", nameKm: "ក", rate: 4000 });
    expect(d.publishedDisplay()).toEqual(d.emptyDisplay());
  });

  it.each([
    [12, null, "12:0"],
    [12, 0, "12:0"],
    [12, 3, "12:3"],
  ])("cart line key of product %s unit %s is %s", async (p, u, key) => {
    expect((await load()).cartLineKey(p, u)).toBe(key);
  });
});

describe("publishing on the desktop", () => {
  it("merges each patch and sends the whole state; done keeps the sale published before", async () => {
    const shell = fakeShell();
    const d = await load();
    const got: unknown[] = [];
    const stop = await d.onDisplay((s) => got.push(s));
    const lines = [{ name: "Paracetamol · Box", qty: 2, totalCents: 300 }];
    await d.publishDisplay({ nameEn: "Corner", lines, subtotalCents: 300, totalCents: 300 });
    await d.publishDisplay({ done: true, changeCents: 200 });
    await d.publishDisplay({});
    stop();
    await d.publishDisplay({ done: false });
    expect(got).toHaveLength(3);
    expect(got[1]).toEqual({ ...d.emptyDisplay("Corner"), lines, subtotalCents: 300, totalCents: 300, done: true, changeCents: 200 });
    expect(got[2]).toEqual(got[1]);
    expect(shell.calls.filter(([n]) => n === "emit")).toHaveLength(4);
  });

  it("swallows a failure to send and sends the whole state next time", async () => {
    fakeShell(["main"], true);
    const d = await load();
    await expect(d.publishDisplay({ totalCents: 5 })).resolves.toBeUndefined();
    expect(d.publishedDisplay().totalCents).toBe(5);
  });

  it("opens one customer window, then shows and focuses it, publishing from 900 ms on until 30 s", async () => {
    const shell = fakeShell();
    const d = await load();
    await d.openCustomerDisplay();
    await d.openCustomerDisplay();
    const names = shell.calls.map(([n]) => n).filter((n) => n !== "plugin:window|get_all_windows");
    expect(names).toEqual(["plugin:webview|create_webview_window", "plugin:window|show", "plugin:window|set_focus"]);
    expect(shell.calls.find(([n]) => n === "plugin:webview|create_webview_window")![1]).toEqual({
      options: {
        label: "customer",
        url: "index.html?display=1",
        title: "Quenby",
        width: 820,
        height: 640,
        minWidth: 480,
        minHeight: 400,
      },
    });
    expect(shell.windows).toEqual(["main", "customer"]);
    await vi.advanceTimersByTimeAsync(899);
    expect(shell.calls.some(([n]) => n === "emit")).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.calls.filter(([n]) => n === "emit")).toHaveLength(2);
    // Again for a window that subscribed late, each time the whole state; then no more.
    await vi.advanceTimersByTimeAsync(29_100);
    const emits = shell.calls.filter(([n]) => n === "emit");
    expect(emits).toHaveLength(12);
    expect(new Set(emits.map(([, a]) => JSON.stringify(a))).size).toBe(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shell.calls.filter(([n]) => n === "emit")).toHaveLength(12);
  });

  it("closes the customer window when there is one and ignores its absence", async () => {
    const shell = fakeShell(["main", "customer"]);
    const d = await load();
    await d.closeCustomerDisplay();
    await d.closeCustomerDisplay();
    expect(shell.calls.filter(([n]) => n === "plugin:window|close")).toEqual([["plugin:window|close", { label: "customer" }]]);
  });

  it("does nothing on a phone or tablet", async () => {
    const shell = fakeShell();
    const ua = vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (iPad; CPU OS 17_0)");
    const d = await load();
    await d.openCustomerDisplay();
    await vi.advanceTimersByTimeAsync(1000);
    ua.mockRestore();
    expect(shell.calls).toEqual([]);
  });
});

describe("publishing in the browser demo", () => {
  it("opens the pop-up and posts on the broadcast channel", async () => {
    const d = await load();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const got: unknown[] = [];
    const stop = await d.onDisplay((s) => got.push(s));
    await d.openCustomerDisplay();
    expect(open).toHaveBeenCalledWith("?display=1", "tillwright_display", "width=820,height=640");
    await vi.advanceTimersByTimeAsync(600);
    vi.useRealTimers();
    await vi.waitFor(() => expect(got).toEqual([d.emptyDisplay()]));
    stop();
    open.mockRestore();
  });
});
