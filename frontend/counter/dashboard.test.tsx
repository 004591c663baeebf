// @vitest-environment jsdom
// The owner's overview, reports and the alerts view over a small in-memory
// shop, under StrictMode, with the clock pinned at 15:00 local.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { translate, translateWith } from "../i18n";
import { receiveDelivery } from "../ledger/deliveries";
import { recordReturn } from "../ledger/returns";
import { recordSale } from "../ledger/sales";
import { renderWithApp } from "../test/appHarness";
import { LATER_TIMERS, watched } from "../test/db";
import { addBatch, addProduct, addStaff, addSupplier, auditRows, qtyLeft } from "../test/ledgerFixtures";
import { answerQuestion } from "../test/question";
import { AlertsView } from "./AlertsView";
import { ActivityRow, DashboardView } from "./DashboardView";
import type { ActivityItem } from "../ledger/reports";

const owned = vi.hoisted(() => ({ confirmed: false, exportCsv: vi.fn() }));
vi.mock("../security/ownerConfirm", () => ({
  useOwnerConfirm: () => [async () => owned.confirmed, null],
}));
vi.mock("../ledger/csv", () => ({ exportCsv: owned.exportCsv }));

const NOW = "2026-03-10T08:00:00.000Z"; // 15:00 in Phnom Penh
const TODAY = "2026-03-10";

let db: DbAdapter;
let owner: number;

beforeEach(async () => {
  vi.useFakeTimers({ ...LATER_TIMERS, toFake: ["Date", ...LATER_TIMERS.toFake] });
  vi.setSystemTime(new Date(NOW));
  db = await createBrowserAdapter();
  await migrate(db);
  owner = (await addStaff(db)).owner;
  owned.confirmed = false;
  owned.exportCsv.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const ownerUser = () => ({ id: owner, name: "Sophea", role: "owner", pin_hash: null, active: 1 });

/** The adapter, with the movement check's statement held until `release`. */
function holdingIntegrity(inner: DbAdapter) {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  const db: DbAdapter = {
    ...inner,
    async all(sql, params) {
      if (sql.includes("ledger_qty")) await gate;
      return inner.all(sql, params);
    },
  };
  return { db, release };
}

describe("overview", () => {
  it("shows the figures before the movement check; an empty check then gives the all-clear, whose click stays", async () => {
    const go = vi.fn();
    const held = holdingIntegrity(db);
    renderWithApp(<DashboardView go={go} />, { db: held.db, user: ownerUser(), onGo: go });
    await screen.findByText("Today's sales");
    expect(screen.queryByText("No urgent issues right now")).toBeNull();
    held.release();
    fireEvent.click(await screen.findByText("No urgent issues right now"));
    expect(go).toHaveBeenLastCalledWith("dashboard", undefined);
    expect(document.querySelectorAll(".action-card")).toHaveLength(1);
  });

  it.each(["en", "km"] as const)("a new pharmacy's profit and activity cards say they are empty, in %s", async (lang) => {
    renderWithApp(<DashboardView go={vi.fn()} />, { db, user: ownerUser(), lang });
    const word = (key: string) => translate(lang, key);
    const profit = (await screen.findByText(word("top_profit"))).closest("section")!;
    const activity = screen.getByText(word("recent_activity")).closest("section")!;
    expect(within(profit).getByText(word("no_profit_30")).textContent).toMatch(lang === "km" ? /^[\u1780-\u17ff]/ : /^No sales/);
    expect(within(activity).getByText(word("no_activity")).closest("td")!.colSpan).toBe(4);
  });

  it("a batch that disagrees with its movements puts the check's card first", async () => {
    const p = await addProduct(db, { name: "Amoxicillin" });
    await addBatch(db, { productId: p, qty: 10, expiry: "2026-03-01" }); // expired, and no movement written
    const go = vi.fn();
    const held = holdingIntegrity(db);
    renderWithApp(<DashboardView go={go} />, { db: held.db, user: ownerUser(), onGo: go });
    await screen.findByText("1 Expired");
    held.release();
    const first = await screen.findByText("stock records disagree: check Inventory");
    expect(document.querySelector(".action-card")).toBe(first.closest(".action-card"));
    expect(within(first.closest(".action-card") as HTMLElement).getByText("1 item")).toBeTruthy();
  });

  it("today's return lowers the figure and reads as a Return with a minus; a delivery has no sign", async () => {
    const p = await addProduct(db, { name: "Paracetamol", priceCents: 150 });
    const supplier = await addSupplier(db, "Zuellig");
    await receiveDelivery(db, {
      supplierId: supplier,
      lines: [{ productId: p, batchNo: "P1", expiry: "2028-01-01", qty: 50, unitCostCents: 50 }],
      userId: owner,
      at: "2026-03-10T01:00:00.000Z",
    });
    const sale = await recordSale(db, {
      lines: [{ productId: p, qty: 4, unitPriceCents: 150 }],
      method: "cashUSD",
      khrRate: 4100,
      userId: owner,
      at: "2026-03-09T17:30:00.000Z", // 00:30 local today
    });
    await recordReturn(db, { originalSaleId: sale.saleId, lines: [{ saleLineId: sale.lines[0].saleLineId, qty: 1 }], userId: owner });
    renderWithApp(<DashboardView go={vi.fn()} />, { db, user: ownerUser() });

    const rows = await screen.findAllByRole("row");
    const cells = (r: HTMLElement) => [...r.querySelectorAll("td")].map((c) => c.textContent);
    const body = rows.slice(1).map(cells);
    expect(body.map((r) => [r[1], r[2], r[3]])).toEqual([
      ["Return", "1 item", "\u2212\u2060$1.50"],
      ["Delivery", "Zuellig · 1", "$25.00"],
      ["Sale", "4 items", "$6.00"],
    ]);
    expect(screen.queryByText("No sales in the last 30 days.")).toBeNull();
    const stat = screen.getByText("Today's sales").closest(".stat") as HTMLElement;
    expect(stat.textContent).toContain("1 sale · Yesterday");

    // The breakdown counts the same sale and lists the return.
    fireEvent.click(stat);
    const detail = (await screen.findByText("Today's sales in detail")).closest(".card") as HTMLElement;
    await within(detail).findByText("Transactions");
    const kv = [...detail.querySelectorAll(".kv")].map((k) => k.textContent);
    expect(kv).toContain("Transactions1");
    expect(kv).toContain("Returns\u2212\u2060$1.50");
    expect(kv).toContain("Items sold3");
  });
});

describe("recent activity", () => {
  // A row's item cell: counts grouped with one form for one, a count's reason headed in the screen's language.
  it.each([
    ["en", "SALE", "1027", "1,027 items"],
    ["en", "RETURN", "1", "1 item"],
    ["en", "ADJUST", "Amoxicillin · -3 (count #1: r_count)", "Amoxicillin · -3 (stock count #1: Counting difference)"],
    ["en", "ADJUST", "Amoxicillin · 2 (count #2: count)", "Amoxicillin · 2 (stock count #2)"],
    ["en", "ADJUST", "Amoxicillin · -1 (r_lost: shelf 2)", "Amoxicillin · -1 (Lost or stolen: shelf 2)"],
    ["km", "SALE", "1027", "1,027 មុខ"],
    ["km", "RETURN", "1", "1 មុខ"],
    ["km", "ADJUST", "Amoxicillin · -3 (count #1: r_count)", "Amoxicillin · -3 (ការរាប់ស្តុក #1: ភាពខុសគ្នាពេលរាប់)"],
    ["km", "ADJUST", "Amoxicillin · -1 (r_lost: shelf 2)", `Amoxicillin · -1 (${translate("km", "r_lost")}: shelf 2)`],
  ] as const)("in %s a %s row labelled %j reads %j", (lang, kind, label, shown) => {
    const x: ActivityItem = { at: NOW, kind, label, amount_cents: 0, sign: -1 };
    renderWithApp(
      <table>
        <tbody>
          <ActivityRow x={x} />
        </tbody>
      </table>,
      { db, user: ownerUser(), lang },
    );
    expect(screen.getAllByRole("cell")[2].textContent).toBe(shown);
  });
});

describe("reports", () => {
  const openReports = async (on = db) => {
    renderWithApp(<DashboardView go={vi.fn()} />, { db: on, user: ownerUser() });
    fireEvent.click(await screen.findByRole("tab", { name: "Reports" }));
    await screen.findByText("Expiry risk");
  };

  it("sales in one year give no year picker; risk counts days to expiry as the badge does", async () => {
    const p = await addProduct(db, { name: "Cetirizine" });
    await addBatch(db, { productId: p, batchNo: "TOM", qty: 5, expiry: "2026-03-11" });
    await addBatch(db, { productId: p, batchNo: "TOD", qty: 5, expiry: TODAY });
    await recordSale(db, { lines: [{ productId: p, qty: 1, unitPriceCents: 100 }], method: "cashUSD", khrRate: 4100, userId: owner });
    await openReports();
    expect(screen.queryByRole("combobox")).toBeNull();
    // The risk list draws its rows once its own frame is measured, a render after the card.
    await screen.findByText("TOD");
    const badge = (batch: string) => screen.getByText(batch).closest("tr")!.querySelector(".bdg")!;
    expect(badge("TOD").textContent).toBe("Expired");
    expect(badge("TOM").textContent).toBe("11 Mar · 1d");
  });

  it.each([
    ["en", "1 sale · 1,027 items"],
    ["km", "1 ការលក់ · 1,027 មុខ"],
  ] as const)("the revenue card counts the sales and items, grouped and with one form for one (%s)", async (lang, line) => {
    const p = await addProduct(db, { name: "Vitamin C" });
    await addBatch(db, { productId: p, qty: 2000 });
    await recordSale(db, { lines: [{ productId: p, qty: 1027, unitPriceCents: 1 }], method: "cashUSD", khrRate: 4100, userId: owner });
    renderWithApp(<DashboardView go={vi.fn()} />, { db, user: ownerUser(), lang });
    fireEvent.click(await screen.findByRole("tab", { name: translate(lang, "reports") }));
    await waitFor(() => expect(document.querySelector(".stat .sub")?.textContent).toBe(line));
  });

  it("with sales in two years the picker lists them, newest first, after its prompt", async () => {
    const p = await addProduct(db);
    await addBatch(db, { productId: p, qty: 10 });
    for (const at of ["2025-06-01T03:00:00.000Z", "2026-02-01T03:00:00.000Z"]) {
      await recordSale(db, { lines: [{ productId: p, qty: 1, unitPriceCents: 100 }], method: "cashUSD", khrRate: 4100, userId: owner, at });
    }
    await openReports();
    const picker = (await screen.findByRole("combobox", { name: "This year" })) as HTMLSelectElement;
    expect([...picker.options].map((o) => o.text)).toEqual(["Pick a year…", "2026", "2025"]);
    fireEvent.change(picker, { target: { value: "2025" } });
    await screen.findByText("Sales · 2025");
    expect(screen.getAllByText(/^2025 · Revenue$/)).toHaveLength(1);
  });

  it.each([
    ["a refused re-confirmation exports nothing", false, null, null],
    ["a granted one saves and names the file", true, "/data/exports/quenby-products-2026-03-10.csv", "/data/exports/quenby-products-2026-03-10.csv"],
    ["a failed save shows its message", true, new Error("could not write the file"), "That could not be done. Details for support: could not write the file"],
  ])("%s", async (_, confirmed, answer, toast) => {
    owned.confirmed = confirmed;
    if (answer instanceof Error) owned.exportCsv.mockRejectedValue(answer);
    else owned.exportCsv.mockResolvedValue(answer);
    const work = watched(db);
    await openReports(work.db);
    const button = screen.getByRole("button", { name: /Products & pack sizes/ }) as HTMLButtonElement;
    fireEvent.click(button);
    if (toast === null) {
      // The export is busy from the click until its answer is handled.
      await waitFor(() => expect(button.disabled).toBe(false));
      await work.settled();
      expect(owned.exportCsv).not.toHaveBeenCalled();
    } else {
      await screen.findByText(toast);
      expect(owned.exportCsv).toHaveBeenCalledWith(work.db, "products", owner);
    }
  });
});

describe("alerts", () => {
  async function lowProduct(name: string, reorderPoint: number, sellable: number, soldIn30: number) {
    const p = await addProduct(db, { name });
    await db.run("UPDATE products SET reorder_point = ? WHERE id = ?", [reorderPoint, p]);
    const b = await addBatch(db, { productId: p, batchNo: `${name}-B`, qty: sellable + soldIn30 });
    await db.run("INSERT INTO stock_movements(product_id, batch_id, type, qty, at) VALUES(?,?,?,?,?)", [p, b, "RECEIVE", sellable + soldIn30, "2026-01-01T00:00:00.000Z"]);
    if (soldIn30 > 0) {
      await recordSale(db, { lines: [{ productId: p, qty: soldIn30, unitPriceCents: 10 }], method: "cashUSD", khrRate: 4100, userId: owner, at: "2026-03-01T03:00:00.000Z" });
    }
  }

  it("lists below-reorder products with velocity, days left, order and tone", async () => {
    await lowProduct("A 10/4 none", 10, 4, 0);
    await lowProduct("B 10/0 two a day", 10, 0, 60);
    await lowProduct("C 5/4 tenth a day", 5, 4, 3);
    await lowProduct("D 10/9 five a day", 10, 9, 150);
    await lowProduct("E 30/23 as sold", 30, 23, 23);
    await lowProduct("F reorder zero", 0, 0, 0);
    renderWithApp(<AlertsView />, { db, user: ownerUser() });
    await screen.findByText("Suggestion covers 3 weeks of typical sales minus current stock.");
    await waitFor(() => expect(screen.getAllByText("B 10/0 two a day")[0].parentElement!.textContent).toContain("Avg / day"));
    const section = screen.getByText("Below their reorder point").closest("section") as HTMLElement;
    const row = (name: string) => {
      const tr = within(section).getByText(name).closest("tr") as HTMLElement;
      const badge = tr.querySelector(".bdg") as HTMLElement;
      return [tr.querySelector(".n2")?.textContent ?? "", badge.textContent, badge.className.includes("bdg-bad") ? "bad" : "warn"];
    };
    expect(row("A 10/4 none")).toEqual(["", "Order 6", "warn"]);
    expect(row("B 10/0 two a day")).toEqual(["Avg / day: 2.0 · ~0 days of stock left", "Order 42", "bad"]);
    expect(row("C 5/4 tenth a day")).toEqual(["Avg / day: 0.1 · ~40 days of stock left", "Order 1", "warn"]);
    expect(row("D 10/9 five a day")).toEqual(["Avg / day: 5.0 · ~1 day of stock left", "Order 96", "bad"]);
    expect(row("E 30/23 as sold")).toEqual(["Avg / day: 0.8 · ~30 days of stock left", "Order 7", "warn"]);
    expect(within(section).queryByText("F reorder zero")).toBeNull();
  });

  it.each(["en", "km"] as const)("asks the write-off in its own dialog in %s: No writes nothing, Yes empties the batch", async (lang) => {
    const word = (key: string) => translate(lang, key);
    const p = await addProduct(db, { name: "Chlorpheniramine 4 mg" });
    const batch = await addBatch(db, { productId: p, batchNo: "CHL2600", qty: 30, expiry: TODAY, blocked: true });
    const work = watched(db);
    renderWithApp(<AlertsView />, { db: work.db, user: ownerUser(), lang });
    fireEvent.click(await screen.findByRole("button", { name: word("write_off") }));
    expect(await answerQuestion(word("cancel"))).toEqual({
      title: word("write_off"),
      text: `${translateWith(lang, "write_off_q", { n: 30, b: "CHL2600" })} (Chlorpheniramine 4 mg)`,
      buttons: [word("close"), word("cancel"), word("write_off")],
    });
    await work.settled();
    expect(await qtyLeft(db, batch)).toBe(30);
    expect((await auditRows(db)).filter((a) => a.action === "ADJUST_STOCK")).toEqual([]);
    expect(document.querySelector(".toast")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: word("write_off") }));
    await answerQuestion(word("write_off"));
    await screen.findByText(word("adjusted"));
    await screen.findByText(word("no_expired"));
    expect(await qtyLeft(db, batch)).toBe(0);
  });

  it("of 200 expired batches draws a screenful in each list they fill, and counts them all", async () => {
    for (let i = 1; i <= 200; i++) {
      const p = await addProduct(db, { name: `Product ${String(i).padStart(3, "0")}` });
      await addBatch(db, { productId: p, batchNo: `B${i}`, qty: 5, expiry: "2026-03-01" });
    }
    renderWithApp(<AlertsView />, { db, user: ownerUser() });
    // The expired batches, and their products as slow movers: no sale in 180 days.
    for (const title of ["Expired", "Slow movers"]) {
      const section = (await screen.findByText(title, { selector: "h3" })).closest("section") as HTMLElement;
      await waitFor(() => expect(section.querySelector(".cnt")?.textContent).toBe("200"));
      const rows = section.querySelectorAll("tbody tr[data-index]");
      expect(rows[0].textContent).toMatch(/^Product \d{3}/);
      expect(rows.length).toBeLessThan(60);
    }
  });

  it("a failing write-off shows the operation's message", async () => {
    const p = await addProduct(db, { name: "Chlorpheniramine 4 mg" });
    const batch = await addBatch(db, { productId: p, batchNo: "CHL2600", qty: 30, expiry: "2026-03-01" });
    renderWithApp(<AlertsView />, { db, user: ownerUser() });
    fireEvent.click(await screen.findByRole("button", { name: "Write off" }));
    await screen.findByRole("dialog");
    await db.run("DELETE FROM product_batches WHERE id = ?", [batch]);
    await answerQuestion("Write off");
    await screen.findByText(`That could not be done. Details for support: batch ${batch} not found`);
    expect(screen.queryByText("Stock written off")).toBeNull();
  });
});
