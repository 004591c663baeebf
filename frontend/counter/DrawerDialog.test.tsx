// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { closeDrawer, openDrawer } from "../ledger/cash";
import { openDrawerSession } from "../ledger/drawer";
import type { UserRow } from "../ledger/pins";
import { addUser, drawerSessions } from "../test/ledgerFixtures";
import { landReads, renderWithApp } from "../test/appHarness";
import { failingDisk, LATER_TIMERS, watched } from "../test/db";
import { engineRefusals, ROLLBACK_AFTER_FULL_DISK } from "../test/engineLog";
import { DICTIONARY, translateWith, type Lang } from "../i18n";
import { useApp } from "../shell/appContext";
import { DrawerDialog } from "./DrawerDialog";

let db: DbAdapter;
let settled: () => Promise<void>;
let quiet: () => Promise<void>;
let cashier: UserRow;
let owner: UserRow;
const userRow = async (id: number) => (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [id]))!;

beforeEach(async () => {
  ({ db, settled, quiet } = watched(await createBrowserAdapter()));
  await migrate(db);
  cashier = await userRow(await addUser(db, { name: "Dara", role: "cashier" }));
  owner = await userRow(await addUser(db, { name: "Sophea", role: "owner" }));
});
afterEach(async () => {
  // What the dialog still reads ends before the database closes under it.
  await act(() => quiet());
  cleanup();
  vi.restoreAllMocks();
  await db.close();
});

const sessions = () => drawerSessions(db);
const actions = async (action: string) =>
  (await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE action = ?", [action]))!.n;

function show(props: { mode: "open" | "close"; prompt?: boolean }, user = cashier, lang: Lang = "en") {
  const calls = { onClose: vi.fn(), onDone: vi.fn(), onSkip: vi.fn() };
  const view = renderWithApp(<DrawerDialog {...props} {...calls} />, { db, user, lang });
  return { ...calls, view };
}
/** The frame's language button as the screens reach it: the context's setLang. */
function ToKhmer() {
  const { setLang } = useApp();
  return <button onClick={() => setLang("km")}>ខ្មែរ</button>;
}
const usdField = () => screen.getByLabelText(/^USD \(\$\)/) as HTMLInputElement;
const rielField = () => screen.getByLabelText(/^Riel \(៛\)/) as HTMLInputElement;
const type = (field: HTMLInputElement, text: string) => fireEvent.change(field, { target: { value: text } });
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

describe("opening", () => {
  it.each([
    { lang: "en", counted: [12050, 45000], usd: "120.50", riel: "45,000" },
    // Riel is filled in the way the screen writes it, as a person types it there.
    { lang: "km", counted: [12050, 19600], usd: "120.50", riel: "19.600" },
    { lang: "en", counted: [8000, 0], usd: "80.00", riel: "" },
  ] as const)("starts from the last closed count $counted on a $lang screen", async ({ lang, counted, usd, riel }) => {
    await openDrawer(db, { openingCents: 0, userId: cashier.id });
    await closeDrawer(db, { countedCents: counted[0], countedKhr: counted[1], userId: cashier.id });
    show({ mode: "open" }, cashier, lang);
    const [usdIn, rielIn] = document.querySelectorAll<HTMLInputElement>(".drawer-fields input");
    await waitFor(() => expect(usdIn.value).toBe(usd));
    expect(rielIn.value).toBe(riel);
  });

  it("opens with the float typed, riel to the nearest 100", async () => {
    const { onDone } = show({ mode: "open" });
    type(usdField(), "25.5");
    type(rielField(), "12345");
    press("Open drawer");
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(await sessions()).toMatchObject([{ opening_cents: 2550, opening_khr: 12300, closed_at: null }]);
  });

  it("opens at nothing when the prompt is dismissed with Escape, as Skip does", async () => {
    const { onDone, onClose } = show({ mode: "open", prompt: true });
    type(usdField(), "40");
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(onClose).not.toHaveBeenCalled();
    expect(await sessions()).toMatchObject([{ opening_cents: 0, opening_khr: 0 }]);
  });

  it("Escape without a prompt only closes the dialog", async () => {
    const { onDone, onClose } = show({ mode: "open" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onDone).not.toHaveBeenCalled();
    expect(await sessions()).toEqual([]);
  });

  it("opens no second drawer when another path opened one, and still answers", async () => {
    const { onDone } = show({ mode: "open" });
    await openDrawer(db, { openingCents: 1000, userId: owner.id });
    type(usdField(), "5");
    press("Open drawer");
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(await sessions()).toMatchObject([{ opening_cents: 1000 }]);
  });
});

describe("closing", () => {
  beforeEach(async () => {
    await openDrawer(db, { openingCents: 5000, openingKhr: 20000, userId: cashier.id });
  });

  it("wants both currencies counted, then closes, seals and answers; the seal follows a language switch", async () => {
    const onDone = vi.fn();
    renderWithApp(
      <>
        <DrawerDialog mode="close" onClose={vi.fn()} onDone={onDone} />
        <ToKhmer />
      </>,
      { db, user: cashier },
    );
    type(usdField(), "100");
    press("Close drawer");
    await screen.findByText("Count both currencies. If there is none of one, type 0.");
    expect(await openDrawerSession(db)).not.toBeNull();
    type(rielField(), "0");
    press("Close drawer");
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(await sessions()).toMatchObject([{ counted_cents: 10000, counted_khr: 0 }]);
    const seal = await screen.findByText(/^Day closed\. Audit seal [0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}: write it in your cash book\.$/);
    const code = /[0-9A-F-]{14}/.exec(seal.textContent!)![0];
    // It waits to be written down, in the language on screen: only its own close button takes it away.
    const toast = seal.closest<HTMLElement>(".toast")!;
    expect(toast.classList.contains("stays")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "ខ្មែរ" }));
    expect(seal.textContent).toBe(translateWith("km", "close_seal_toast", { code }));
    fireEvent.click(within(toast).getByRole("button", { name: DICTIONARY.km.close }));
    expect(seal.isConnected).toBe(false);
  });

  it.each([
    { usd: "45,50", riel: "10.000", counted: { counted_cents: 4550, counted_khr: 10000 } },
    { usd: "1.234,5", riel: "1 500 000", counted: { counted_cents: 123450, counted_khr: 1500000 } },
  ])("reads $usd and $riel the way they are written", async ({ usd, riel, counted }) => {
    const { onDone } = show({ mode: "close" });
    type(usdField(), usd);
    type(rielField(), riel);
    press("Close drawer");
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(await sessions()).toMatchObject([counted]);
  });

  it.each([
    { usd: "45a", riel: "0", says: "Only digits here, with a point or comma." },
    { usd: "1,2,3", riel: "0", says: "Unclear amount. Write it like 1234.50, 1,234.50 or 1234,50." },
    { usd: "10", riel: "-500", says: "An amount cannot be below zero." },
    { usd: "8851234500031", riel: "0", says: "That amount is far too large. Was a barcode scanned into the field?" },
    { usd: "0", riel: "400.000.100", says: "That amount is far too large. Was a barcode scanned into the field?" },
    { usd: "0", riel: "2,50", says: "Riel has no cents: write 2500 or 2,500" },
  ])("refuses $usd and $riel with its reason and closes nothing", async ({ usd, riel, says }) => {
    const { onDone } = show({ mode: "close" });
    type(usdField(), usd);
    type(rielField(), riel);
    press("Close drawer");
    expect((await screen.findAllByText(says)).length).toBeGreaterThan(0);
    await new Promise((r) => setTimeout(r, 30));
    expect(onDone).not.toHaveBeenCalled();
    expect(await openDrawerSession(db)).not.toBeNull();
  });

  it("keeps the count and warns when the drawer was closed meanwhile", async () => {
    const { onDone } = show({ mode: "close" });
    // The dialog has read the open drawer when someone else closes it.
    await landReads();
    await closeDrawer(db, { countedCents: 0, countedKhr: 0, userId: owner.id });
    type(usdField(), "50");
    type(rielField(), "0");
    press("Close drawer");
    await screen.findByText("No drawer is open. Open the drawer first.");
    expect(onDone).not.toHaveBeenCalled();
    expect(usdField().value).toBe("50");
  });

  it("a full disk at the close is told in the person's language; the drawer stays open with the count", async () => {
    const onDone = vi.fn();
    const full = failingDisk(db, (sql) => sql === "COMMIT");
    renderWithApp(<DrawerDialog mode="close" onClose={vi.fn()} onDone={onDone} />, { db: full, user: cashier, lang: "km" });
    type(screen.getByLabelText(/^ដុល្លារ/) as HTMLInputElement, "50");
    type(screen.getByLabelText(/^រៀល/) as HTMLInputElement, "0");
    press(DICTIONARY.km.close_drawer);
    await screen.findByText(DICTIONARY.km.disk_full);
    expect(onDone).not.toHaveBeenCalled();
    expect(await openDrawerSession(db)).not.toBeNull();
    expect((screen.getByLabelText(/^ដុល្លារ/) as HTMLInputElement).value).toBe("50");
    await quiet();
    expect(engineRefusals()).toEqual([ROLLBACK_AFTER_FULL_DISK]);
  });

  it("still closes when sealing fails, telling only the console", async () => {
    const audit = await import("../ledger/auditChain");
    vi.spyOn(audit, "sealForClose").mockRejectedValue(new Error("disk"));
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { onDone } = show({ mode: "close" });
    type(usdField(), "1");
    type(rielField(), "0");
    press("Close drawer");
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(logged).toHaveBeenCalledWith("sealing the audit log failed", expect.any(Error));
    expect(screen.queryByText(/Audit seal/)).toBeNull();
  });

  it("Skip at a closing prompt leaves the drawer open", async () => {
    const { onSkip, onDone, onClose } = show({ mode: "close", prompt: true });
    press("Skip");
    expect(onSkip).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onDone).not.toHaveBeenCalled();
    expect(await openDrawerSession(db)).not.toBeNull();
  });

  // What waits for the figures before it reads or presses (the desktop's
  // driver) must see them land on a drawer with no sales too, which shows none.
  it("is busy until its figures are read, also on a drawer with no sales", async () => {
    show({ mode: "close", prompt: true });
    const body = document.querySelector(".drawer-dlg")!;
    expect(body.getAttribute("aria-busy")).toBe("true");
    await waitFor(() => expect(body.hasAttribute("aria-busy")).toBe(false));
    expect(document.querySelector(".person-totals")).toBeNull();
  });

  // Everyone but the owner counts blind; everyone sees who moved money.
  it.each([
    { role: "cashier", shown: null },
    { role: "pharmacist", shown: null },
    { role: "owner", shown: "Expected in drawer: $50.00 + 20,000៛" },
  ] as const)("the expected amount for the $role: $shown", async ({ role, shown }) => {
    const at = new Date(Date.now() + 5).toISOString();
    await db.run(
      "INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, user_id) VALUES(?,?,?,?,?,?,?,?)",
      [at, "SALE", 1000, 150, 850, 0, 4100, cashier.id],
    );
    const counter = { cashier, owner, pharmacist: await userRow(await addUser(db, { name: "Vanna", role: "pharmacist" })) }[role];
    show({ mode: "close" }, counter);
    // The people's totals come with the expected figures, in one load.
    await screen.findByText("Refunds, discounts and transfers today, by person");
    expect(screen.getByText("Dara")).toBeTruthy();
    expect(document.querySelector(".drawer-expected")?.textContent ?? null).toBe(shown);
  });
});

it.each([
  { mode: "open", action: "OPEN_DAY", button: "Open drawer" },
  { mode: "close", action: "CLOSE_DAY", button: "Close drawer" },
] as const)("writes one $action for two quick presses", async ({ mode, action, button }) => {
  vi.useFakeTimers(LATER_TIMERS);
  if (mode === "close") await openDrawer(db, { openingCents: 0, userId: cashier.id });
  const { onDone } = show({ mode });
  type(usdField(), "50");
  type(rielField(), "20000");
  press(button);
  press(button);
  await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
  await settled();
  expect(await actions(action)).toBe(1);
  expect(onDone).toHaveBeenCalledTimes(1);
  // A second run would have met the ledger's refusal and shown it.
  expect(document.querySelector(".toast.warn")).toBeNull();
});

it("a closing dialog without an open drawer answers once, under StrictMode", async () => {
  vi.useFakeTimers(LATER_TIMERS);
  const { onDone } = show({ mode: "close", prompt: true });
  await waitFor(() => expect(onDone).toHaveBeenCalled());
  await settled();
  expect(onDone).toHaveBeenCalledTimes(1);
});
