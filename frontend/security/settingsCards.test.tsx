// @vitest-environment jsdom
// The audit log card and the users card over an in-memory database, under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { renderWithApp } from "../test/appHarness";
import { failingDisk } from "../test/db";
import { engineRefusals, ROLLBACK_AFTER_FULL_DISK } from "../test/engineLog";
import { addUser, auditRows, setStoredRole } from "../test/ledgerFixtures";
import type { AuditEntry } from "../ledger/audit";
import { AuditLogCard, filterEntries, sealDayText } from "./AuditLogCard";
import { clearOwnerConfirm } from "./ownerConfirm";
import { UsersCard } from "./UsersCard";

const OWNER_PIN = "470261";
let db: DbAdapter;
let owner: UserRow;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner", pin: OWNER_PIN });
  owner = (await db.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;
});

afterEach(async () => {
  cleanup();
  clearOwnerConfirm();
  vi.restoreAllMocks();
  await db.close();
});

const type = (el: Element, value: string) => act(() => void fireEvent.change(el, { target: { value } }));
const toasts = () => Array.from(document.querySelectorAll(".toast"), (t) => t.textContent);

describe("audit log card", () => {
  const entry = (over: Partial<AuditEntry>): AuditEntry => ({
    id: 1,
    at: "2026-01-01T00:00:00.000Z",
    action: "SALE",
    entity: "sales",
    entity_id: 1,
    detail: null,
    note: null,
    user_name: null,
    ...over,
  });

  it("search looks in action, detail, note and user, trimmed and in any case", () => {
    const rows = [
      entry({ id: 1, action: "ADD_USER", detail: "Dara (cashier)" }),
      entry({ id: 2, user_name: "Dara" }),
      entry({ id: 3, note: "ask DARA" }),
      entry({ id: 4, action: "LOGIN", user_name: "Sophea", entity: "dara" }),
    ];
    expect(filterEntries(rows, "  dAra ").map((e) => e.id)).toEqual([1, 2, 3]);
    expect(filterEntries(rows, " ")).toHaveLength(4);
  });

  it.each([
    ["2026-03-11", "en", "2026-03-11"],
    ["2026-03-11T01:30:00.000Z", "en", "11 Mar 2026, 08:30"],
    ["2026-03-11T01:30:00.000Z", "km", "11 មីនា 2026, 08:30"],
  ] as const)("seal key %s shows as %s", (day, lang, text) => {
    expect(sealDayText(day, lang)).toBe(text);
  });

  it("an empty log checks as an unbroken chain of 0 with no code", async () => {
    renderWithApp(<AuditLogCard />, { db, user: owner });
    await screen.findByText(
      /Audit log checked: 0 sealed entries in an unbroken chain, and the closing seals of 0 day\(s\) still match\. Latest seal —\./,
    );
  });

  it("names a changed entry, and keeps the last verdict when a later check fails", async () => {
    for (let i = 0; i < 3; i += 1)
      await db.run("INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES('2026-01-01T00:00:00.000Z', 1, 'LOGIN', 'users', 1, ?)", [`n${i}`]);
    renderWithApp(<AuditLogCard />, { db, user: owner });
    await screen.findByText(/3 sealed entries/);
    await db.run("UPDATE audit_log SET detail = 'forged' WHERE id = 2");
    fireEvent.click(screen.getByText("Check again"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(/^Warning: audit entry #2 was changed/);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(db, "all").mockRejectedValue(new Error("disk I/O error"));
    fireEvent.click(screen.getByText("Check again"));
    await waitFor(() => expect(error).toHaveBeenCalledWith("checking the audit log failed", expect.any(Error)));
    expect(screen.getByRole("alert").textContent).toMatch(/^Warning: audit entry #2/);
  });

  it.each([
    ["en", "Sale #7 · 1 line, 1 batch, total $0.14, Cash USD", "Drawer #2 · 1 Jan 2026: float $30.00 + 0៛", "$0.14"],
    ["km", "ការលក់ #7 · 1 ជួរ, 1 ឡូត៍, សរុប $0.14, សាច់ប្រាក់ ដុល្លារ", "ថតលុយ #2 · 1 មករា 2026: ប្រាក់ដើម $30.00 + 0៛", "ដុល្លារ"],
  ] as const)("in %s shows each entry's detail in the screen's words, and finds it by them", async (lang, sale, drawer, search) => {
    const insert = "INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES('2026-01-01T00:00:00.000Z', 1, ?, ?, ?, ?)";
    await db.run(insert, ["OPEN_DAY", "cash_sessions", 2, "2026-01-01: opening 3000c + 0r"]);
    await db.run(insert, ["SALE", "sales", 7, "1 lines, 1 allocations, total 14 cents, cashUSD"]);
    renderWithApp(<AuditLogCard />, { db, user: owner, lang });
    const details = async () => (await screen.findAllByRole("row")).filter((r) => r.classList.contains("audit-row")).map((r) => r.lastChild?.textContent);
    await waitFor(async () => expect(await details()).toEqual([sale, drawer]));
    await type(screen.getByRole("searchbox"), search);
    await waitFor(async () => expect(await details()).toEqual([sale]));
  });

  it("a full disk at the check is told in a toast too, in words", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    renderWithApp(<AuditLogCard />, { db: failingDisk(db, (sql) => sql === "COMMIT"), user: owner });
    await waitFor(() => expect(toasts()).toEqual(["The disk is full: nothing was saved. Free some space and try again."]));
    expect(error).toHaveBeenCalledWith("checking the audit log failed", new Error("database or disk is full"));
    // The check runs twice under StrictMode, each time on a full disk.
    expect(engineRefusals()).toEqual([ROLLBACK_AFTER_FULL_DISK, ROLLBACK_AFTER_FULL_DISK]);
  });

  it("Enter saves a note, Escape closes without saving, blanks remove it", async () => {
    await db.run("INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES('2026-01-01T00:00:00.000Z', ?, 'LOGIN', 'users', 1, '')", [owner.id]);
    renderWithApp(<AuditLogCard />, { db, user: owner });
    fireEvent.click(await screen.findByText("LOGIN"));
    const field = screen.getByPlaceholderText("Write a note…");
    await type(field, "checked");
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByText(/✎ checked/);
    expect(toasts()).toContain("Saved");
    fireEvent.click(screen.getByText("LOGIN"));
    await type(screen.getByPlaceholderText("Write a note…"), "other");
    fireEvent.keyDown(screen.getByPlaceholderText("Write a note…"), { key: "Escape" });
    expect(screen.queryByPlaceholderText("Write a note…")).toBeNull();
    fireEvent.click(screen.getByText("LOGIN"));
    await type(screen.getByPlaceholderText("Write a note…"), "   ");
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(screen.queryByText(/✎/)).toBeNull());
    expect((await db.get<{ note: string | null }>("SELECT note FROM audit_log"))?.note).toBeNull();
    // Notes stay outside the chain.
    expect(screen.getByText(/1 sealed entry in/)).toBeTruthy();
  });
});

describe("users card", () => {
  async function confirmOwner() {
    const field = await screen.findByLabelText("PIN");
    await type(field, OWNER_PIN);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Approve" })));
  }
  const row = (name: string) => document.querySelector(`tr[data-user="${name}"]`) as HTMLElement;

  it("own row has no deactivate; the only owner's role is locked with its note", async () => {
    await addUser(db, { name: "Dara", role: "cashier" });
    renderWithApp(<UsersCard />, { db, user: owner });
    await waitFor(() => expect(row("Dara")).toBeTruthy());
    expect(within(row("Sophea")).queryByText("Deactivate")).toBeNull();
    within(row("Dara")).getByText("Deactivate");
    within(row("Dara")).getByText("No PIN");
    fireEvent.click(within(row("Sophea")).getByText("Edit"));
    await confirmOwner();
    expect((await screen.findByLabelText("Role") as HTMLSelectElement).disabled).toBe(true);
    screen.getByText("This is the only active owner, so the role cannot change. Add another owner first.");
  });

  it("adding an active name with other case and blanks is refused; several actions ask the PIN once", async () => {
    renderWithApp(<UsersCard />, { db, user: owner });
    fireEvent.click(await screen.findByText("Add user"));
    await confirmOwner();
    await type(await screen.findByLabelText("Name"), " sophea ");
    await type(screen.getByLabelText("New PIN (4 to 8 digits)"), "2958");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContain("There is already a user with this name. Use another name so the audit log stays clear."));
    await type(screen.getByLabelText("Name"), "Dara");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(row("Dara")).toBeTruthy());
    fireEvent.click(within(row("Dara")).getByText("Deactivate"));
    await waitFor(() => expect(within(row("Dara")).queryByText("Activate")).toBeTruthy());
    expect(screen.queryByLabelText("PIN")).toBeNull();
    expect((await auditRows(db)).map((r) => r.action)).toEqual(["ADD_USER", "DEACTIVATE_USER"]);
  });

  it("a wrong current PIN on an owner's Set PIN empties the field, warns and counts", async () => {
    renderWithApp(<UsersCard />, { db, user: owner });
    await waitFor(() => expect(row("Sophea")).toBeTruthy());
    fireEvent.click(within(row("Sophea")).getByText("Set PIN"));
    await confirmOwner();
    const current = (await screen.findByLabelText("Current PIN")) as HTMLInputElement;
    await type(current, "111112");
    await type(screen.getByLabelText("New PIN (6 to 8 digits)"), "806142");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContain("Wrong PIN, try again"));
    expect(current.value).toBe("");
    expect((await auditRows(db)).map((r) => r.action)).toContain("PIN_CONFIRM_FAILED");
    expect(await db.get("SELECT 1 FROM audit_log WHERE action = 'SET_PIN'")).toBeUndefined();
  });

  it("a role change tells when it applies; making a PIN-less user owner needs the tick first", async () => {
    const dara = await addUser(db, { name: "Dara", role: "cashier" });
    renderWithApp(<UsersCard />, { db, user: owner });
    await waitFor(() => expect(row("Dara")).toBeTruthy());
    fireEvent.click(within(row("Dara")).getByText("Edit"));
    await confirmOwner();
    fireEvent.change(await screen.findByLabelText("Role"), { target: { value: "owner" } });
    await type(screen.getByLabelText("Name"), "");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toEqual(["Tick the box to confirm you choose no PIN."]));
    fireEvent.click(screen.getByLabelText("I understand, and I choose no PIN."));
    await type(screen.getByLabelText("Name"), "Dara");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContain("Saved. The new role applies the next time they sign in."));
    expect((await db.get<{ role: string }>("SELECT role FROM users WHERE id = ?", [dara]))?.role).toBe("owner");
  });

  it("a role it does not know reads as unknown until the owner chooses one", async () => {
    const mony = await addUser(db, { name: "Mony", role: "cashier", pin: "2958" });
    await setStoredRole(db, mony, "manager");
    renderWithApp(<UsersCard />, { db, user: owner });
    await waitFor(() => expect(row("Mony")).toBeTruthy());
    expect(row("Mony").querySelectorAll("td")[1].textContent).toBe("Unknown role");
    fireEvent.click(within(row("Mony")).getByText("Edit"));
    await confirmOwner();
    const role = (await screen.findByLabelText("Role")) as HTMLSelectElement;
    expect(role.selectedOptions[0].textContent).toBe("Choose a role");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toEqual(["Choose a role"]));
    expect(role.closest(".field")?.classList.contains("bad")).toBe(true);
    fireEvent.change(role, { target: { value: "pharmacist" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(within(row("Mony")).getAllByRole("cell")[1].textContent).toBe("Pharmacist"));
    expect((await auditRows(db)).map((r) => [r.action, r.detail])).toEqual([["CHANGE_ROLE", "Mony: manager -> pharmacist"]]);
  });
});
