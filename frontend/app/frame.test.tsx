// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { DbAdapter } from "../data/adapter";
import { landReads, renderWithApp, settleScreen } from "../test/appHarness";
import { AppShell } from "./AppShell";
import { defaultNavOrder, readNavOrder } from "./nav";
import { TermsScreen } from "./TermsScreen";
import { termsAccepted } from "./terms";

afterEach(async () => {
  await settleScreen();
  cleanup();
});

async function freshDb(): Promise<DbAdapter> {
  const db = await createBrowserAdapter();
  await migrate(db);
  return db;
}

describe("readNavOrder", () => {
  it.each<[string, unknown, string[]]>([
    ["keeps known keys once, then appends the rest", ["help", "help", "x", 3, "pos"], ["help", "pos", ...defaultNavOrder.filter((k) => k !== "help" && k !== "pos")]],
    ["a text is not an order", "help", [...defaultNavOrder]],
    ["nothing gives the default", undefined, [...defaultNavOrder]],
  ])("%s", (_name, value, expected) => {
    expect(readNavOrder(value)).toEqual(expected);
  });
});

/** The frame, once it has read its stored order. */
async function frame(db: DbAdapter, role: "owner" | "pharmacist" | "cashier", alertCount = 0, lang: "en" | "km" = "en") {
  const setView = vi.fn();
  const onLogout = vi.fn();
  renderWithApp(
    <AppShell view="pos" setView={setView} alertCount={alertCount} onLogout={onLogout}>
      <p>content</p>
    </AppShell>,
    { db, user: { id: 1, name: "Sophea", role, pin_hash: null, active: 1 }, lang },
  );
  await landReads();
  const labels = (nav: HTMLElement) => within(nav).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent);
  return { setView, onLogout, labels };
}

describe("the frame", () => {
  it("shows a cashier two entries in the stored order, and a sheet with no view list", async () => {
    const db = await freshDb();
    await db.run("INSERT INTO settings(key, value) VALUES('nav_order', ?)", [JSON.stringify(["help", "pos"])]);
    const f = await frame(db, "cashier");
    const main = screen.getByRole("navigation", { name: "Main" });
    await waitFor(() => expect(f.labels(main)).toEqual(["Help", "Register"]));
    const tabs = screen.getByRole("navigation", { name: "Main (phone)" });
    expect(within(tabs).getAllByRole("button").map((b) => b.textContent)).toEqual(["Help", "Register", "More"]);
    fireEvent.click(within(tabs).getByText("More"));
    const sheet = screen.getByRole("dialog", { name: "More" });
    expect(within(sheet).queryByRole("navigation")).toBeNull();
    expect(sheet.textContent).toContain("$1 = 4,100៛");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("writes the rate's riel the way a Khmer screen writes riel", async () => {
    await frame(await freshDb(), "owner", 0, "km");
    expect(document.querySelector(".sidebar .rate-note")!.textContent).toBe("$1 = 4.100៛");
  });

  it("puts a pharmacist's later views in the sheet, the badge on More, and goes through setView", async () => {
    const db = await freshDb();
    const f = await frame(db, "pharmacist", 3);
    const tabs = screen.getByRole("navigation", { name: "Main (phone)" });
    expect(within(tabs).getAllByRole("button").map((b) => b.querySelector(".lbl")?.textContent)).toEqual([
      "Register",
      "Inventory",
      "Purchasing",
      "Products",
      "More",
    ]);
    expect(within(tabs).getByText("More").parentElement!.querySelector(".bdg")!.textContent).toBe("3");
    fireEvent.click(within(tabs).getByText("More"));
    const more = screen.getByRole("navigation", { name: "More views" });
    expect(within(more).getAllByRole("button").map((b) => b.textContent)).toEqual(["Alerts3", "Barcodes", "Suppliers", "Help"]);
    fireEvent.click(within(more).getByText("Barcodes"));
    expect(f.setView).toHaveBeenCalledWith("barcodes");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("navigation", { name: "Main" }).querySelector('[aria-current="page"]')!.getAttribute("aria-label")).toBe("Register");
  });

  it("shows no badge for a count of 0 and signs out from the sidebar", async () => {
    const db = await freshDb();
    const f = await frame(db, "owner", 0);
    expect(document.querySelector(".bdg")).toBeNull();
    fireEvent.click(screen.getByTitle("Sign out"));
    expect(f.onLogout).toHaveBeenCalledTimes(1);
  });
});

describe("the terms screen", () => {
  const WITH_KEYS = { sealedCopy: true, updates: true };
  const WITHOUT_KEYS = { sealedCopy: false, updates: false };
  // What the two paragraphs promise, in each language: a sealed copy support opens, and a daily look for updates.
  const PROMISES = {
    en: [/sealed recovery copy/, /Only Quenby support can open it/, /Once a day Quenby looks for a new version/],
    km: [/ច្បាប់ចម្លងសង្គ្រោះដែលបិទត្រា/, /ម្តងក្នុងមួយថ្ងៃ/],
  };
  const TRUE_WITHOUT = {
    en: [/the owner's printed recovery sheet is the only second key/, /does not look for new versions/],
    km: [/សន្លឹកសោសង្គ្រោះដែលម្ចាស់បានបោះពុម្ព គឺជាសោទីពីរតែមួយគត់/, /មិនស្វែងរកកំណែថ្មីទេ/],
  };

  it.each([
    ["en", WITH_KEYS],
    ["en", WITHOUT_KEYS],
    ["km", WITH_KEYS],
    ["km", WITHOUT_KEYS],
  ] as const)("in %s, install %j, promises only what the install does", async (lang, install) => {
    const db = await freshDb();
    render(<TermsScreen db={db} lang={lang} setLang={() => undefined} onAccepted={() => undefined} install={install} />);
    const text = screen.getByTestId("terms-scroll").textContent ?? "";
    const withKeys = install.sealedCopy;
    for (const promise of PROMISES[lang]) expect(promise.test(text)).toBe(withKeys);
    for (const truth of TRUE_WITHOUT[lang]) expect(truth.test(text)).toBe(!withKeys);
  });

  it.each([
    [{ sealedCopy: true, updates: false }, ["sealed recovery copy"], ["Once a day"]],
    [{ sealedCopy: false, updates: true }, ["Once a day"], ["sealed recovery copy"]],
  ])("each paragraph follows its own fact: %j", async (install, shown, absent) => {
    const db = await freshDb();
    render(<TermsScreen db={db} lang="en" setLang={() => undefined} onAccepted={() => undefined} install={install} />);
    const text = screen.getByTestId("terms-scroll").textContent ?? "";
    for (const s of shown) expect(text).toContain(s);
    for (const s of absent) expect(text).not.toContain(s);
  });

  it("writes the acceptance once on a double press, and only when ticked", async () => {
    const db = await freshDb();
    const onAccepted = vi.fn();
    const runs = vi.spyOn(db, "run");
    render(<TermsScreen db={db} lang="en" setLang={() => undefined} onAccepted={onAccepted} install={WITH_KEYS} />);
    const go = screen.getByRole("button", { name: "Agree and continue" });
    expect(go).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByLabelText("I have read and agree to these terms."));
    await act(async () => {
      fireEvent.click(go);
      fireEvent.click(go);
    });
    await waitFor(() => expect(onAccepted).toHaveBeenCalledTimes(1));
    expect(runs.mock.calls.filter(([sql, params]) => sql.startsWith("INSERT INTO settings") && params?.[0] === "terms_accepted")).toHaveLength(1);
    const stored = JSON.parse((await db.get<{ value: string }>("SELECT value FROM settings WHERE key='terms_accepted'"))!.value);
    expect(Object.keys(stored)).toEqual(["v", "at"]);
    expect(stored.v).toBe(4);
    expect(stored.at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(await termsAccepted(db)).toBe(true);
  });

  it.each([
    ['{"v":5}', true],
    ['{"v":3}', false],
    ["{}", false],
    ["not json", false],
  ])("stored %s counts as accepted: %s", async (value, accepted) => {
    const db = await freshDb();
    await db.run("INSERT INTO settings(key, value) VALUES('terms_accepted', ?)", [value]);
    expect(await termsAccepted(db)).toBe(accepted);
  });

  it("shows every text in Khmer, the switch keeping its labels", async () => {
    const db = await freshDb();
    render(<TermsScreen db={db} lang="km" setLang={() => undefined} onAccepted={() => undefined} install={WITH_KEYS} />);
    const scroll = screen.getByTestId("terms-scroll");
    expect(scroll.textContent).not.toMatch(/\b(the|and|your)\b/);
    expect(scroll.querySelectorAll("h3")[1].textContent).toBe("3. ទិន្នន័យជារបស់អ្នក");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("លក្ខខណ្ឌប្រើប្រាស់");
    expect(screen.getByRole("group", { name: "Language" }).textContent).toBe("ENខ្មែរ");
  });
});
