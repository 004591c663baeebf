// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { StrictMode } from "react";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { createDesktopAdapter, type Invoke } from "../data/desktopAdapter";
import { DamagedDatabase, migrate } from "../data/migrate";
import { openDrawer } from "../ledger/cash";
import { resetNoticesFor } from "../ledger/resetNotices";
import type { VaultRecord } from "../shell/appContext";
import type { ShellEvent } from "../shell/shellBridge";
import { startedOver } from "../test/appStart";
import { addProduct, addUser } from "../test/ledgerFixtures";
import { standInDesktop } from "../test/standInBackend";
import { RecoveryNeeded } from "../data/openErrors";
import { clearBackupRun } from "./backupRuns";
import { CLOSE_REQUESTED } from "./closeFlow";
import { acceptTerms } from "./terms";
import { views } from "./views";
import { DICTIONARY } from "../i18n";
import { saidTwice, timesNothingKept } from "../test/nothingKept";
import { standInShell } from "../test/standInShell";
import { ExportCard } from "../counter/ExportCard";
import { clearOwnerConfirm } from "../security/ownerConfirm";
import { setCommandSender } from "../security/vault";

// A given start result stands in for the start; without one the real start runs.
const start = vi.hoisted(() => ({ result: null as Promise<unknown> | null }));
vi.mock("./boot", async (original) => {
  const real = await original<typeof import("./boot")>();
  return { ...real, startOnce: () => start.result ?? real.startOnce() };
});

// The reset notice is not in the view registry: here it throws when asked to.
const broken = vi.hoisted(() => ({ resetNotice: false }));
vi.mock("../security/ResetNotices", async (original) => {
  const real = await original<typeof import("../security/ResetNotices")>();
  const { createElement } = await import("react");
  return {
    ...real,
    ResetNoticeDialog: (props: Parameters<typeof real.ResetNoticeDialog>[0]) => {
      if (broken.resetNotice) throw new RangeError("Invalid time value");
      return createElement(real.ResetNoticeDialog, props);
    },
  };
});

const shipped = { ...views };
afterEach(() => {
  cleanup();
  Object.assign(views, shipped);
  broken.resetNotice = false;
  start.result = null;
  clearBackupRun();
  vi.restoreAllMocks();
  localStorage.clear();
  delete (window as { __QUENBY__?: unknown }).__QUENBY__;
  // The vault's commands keep the first shell they met: each case's own shell answers them.
  setCommandSender(null);
});

// The recovery screen asks for its list of requests, a list as the backend answers.
const quietShell: Invoke = async (cmd) => (cmd === "db_recovery_requests" ? [] : null);

/** A window shell that records the commands sent and the events listened to, and can ask to close. */
function fakeShell(answer: Invoke = quietShell) {
  const listened: string[] = [];
  const invoked: string[] = [];
  const handlers = new Map<string, (e: ShellEvent) => unknown>();
  Object.defineProperty(window, "__QUENBY__", {
    configurable: true,
    value: {
      invoke: async (cmd: string, args?: Record<string, unknown>) => {
        invoked.push(cmd);
        return answer(cmd, args);
      },
      event: {
        emit: async () => null,
        listen: async (event: string, handler: (e: ShellEvent) => unknown) => {
          listened.push(event);
          handlers.set(event, handler);
          return async () => void handlers.delete(event);
        },
      },
    },
  });
  /**
   * Asks to close as the bridge does, inside act as the page's every other event here; answers whether the
   * page held the request (or the shell would destroy the window).
   */
  const requestClose = async () => {
    let held = false;
    await act(async () => void handlers.get(CLOSE_REQUESTED)?.({ event: CLOSE_REQUESTED, payload: null, preventDefault: () => void (held = true) }));
    return held;
  };
  return { listened, invoked, requestClose };
}

describe("the root before the application", () => {
  it.each<[string, () => Promise<unknown>, RegExp | null]>([
    [
      "a failed start shows the failure page with the message",
      () => Promise.reject(new Error("database disk image is malformed")),
      /could not be opened safely.*Details: database disk image is malformed/,
    ],
    [
      "a page that fails its check names the damage and the backups folder",
      () => Promise.reject(new DamagedDatabase("SQL logic error", true, "/home/sophea/.local/share/com.brackmoor.quenby/backups")),
      /Details: The database file is damaged \(SQL logic error\)\. The backups in \/home\/sophea\/\.local\/share\/com\.brackmoor\.quenby\/backups can be restored by hand/,
    ],
    [
      "a migration on a full disk says so in words, the engine's after",
      () => Promise.reject(new Error("migration 9 (Audit log hash chain, close-of-day seal) failed: database or disk is full")),
      /Your data has not been changed\. Details: The disk is full: free some space, then open Quenby again\. \(migration 9 \(.*\) failed: database or disk is full\)$/,
    ],
    [
      "the same in Khmer for a Khmer reader",
      () => {
        localStorage.setItem("qnb_lang", "km");
        return Promise.reject(new Error("migration 9 (Audit log hash chain, close-of-day seal) failed: database or disk is full"));
      },
      new RegExp(`^${DICTIONARY.km.start_failed}${DICTIONARY.km.start_disk_full} \\(migration 9`),
    ],
    ["a needed recovery key shows the recovery screen instead", () => Promise.reject(new RecoveryNeeded("no-key", "")), null],
  ])("%s, and installs no close handler", async (_name, result, text) => {
    const { listened } = fakeShell();
    start.result = result();
    start.result.catch(() => undefined);
    const { AppRoot } = await import("./AppRoot");
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    expect(screen.getByText("Quenby…")).toBeTruthy();
    await waitFor(() => expect(screen.queryByText("Quenby…")).toBeNull());
    if (text) {
      const said = document.querySelector(".danger-note")!.textContent!;
      expect(said).toMatch(text);
      // The page says once that the data was not changed, the disk's trouble included.
      expect(timesNothingKept(said, localStorage.getItem("qnb_lang") === "km" ? "km" : "en")).toBe(1);
    }
    else expect(document.querySelector(".boot-fail")).toBeNull();
    expect(listened).toEqual([]);
  });
});

describe("the start's progress", () => {
  it("shows the read-index build on the start screen", async () => {
    fakeShell();
    start.result = new Promise(() => undefined);
    const { bootStep } = await import("./boot");
    const { AppRoot } = await import("./AppRoot");
    render(<AppRoot />);
    act(() => bootStep.set({ step: "indexes", made: 2, total: 9 }));
    expect(screen.getByRole("status").textContent).toBe("Preparing the database for faster reports: 3 of 9");
    act(() => bootStep.set(null));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("says the database is being checked, in the screen's language, with its share once it is told", async () => {
    fakeShell();
    localStorage.setItem("qnb_lang", "km");
    start.result = new Promise(() => undefined);
    const { bootStep } = await import("./boot");
    const { AppRoot } = await import("./AppRoot");
    render(<AppRoot />);
    act(() => bootStep.set({ step: "check", share: null }));
    expect(screen.getByRole("status").textContent).toBe(DICTIONARY.km.db_checking);
    expect(screen.queryByRole("progressbar")).toBeNull();
    act(() => bootStep.set({ step: "check", share: 0.427 }));
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBe("42");
    expect((bar.firstElementChild as HTMLElement).style.width).toBe("42%");
    expect(document.querySelector(".boot-share")!.textContent).toBe("42%");
    act(() => bootStep.set(null));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("shows the sign-in while the day's backup is still being written, with its line", async () => {
    let release!: () => void;
    const backend = standInDesktop({}, { backupGate: new Promise<void>((r) => (release = r)) });
    // The shop as the last start left it: a cashier, the terms accepted.
    const earlier = await createDesktopAdapter(backend.invoke);
    await migrate(earlier);
    await addUser(earlier, { name: "Dara", role: "cashier", pin: "2958" });
    await acceptTerms(earlier);
    fakeShell(backend.invoke);
    const { AppRoot } = await import("./AppRoot");
    render(<AppRoot />);
    await screen.findByText("Dara");
    const line = () => document.querySelector(".backup-line")?.textContent;
    expect(line()).toBe("Backing up…");
    expect(backend.backups).toEqual([]);
    act(() => release());
    await waitFor(() => expect(line()).toBe("Backup created"));
    expect(backend.backups).toEqual([expect.stringMatching(/^quenby-backup-\d{4}-\d{2}-\d{2}-\d{4}\.db$/)]);
  });
});

describe("what the install does, as the root reads it for the terms and the about card", () => {
  // Each paragraph of the terms, and the about card, by the words only its own fact allows.
  const SEALED = "Only Quenby support can open it";
  const SHEET_ONLY = "the owner's printed recovery sheet is the only second key";
  const LOOKS = "Once a day Quenby looks for a new version";
  const NO_LOOK = "Quenby on this computer does not look for new versions.";

  it.each([
    [true, true],
    [true, false],
    [false, true],
    [false, false],
  ])("support keys %s, updater configured %s", async (supportKeys, updater) => {
    // The shop as the last start left it, the terms not yet accepted; a sheet kept, so no gate comes between.
    const backend = standInDesktop({ supportBuild: supportKeys, recoverySaved: true });
    const earlier = await createDesktopAdapter(backend.invoke);
    await migrate(earlier);
    await addUser(earlier, { name: "Sophea", role: "owner" });
    const shell = fakeShell(async (cmd, args) => {
      if (cmd === "plugin:updater|configured") return updater;
      if (cmd === "plugin:app|version") return "2.1.5";
      return backend.invoke(cmd, args);
    });
    // The desktop's start as it runs, not the one an earlier case of this file already made.
    const { startUp } = await import("./boot");
    start.result = startUp(true, new URLSearchParams());
    const { AppRoot } = await import("./AppRoot");
    render(<AppRoot />);
    const terms = await screen.findByTestId("terms-scroll", {}, { timeout: 10_000 });
    const said = terms.textContent!;
    expect([said.includes(SEALED), said.includes(SHEET_ONLY)], "the sealed copy's paragraph").toEqual([supportKeys, !supportKeys]);
    expect([said.includes(LOOKS), said.includes(NO_LOOK)], "the updates' paragraph").toEqual([updater, !updater]);

    fireEvent.click(screen.getByLabelText("I have read and agree to these terms."));
    fireEvent.click(screen.getByRole("button", { name: "Agree and continue" }));
    fireEvent.click(await screen.findByRole("button", { name: /Sophea/ }));
    const menu = await screen.findByRole("navigation", { name: "Main" }, { timeout: 10_000 });
    fireEvent.click(within(menu).getByRole("button", { name: "Settings" }));
    const about = (await screen.findByText("2.1.5")).closest(".about-card") as HTMLElement;
    expect(!!within(about).queryByRole("button", { name: "Check for updates" }), "the about card's look").toBe(updater);
    expect(!!within(about).queryByText(DICTIONARY.en.update_off_note), "the about card's note of no look").toBe(!updater);
    expect(shell.invoked).not.toContain("plugin:window|destroy");
  });
});

describe("closing the note of a root dialog that throws", () => {
  const Throws = () => {
    throw new RangeError("Invalid time value");
  };
  const OWNER = 1;
  const note = () => screen.queryAllByRole("dialog").find((d) => d.textContent?.includes("This window could not be shown"));
  const unsavedKey: VaultRecord = {
    encrypted: true,
    recoverySaved: false,
    escrowed: false,
    escrowFull: false,
    keyId: "ABCD-EFGH",
    supportBuild: false,
  };

  interface Case {
    vault?: VaultRecord;
    drawerOpen?: boolean;
    resetBySupport?: boolean;
    breaks: () => void;
    closeRequest?: boolean;
    after: (db: DbAdapter, shell: ReturnType<typeof fakeShell>) => Promise<unknown>;
  }

  it.each<[string, Case]>([
    [
      "the recovery-key gate: it stays away, the banner stays",
      {
        vault: unsavedKey,
        drawerOpen: true,
        breaks: () => (views.RecoverySheetDialog = Throws),
        after: async () => expect(screen.getByText(/^Save the recovery key/)).toBeTruthy(),
      },
    ],
    [
      "the reset notice: it stays unread for the next sign-in",
      {
        drawerOpen: true,
        resetBySupport: true,
        breaks: () => (broken.resetNotice = true),
        after: async (db) => expect(await resetNoticesFor(db, OWNER)).toHaveLength(1),
      },
    ],
    [
      "the drawer prompt at sign-in: no drawer is opened",
      {
        breaks: () => (views.DrawerDialog = Throws),
        after: async (db) => expect(await db.all("SELECT id FROM cash_sessions")).toEqual([]),
      },
    ],
    [
      "the closing drawer prompt: the window closes",
      {
        drawerOpen: true,
        closeRequest: true,
        breaks: () => (views.DrawerDialog = Throws),
        after: (_db, shell) => waitFor(() => expect(shell.invoked).toContain("plugin:window|destroy")),
      },
    ],
  ])("%s", async (_name, c) => {
    const db = await createBrowserAdapter();
    await migrate(db);
    expect(await addUser(db, { name: "Sophea", role: "owner" })).toBe(OWNER);
    if (c.drawerOpen) await openDrawer(db, { openingCents: 0, userId: OWNER });
    if (c.resetBySupport)
      await db.run("INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES(?,?,?,?,?,?)", [
        "2026-03-01T02:00:00.000Z",
        null,
        "RESET_PIN",
        "users",
        OWNER,
        "",
      ]);
    // The views behind the dialogs are not what is tested here.
    views.DashboardView = () => null;
    views.RegisterView = () => null;
    c.breaks();
    // React and the boundary both report the fault on the console.
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const shell = fakeShell();
    start.result = Promise.resolve({
      db,
      vault: c.vault ?? null,
      rate: 4100,
      nameEn: "My Pharmacy",
      nameKm: "ឱសថស្ថាន",
      setupNeeded: false,
      termsNeeded: false,
    });
    const { AppRoot } = await import("./AppRoot");
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    fireEvent.click(await screen.findByRole("button", { name: /Sophea/ }));
    if (c.closeRequest) {
      await screen.findByRole("navigation", { name: "Main" });
      await shell.requestClose();
    }
    await waitFor(() => expect(note()).toBeTruthy());
    await act(async () => void fireEvent.click(within(note()!).getAllByRole("button", { name: "Close" }).at(-1)!));
    expect(note()).toBeUndefined();
    await c.after(db, shell);
    await db.close();
  });
});

describe("closing the window while an export runs, with the close's own steps", () => {
  const OWNER = 1;
  const DISK_FULL = "writing /data/exports/quenby-products.csv.part: No space left on device";

  /** The root signed in on a dashboard that is the export card, the products' export held at its first piece. */
  async function exporting(lang: "en" | "km", o: { drawerOpen?: boolean } = {}) {
    clearOwnerConfirm();
    localStorage.setItem("qnb_lang", lang);
    const db = await createBrowserAdapter();
    await migrate(db);
    expect(await addUser(db, { name: "Sophea", role: "owner" })).toBe(OWNER);
    await addProduct(db, { name: "Amoxicillin" });
    if (o.drawerOpen) await openDrawer(db, { openingCents: 0, userId: OWNER });
    let reached!: () => void;
    const atPiece = new Promise<void>((r) => (reached = r));
    let fail!: (text: string) => void;
    const until = new Promise<void>((_, r) => (fail = r));
    until.catch(() => undefined);
    let release!: () => void;
    const files = standInShell(db, { holdWrite: { at: 2, reached, until: Promise.race([until, new Promise<void>((r) => (release = r))]) } });
    const shell = fakeShell(async (cmd, args) => (cmd.startsWith("plugin:fs|") || cmd.startsWith("plugin:path|") || cmd === "plugin:resources|close" ? files.invoke(cmd, args) : quietShell(cmd, args)));
    views.DashboardView = () => <ExportCard />;
    start.result = Promise.resolve({ db, vault: null, rate: 4100, nameEn: "My Pharmacy", nameKm: "ឱសថស្ថាន", setupNeeded: false, termsNeeded: false });
    const { AppRoot } = await import("./AppRoot");
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    const d = DICTIONARY[lang];
    fireEvent.click(await screen.findByRole("button", { name: /Sophea/ }));
    await screen.findByRole("navigation", { name: "Main" }, { timeout: 10_000 });
    // Found before the act: a wait inside act's scope lets the page draw outside it, and React says so.
    const exportProducts = await screen.findByRole("button", { name: d.exp_products });
    await act(async () => void fireEvent.click(exportProducts));
    const approve = await screen.findByRole("button", { name: d.approve });
    await waitFor(() => expect((approve as HTMLButtonElement).disabled).toBe(false));
    await act(async () => void fireEvent.click(approve));
    await act(() => atPiece);
    return { db, d, shell, files, fail: (text: string) => act(async () => fail(text)), release: () => act(async () => release()) };
  }

  const question = (d: (typeof DICTIONARY)["en"]) =>
    screen.queryAllByRole("dialog").find((q) => q.querySelector("h2")?.textContent === d.exports_closing_title);
  const toasts = () => [...document.querySelectorAll(".toasts, .toast-stays")];

  it.each([
    ["en", false],
    ["km", false],
    ["en", true],
  ] as const)("in %s (Wait pressed: %s), a full disk is said once, in the question, which a further request brings forward", async (lang, wait) => {
    const { d, shell, fail } = await exporting(lang);
    expect(await shell.requestClose()).toBe(true);
    await waitFor(() => expect(question(d)).toBeTruthy());
    if (wait) await act(async () => void fireEvent.click(within(question(d)!).getByRole("button", { name: d.exports_wait })));
    await fail(DISK_FULL);
    await waitFor(() => expect(question(d)?.querySelector(".modal-foot")?.textContent, "the question, asked again after the failure").toContain(d.exports_close_now));
    // Settled: the export's own ending has run its course (its toast, had it one).
    await act(() => new Promise((r) => setTimeout(r, 50)));
    const asked = question(d)!;
    // The export named with why it stopped; the note says what the close did.
    expect(asked.querySelector(".rep-export-failed")?.textContent).toBe(`${d.exp_products} · ${d.export_failed.replace("{d}", d.disk_full)}`);
    expect(asked.querySelector(".export-close-note")?.textContent).toBe(d.exports_not_closed);
    expect(saidTwice([asked, ...toasts()], lang)).toEqual([]);
    expect(toasts().map((t) => t.textContent).join("")).toBe("");
    expect(shell.invoked).not.toContain("plugin:window|destroy");

    expect(await shell.requestClose()).toBe(true);
    await waitFor(() => expect(shell.invoked).toContain("plugin:window|set_focus"));
    expect(question(d)).toBe(asked);
    expect(shell.invoked).not.toContain("plugin:window|destroy");
    await act(async () => void fireEvent.click(within(asked).getByRole("button", { name: d.exports_close_now })));
    await waitFor(() => expect(shell.invoked).toContain("plugin:window|destroy"));
  });

  it.each([
    ["saved", /^\/data\/exports\/quenby-products-.*\.csv$/],
    ["failed", /^The disk is full: nothing was saved\./],
  ] as const)("after Don't close, an export that then ends %s tells its ending once, in a toast", async (ending, told) => {
    const { d, shell, fail, release } = await exporting("en");
    expect(await shell.requestClose()).toBe(true);
    await waitFor(() => expect(question(d)).toBeTruthy());
    await act(async () => void fireEvent.click(within(question(d)!).getByRole("button", { name: d.exports_stay })));
    await waitFor(() => expect(question(d), "the question, gone on Don't close").toBeUndefined());
    if (ending === "saved") await release();
    else await fail(DISK_FULL);
    const passing = () => [...document.querySelectorAll(".toasts .toast")].map((t) => t.textContent);
    await waitFor(() => expect(passing(), "the export's ending, told by the card once the question had gone").toEqual([expect.stringMatching(told)]));
    // Settled: nothing tells it again.
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(passing()).toEqual([expect.stringMatching(told)]);
    expect(shell.invoked).not.toContain("plugin:window|destroy");
  });

  it("a request while the drawer's offer is up brings it forward; once the lock hides it, the close skips it as Skip does, then asks about the export", async () => {
    const { db, d, shell, files, release } = await exporting("en", { drawerOpen: true });
    // Given a PIN since the sign-in, the owner is locked once the window is hidden.
    await db.run("UPDATE users SET pin_hash = 'set' WHERE id = ?", [OWNER]);
    expect(await shell.requestClose()).toBe(true);
    const offer = await screen.findByRole("heading", { name: d.close_drawer });
    expect(await shell.requestClose()).toBe(true);
    await waitFor(() => expect(shell.invoked).toContain("plugin:window|set_focus"));
    expect(offer.isConnected).toBe(true);
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
    try {
      await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
      await waitFor(() => expect(offer.isConnected).toBe(false));
      expect(await shell.requestClose()).toBe(true);
      await waitFor(() => expect(question(d)).toBeTruthy());
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
    expect(await shell.requestClose()).toBe(true);
    // The export saved while asked: the close goes on by itself.
    await release();
    await waitFor(() => expect(shell.invoked).toContain("plugin:window|destroy"));
    expect([...files.files.keys()]).toEqual([expect.stringMatching(/^\/data\/exports\/quenby-products-.*\.csv$/)]);
  });
});
