// @vitest-environment jsdom
// The suppliers list and its dialog over a real in-memory database.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { renderWithApp } from "../test/appHarness";
import { recording } from "../test/db";
import { addStaff, addSupplier, auditRows } from "../test/ledgerFixtures";
import { SuppliersView } from "./SuppliersView";

describe("SuppliersView", () => {
  let db: DbAdapter;
  let owner: number;

  beforeEach(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    owner = (await addStaff(db)).owner;
    await addSupplier(db, "Riverbend Medical Wholesale");
    await addSupplier(db, "Harbour Row Medical Trading");
    await db.run("UPDATE suppliers SET contact_name = 'Mr Chan', email = 'orders@riverbend.example', note = 'Delivers on Tuesdays', phone = '012 345 678' WHERE id = 1");
    await db.run("INSERT INTO purchases(supplier_id, invoice_no, received_at, total_cents) VALUES(1,'INV-1','2026-03-01T18:00:00.000Z',1250),(1,'INV-2','2026-02-01T03:00:00.000Z',100)");
  });
  afterEach(async () => {
    cleanup();
    await db.close();
  });

  async function open(adapter: DbAdapter = db) {
    renderWithApp(<SuppliersView />, { db: adapter, user: { id: owner, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
    await screen.findByText("Harbour Row Medical Trading");
  }
  const bodyRows = () => Array.from(document.querySelectorAll(".sup-tbl tbody tr")) as HTMLTableRowElement[];
  const cells = (name: string) => {
    const row = bodyRows().find((r) => r.textContent!.includes(name))!;
    return Array.from(row.cells).map((c) => c.textContent);
  };
  const names = () => bodyRows().map((r) => r.querySelector("b")?.textContent ?? r.textContent);
  const toasts = () => Array.from(document.querySelectorAll(".toast")).map((t) => t.textContent);
  const type = (id: string, value: string) => fireEvent.change(document.getElementById(id)!, { target: { value } });
  const saveButton = () => screen.getByText("Save").closest("button")!;

  it("lists what was bought, with dashes where nothing is known", async () => {
    await open();
    expect(cells("Harbour Row")).toEqual(["Harbour Row Medical Trading", "—", "—", "0", "$0.00", "—", "Edit"]);
    // The last delivery at 01:00 local on 2 March (18:00 UTC on 1 March).
    expect(cells("Riverbend")).toEqual([
      "Riverbend Medical WholesaleDelivers on Tuesdays",
      "Mr Chanorders@riverbend.example",
      "012 345 678",
      "2",
      "$13.50",
      "2 Mar 2026",
      "Edit",
    ]);
  });

  it.each([
    ["riverbend.ex", ["Riverbend Medical Wholesale"]],
    ["TUESDAYS", ["Riverbend Medical Wholesale"]],
    ["345 6", ["Riverbend Medical Wholesale"]],
    ["   ", ["Harbour Row Medical Trading", "Riverbend Medical Wholesale"]],
    ["nobody", ["Nothing matches that search."]],
  ])("search %j", async (text, want) => {
    await open();
    fireEvent.change(screen.getByPlaceholderText("Supplier…"), { target: { value: text } });
    expect(names()).toEqual(want);
  });

  it("adds a supplier trimmed with Enter, once, and finds it by part of its e-mail", async () => {
    await open();
    fireEvent.click(screen.getByText("New supplier"));
    expect(screen.queryByLabelText("Active supplier")).toBeNull();
    type("sup-name", "  Lotus Lane Distributors ");
    type("sup-email", "sales@lotuslane.example");
    const name = document.getElementById("sup-name")!;
    await act(async () => {
      fireEvent.keyDown(name, { key: "Enter" });
      fireEvent.keyDown(name, { key: "Enter" });
    });
    await waitFor(() => expect(toasts()).toEqual(["Saved"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await db.all("SELECT name, email, phone, active FROM suppliers WHERE id = 3")).toEqual([
      { name: "Lotus Lane Distributors", email: "sales@lotuslane.example", phone: null, active: 1 },
    ]);
    expect((await auditRows(db)).filter((r) => r.action === "ADD_SUPPLIER")).toHaveLength(1);
    fireEvent.change(screen.getByPlaceholderText("Supplier…"), { target: { value: "lotuslane" } });
    await waitFor(() => expect(names()).toEqual(["Lotus Lane Distributors"]));
  });

  it("a blank name is marked and nothing is written; typing clears the mark", async () => {
    await open();
    fireEvent.click(screen.getByText("New supplier"));
    type("sup-name", "   ");
    await act(async () => void fireEvent.click(saveButton()));
    expect(document.getElementById("sup-name")!.closest(".field")!.className).toContain("bad");
    expect(toasts()).toEqual([]);
    expect(await auditRows(db)).toEqual([]);
    type("sup-name", "X");
    expect(document.getElementById("sup-name")!.closest(".field")!.className).not.toContain("bad");
  });

  it("an unticked supplier goes last and dimmed, an emptied phone shows a dash; ticking restores it", async () => {
    await open();
    const edit = (name: string) => {
      const row = bodyRows().find((r) => r.textContent!.includes(name))!;
      fireEvent.click(row.querySelector("button")!);
    };
    edit("Riverbend");
    expect(screen.getByRole("heading").textContent).toBe("Edit · Riverbend Medical Wholesale");
    type("sup-phone", "  ");
    fireEvent.click(screen.getByLabelText("Active supplier"));
    await act(async () => void fireEvent.click(saveButton()));
    await waitFor(() => expect(names()).toEqual(["Harbour Row Medical Trading", "Riverbend Medical Wholesale"]));
    const dimmed = bodyRows()[1];
    expect(dimmed.className).toContain("off");
    expect(dimmed.textContent).toContain("Inactive");
    expect(dimmed.cells[2].textContent).toBe("—");
    expect(await db.get("SELECT phone, active FROM suppliers WHERE id = 1")).toEqual({ phone: null, active: 0 });

    edit("Riverbend");
    fireEvent.click(screen.getByLabelText("Active supplier"));
    await act(async () => void fireEvent.click(saveButton()));
    await waitFor(() => expect(bodyRows()[1].className).not.toContain("off"));
    expect(names()).toEqual(["Harbour Row Medical Trading", "Riverbend Medical Wholesale"]);
  });

  it("a failed save keeps the dialog and what was typed", async () => {
    const failing = recording(db, (sql) => (sql.startsWith("UPDATE suppliers") ? new Error("database is locked") : undefined));
    await open(failing.db);
    fireEvent.click(bodyRows()[1].querySelector("button")!);
    type("sup-contact", "Ms Dara");
    await act(async () => void fireEvent.click(saveButton()));
    await waitFor(() => expect(toasts()).toEqual(["That could not be done. Details for support: database is locked"]));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(document.getElementById("sup-contact")).toHaveProperty("value", "Ms Dara");
  });
});
