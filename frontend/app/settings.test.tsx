// @vitest-environment jsdom
// The settings view and its general cards over an in-memory database, under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { renderWithApp } from "../test/appHarness";
import { recording } from "../test/db";
import { addUser, auditRows } from "../test/ledgerFixtures";
import { AboutCard, progressFraction } from "./AboutCard";
import { BackupsCard } from "./BackupsCard";
import { defaultNavOrder } from "./nav";
import { MenuOrderCard } from "./MenuOrderCard";
import { parseRateText, PharmacyCard } from "./PharmacyCard";
import { SettingsView } from "./SettingsView";
import { makeOffer } from "./updates";
import { translate } from "../i18n";

let db: DbAdapter;
let owner: UserRow;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner", pin: "470261" });
  owner = { id, name: "Sophea", role: "owner", pin_hash: "x", active: 1 };
});

afterEach(async () => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  await db.close();
});

const type = (el: Element, value: string) => act(() => void fireEvent.change(el, { target: { value } }));
const toasts = () => Array.from(document.querySelectorAll(".toast"), (t) => t.textContent);
const setting = async (key: string) => (await db.get<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]))?.value;

it("shows only the no-access line to anybody but an owner", () => {
  renderWithApp(<SettingsView />, { db, user: { ...owner, role: "pharmacist" } });
  expect(screen.getByText("This account cannot open this section.")).toBeTruthy();
  expect(document.querySelector(".card")).toBeNull();
});

describe("pharmacy card", () => {
  it.each([
    ["4,100", 4100],
    [" 4 100 ", 4100],
    ["3000", 3000],
    ["6,000", 6000],
    ["2,999", null],
    ["6,001", null],
    ["4100.5", null],
    ["4.100", 4100],
    ["abc", null],
    ["", null],
  ])("rate %j reads %s", (text, rate) => {
    expect(parseRateText(text)).toBe(rate);
  });

  it("flags both empty names and a bad rate at once, says rate_bad and writes nothing", async () => {
    const { db: spy, sent } = recording(db);
    renderWithApp(<PharmacyCard />, { db: spy, user: owner });
    await type(screen.getByLabelText("Pharmacy name"), " ");
    await type(screen.getByLabelText("Khmer name (receipt)"), "");
    await type(screen.getByLabelText("Exchange rate (KHR per USD)"), "2,999");
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(document.querySelectorAll(".field.bad")).toHaveLength(3));
    expect(toasts()).toEqual(["Type how many riel make $1, for example 4,100 (between 3,000 and 6,000)."]);
    expect(sent).toEqual([]);
    await type(screen.getByLabelText("Exchange rate (KHR per USD)"), "4100");
    expect(document.querySelectorAll(".field.bad")).toHaveLength(2);
  });

  it("saves four statements in order, the audit row naming the rate although only a name changed", async () => {
    const sent: string[] = [];
    const spy: DbAdapter = { ...db, run: (sql, params) => (sent.push(`${sql.split("(")[0]} ${params?.[0]}`), db.run(sql, params)) };
    renderWithApp(<PharmacyCard />, { db: spy, user: owner, rate: 4100 });
    expect((screen.getByLabelText("Exchange rate (KHR per USD)") as HTMLInputElement).value).toBe("4,100");
    await type(screen.getByLabelText("Pharmacy name"), "  Sok Pharmacy ");
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(toasts()).toContain("Saved"));
    expect(sent.map((s) => s.replace(/\d{4}-\S+/, "now"))).toEqual([
      "INSERT INTO settings pharmacy_name_en",
      "INSERT INTO settings pharmacy_name_km",
      "INSERT INTO settings khr_rate",
      "INSERT INTO audit_log now",
    ]);
    expect(await setting("pharmacy_name_en")).toBe("Sok Pharmacy");
    expect(await setting("khr_rate")).toBe("4100");
    expect((await auditRows(db)).at(-1)).toMatchObject({ action: "EDIT_SETTINGS", detail: "rate 4100", user_id: owner.id });
  });

  it("writes the rate grouped the Khmer way on a Khmer screen, before and after a save", async () => {
    renderWithApp(<PharmacyCard />, { db, user: owner, rate: 4100, lang: "km" });
    const rate = screen.getByLabelText(translate("km", "exchange_rate")) as HTMLInputElement;
    expect(rate.value).toBe("4.100");
    await type(rate, "4,250");
    fireEvent.click(screen.getByText(translate("km", "save")));
    await waitFor(() => expect(toasts()).toContain(translate("km", "saved")));
    expect(rate.value).toBe("4.250");
    expect(await setting("khr_rate")).toBe("4250");
  });
});

it("a failed backup download warns with its reason and never says it was made", async () => {
  const failing: DbAdapter = {
    ...db,
    exportBytes: () => {
      throw new Error("out of memory");
    },
  };
  renderWithApp(<BackupsCard />, { db: failing, user: owner });
  fireEvent.click(screen.getByText("Download backup file"));
  await waitFor(() => expect(toasts()).toEqual(["That could not be done. Details for support: out of memory"]));
  expect(document.querySelector(".toast.warn")).toBeTruthy();
});

describe("menu-order card", () => {
  const rows = () => Array.from(document.querySelectorAll<HTMLElement>(".nav-sort-row"), (r) => r.dataset.view);

  it("reads a messy stored order, moves a row and saves all eleven", async () => {
    await db.run("INSERT INTO settings(key, value) VALUES('nav_order', ?)", [JSON.stringify(["help", "pos", "nope", "pos"])]);
    renderWithApp(<MenuOrderCard />, { db, user: owner });
    const rest = defaultNavOrder.filter((k) => k !== "help" && k !== "pos");
    await waitFor(() => expect(rows()).toEqual(["help", "pos", ...rest]));
    const save = screen.getByText("Save") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    const last = document.querySelectorAll(".nav-sort-row")[10];
    expect((last.querySelector("[aria-label=down]") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(last.querySelector("[aria-label=up]")!);
    expect(rows().slice(-2)).toEqual([rest.at(-1), rest.at(-2)]);
    fireEvent.click(save);
    await waitFor(async () => expect(JSON.parse((await setting("nav_order")) ?? "[]")).toEqual(rows()));
    expect(rows()).toHaveLength(11);
  });

  it("dragging the last row onto the first puts it on top with its up button disabled", async () => {
    renderWithApp(<MenuOrderCard />, { db, user: owner });
    await waitFor(() => expect(rows()).toEqual([...defaultNavOrder]));
    const all = () => document.querySelectorAll(".nav-sort-row");
    const dataTransfer = { setData: vi.fn(), setDragImage: vi.fn(), effectAllowed: "", dropEffect: "" };
    fireEvent.dragStart(all()[10], { dataTransfer });
    fireEvent.dragEnter(all()[0], { dataTransfer });
    fireEvent.drop(all()[0], { dataTransfer });
    expect(rows()[0]).toBe("help");
    expect((all()[0].querySelector("[aria-label=up]") as HTMLButtonElement).disabled).toBe(true);
    expect(dataTransfer.setData).toHaveBeenCalledWith("text/plain", "help");
  });

  it("reset does not save; a failed save warns and is dirty again", async () => {
    await db.run("INSERT INTO settings(key, value) VALUES('nav_order', '[\"help\"]')");
    const { db: failing } = recording(db, (sql, params) =>
      sql.startsWith("INSERT INTO settings") && params?.[0] === "nav_order" ? new Error("disk full") : undefined,
    );
    renderWithApp(<MenuOrderCard />, { db: failing, user: owner });
    await waitFor(() => expect(rows()[0]).toBe("help"));
    fireEvent.click(screen.getByText("Reset to default"));
    expect(rows()).toEqual([...defaultNavOrder]);
    expect(await setting("nav_order")).toBe('["help"]');
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(toasts()).toEqual(["Saved", "That could not be done. Details for support: disk full"]));
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("about card", () => {
  it.each([
    [{ got: 5, total: 10, done: true }, 0.94],
    [{ got: 0, total: 0, done: false }, 0.05],
    [{ got: 500, total: 1000, done: false }, 0.9 * 0.5 ** 1.6],
    [{ got: 2000, total: 1000, done: false }, 0.9],
  ])("progress %j fills %f", (p, f) => {
    expect(progressFraction(p)).toBeCloseTo(f, 10);
  });

  function desktop(updates = true) {
    const check = vi.fn(async () => null);
    const answers: Record<string, unknown> = { "plugin:app|version": "2.1.5", "plugin:updater|configured": updates };
    const invoke = vi.fn(async (name: string) => answers[name] ?? null);
    vi.stubGlobal("__QUENBY__", { invoke, event: { listen: vi.fn(), emit: vi.fn() }, updater: { check } });
    return { check, invoke };
  }

  it("in the demo shows the version demo, the latest-version badge and no test-builds box", async () => {
    renderWithApp(<AboutCard />, { db, user: owner });
    await screen.findByText("demo");
    fireEvent.click(screen.getByText("Check for updates"));
    await screen.findByText("You have the latest version.");
    expect(screen.queryByText("Get test builds on this computer")).toBeNull();
  });

  it.each(["en", "km"] as const)("where this installation looks for no updates, promises no look (%s)", async (lang) => {
    desktop(false);
    renderWithApp(<AboutCard />, { db, user: owner, lang });
    await screen.findByText(translate(lang, "update_off_note"));
    expect(screen.queryByText(translate(lang, "check_updates"))).toBeNull();
    expect(screen.queryByText(translate(lang, "update_note"))).toBeNull();
    expect(screen.queryByText(translate(lang, "test_builds_opt"))).toBeNull();
  });

  it("an install whose backup fails shows the backup's words without the manual hint; the download's with it", async () => {
    desktop();
    let failDownload = false;
    const update = {
      version: "2.2.0",
      download: vi.fn(async () => {
        if (failDownload) throw new Error("connection reset");
      }),
      install: vi.fn(async () => {}),
    };
    const offer = makeOffer(update, async () => {});
    // The browser adapter has no backup: the backup step fails by itself.
    const { AppHarness } = await import("../test/appHarness");
    const { useApp } = await import("../shell/appContext");
    const { render } = await import("@testing-library/react");
    function Offered() {
      const { setUpdateAvailable, updateAvailable } = useApp();
      return updateAvailable ? <AboutCard /> : <button onClick={() => setUpdateAvailable(offer)}>offer</button>;
    }
    render(
      <AppHarness options={{ db, user: owner }}>
        <Offered />
      </AppHarness>,
    );
    fireEvent.click(screen.getByText("offer"));
    fireEvent.click(await screen.findByText(/Version 2.2.0 is ready/));
    const line = await screen.findByRole("alert");
    expect(line.textContent).toBe(
      "The backup failed, so the update was not installed: backups to the backups folder need the desktop app",
    );
    expect(update.install).not.toHaveBeenCalled();

    failDownload = true;
    db.backup = async () => {};
    fireEvent.click(screen.getByText(/Version 2.2.0 is ready/));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toMatch(/^The backup worked, .*: connection reset If this happens again/));
    const actions = (await auditRows(db)).map((r) => r.action).filter((a) => a.startsWith("UPDATE"));
    expect(actions).toEqual(["UPDATE_FAILED", "UPDATE_INSTALL", "UPDATE_FAILED"]);
  });

  it("test builds: ticking asks first, then writes beta; unticking writes stable and says so", async () => {
    desktop();
    renderWithApp(<AboutCard />, { db, user: owner });
    const box = (await screen.findByLabelText("Get test builds on this computer")) as HTMLInputElement;
    fireEvent.click(box);
    fireEvent.click(await screen.findByText("No, keep normal updates"));
    expect(await setting("update_channel")).toBeUndefined();
    fireEvent.click(box);
    fireEvent.click(await screen.findByText("Yes, send me test builds"));
    await waitFor(() => expect(box.checked).toBe(true));
    expect(await setting("update_channel")).toBe("beta");
    screen.getByText("This computer gets test builds. They may have faults.");
    fireEvent.click(box);
    await waitFor(() => expect(box.checked).toBe(false));
    expect(await setting("update_channel")).toBe("stable");
    expect(toasts()).toContain(
      "Normal updates only from now on. This computer keeps the version it has until a normal release replaces it.",
    );
    const rows = (await auditRows(db)).filter((r) => r.action === "SET_UPDATE_CHANNEL").map((r) => r.detail);
    expect(rows).toEqual(["beta", "stable"]);
  });
});
