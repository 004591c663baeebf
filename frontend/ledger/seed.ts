// The browser demo's shop: master data inserted directly, then seven
// deliveries and 22 trading days through the ledger operations, all drawn from
// one fixed seed so every run makes the same choices. Only the dates (placed
// relative to now), the PIN salts and how much of today has passed differ
// between runs: today holds only the sales whose time has come. The order of
// the draws is part of the data set: changing it changes the demo.
import type { DbAdapter } from "../data/adapter";
import { localDate, nowIso } from "../data/time";
import { runBetweenTransactions } from "../data/transactions";
import { closeDay, openDay, recordExpense } from "./cash";
import { receiveDelivery, type DeliveryLine } from "./deliveries";
import { hashPin } from "./pins";
import { drawerFor } from "./drawer";
import { recordSale, type Currency, type PaymentMethod, type SaleInput, type SaleLineInput } from "./sales";

export const DEMO_SEED = 20260804;

/** Mulberry32: each draw a number in [0, 1). */
export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const CATEGORIES: readonly [code: string, nameEn: string, nameKm: string][] = [
  ["pain", "Pain & fever", "បំបាត់ឈឺ និងគ្រុន"],
  ["abx", "Antibiotics", "អង់ទីប៊ីយោទិក"],
  ["gastro", "Stomach & gut", "ក្រពះ ពោះវៀន"],
  ["cold", "Cold & allergy", "ផ្តាសាយ អាឡែស៊ី"],
  ["chronic", "Chronic care", "ជំងឺរ៉ាំរ៉ៃ"],
  ["vit", "Vitamins", "វីតាមីន"],
  ["aid", "First aid", "សង្គ្រោះបឋម"],
  ["child", "Children", "កុមារ"],
];

const SUPPLIERS = ["Riverbend Medical Wholesale", "Northgate Pharma Supply", "Lotus Lane Distributors", "Harbour Row Medical Trading"];

// The names and PINs the sign-in screen's demo hint shows.
export const DEMO_USERS = [
  { name: "Sophea", role: "owner", pin: "1234" },
  { name: "Dara", role: "cashier", pin: "5678" },
] as const;

interface DemoProduct {
  name: string;
  generic: string;
  brand: string;
  form: string;
  strength: string;
  unit: string;
  barcode: string | null;
  category: string;
  price: number;
  reorder: number;
  weight: number;
}

const p = (
  name: string,
  generic: string,
  brand: string,
  form: string,
  strength: string,
  unit: string,
  barcode: string | null,
  category: string,
  price: number,
  reorder: number,
  weight: number,
): DemoProduct => ({ name, generic, brand, form, strength, unit, barcode, category, price, reorder, weight });

export const DEMO_PRODUCTS: readonly DemoProduct[] = [
  p("Paracetamol 500 mg", "Paracetamol", "Feverol", "Tablet", "500 mg", "tablet", null, "pain", 7, 600, 60),
  p("Ibuprofen 400 mg", "Ibuprofen", "Brufalin", "Tablet", "400 mg", "strip of 10", "8851234500031", "pain", 90, 25, 2.5),
  p("Amoxicillin 500 mg", "Amoxicillin", "Moxalen", "Capsule", "500 mg", "strip of 10", "8851234500048", "abx", 120, 80, 7),
  p("Azithromycin 250 mg", "Azithromycin", "Zithrel", "Tablet", "250 mg", "strip of 6", "8851234500055", "abx", 350, 12, 1.2),
  p("Metronidazole 250 mg", "Metronidazole", "Metrovan", "Tablet", "250 mg", "strip of 10", "8851234500079", "abx", 80, 20, 1.2),
  p("Omeprazole 20 mg", "Omeprazole", "Omepral", "Capsule", "20 mg", "strip of 10", "8851234500086", "gastro", 100, 35, 3.2),
  p("Oral rehydration salts", "ORS", "Rehydra", "Powder", "20.5 g", "sachet", "8851234500093", "gastro", 25, 60, 5),
  p("Cetirizine 10 mg", "Cetirizine", "Cetrilo", "Tablet", "10 mg", "strip of 10", "8851234500123", "cold", 80, 30, 2.8),
  p("Loratadine 10 mg", "Loratadine", "Loranex", "Tablet", "10 mg", "strip of 10", "8851234500130", "cold", 90, 12, 0),
  p("Chlorpheniramine 4 mg", "Chlorpheniramine", "Chlorin", "Tablet", "4 mg", "strip of 10", "8851234500147", "cold", 40, 15, 1.6),
  p("Ivy leaf cough syrup", "Hedera helix extract", "Ivotuss", "Syrup", "100 ml", "bottle 100 ml", "8851234500154", "cold", 550, 8, 0.8),
  p("Amlodipine 5 mg", "Amlodipine", "Amlovar", "Tablet", "5 mg", "strip of 10", "8851234500161", "chronic", 90, 30, 2.2),
  p("Metformin 500 mg", "Metformin", "Glucomet", "Tablet", "500 mg", "strip of 10", "8851234500185", "chronic", 70, 30, 2.6),
  p("Vitamin C 500 mg", "Ascorbic acid", "Ascorvit", "Tablet", "500 mg", "strip of 10", "8851234500215", "vit", 90, 25, 2.2),
  p("Multivitamin adult", "Multivitamin", "Vitaday", "Tablet", "30 tab", "bottle of 30", "8851234500222", "vit", 850, 5, 0),
  p("Povidone-iodine 10%", "Povidone-iodine", "Iodisept", "Solution", "60 ml", "bottle 60 ml", "8851234500253", "aid", 220, 8, 0.8),
  p("Zinc 20 mg dispersible", "Zinc sulfate", "Zincodis", "Tablet", "20 mg", "strip of 10", "8851234500307", "child", 85, 15, 1.1),
  p("Paracetamol syrup 120 mg/5 ml", "Paracetamol", "Feverol Kids", "Syrup", "120 mg/5 ml", "bottle 60 ml", "8851234500024", "child", 280, 10, 1),
];

interface DemoPack {
  product: number;
  key: string;
  nameEn: string;
  nameKm: string;
  factor: number;
  price: number;
  barcode: string | null;
}

const PACKS: readonly DemoPack[] = [
  { product: 1, key: "strip", nameEn: "strip of 10", nameKm: "បន្ទះ 10", factor: 10, price: 60, barcode: "8851234500017" },
  { product: 1, key: "box", nameEn: "box of 100", nameKm: "ប្រអប់ 100", factor: 100, price: 550, barcode: "8851234500918" },
  { product: 3, key: "box", nameEn: "box of 10 strips", nameKm: "ប្រអប់ 10 បន្ទះ", factor: 10, price: 1100, barcode: null },
];

interface DemoBatch {
  product: number;
  qty: number;
  pack?: string;
  cost: number;
  expiryDays: number;
  receivedDaysAgo: number;
}

const b = (product: number, qty: number, cost: number, expiryDays: number, receivedDaysAgo: number, pack?: string): DemoBatch => ({
  product,
  qty,
  cost,
  expiryDays,
  receivedDaysAgo,
  pack,
});

const BATCHES: readonly DemoBatch[] = [
  b(1, 160, 35, 120, 40, "strip"),
  b(1, 180, 36, 400, 12, "strip"),
  b(2, 150, 52, 300, 40),
  b(3, 130, 66, 60, 40),
  b(3, 19, 700, 300, 12, "box"),
  b(4, 90, 210, 350, 40),
  b(5, 80, 44, 70, 40),
  b(6, 90, 56, 150, 40),
  b(6, 80, 58, 460, 12),
  b(7, 260, 15, 250, 40),
  b(8, 160, 45, 320, 40),
  b(9, 60, 52, 300, 70),
  b(10, 30, 22, -70, 200),
  b(10, 110, 22, 330, 25),
  b(11, 60, 346, 55, 40),
  b(12, 170, 51, 400, 40),
  b(13, 140, 39, 380, 40),
  b(14, 100, 52, 320, 40),
  b(14, 70, 50, 38, 10),
  b(15, 12, 561, 350, 90),
  b(16, 55, 136, 500, 40),
  b(17, 80, 48, 65, 40),
  b(18, 60, 174, 300, 40),
];

const DAY_MS = 86_400_000;
const RATE = 4100;
const OWNER = 1;
// The shop's day: the drawer opens at 07:30, the last sale rings by 19:59,
// and an earlier day closes at 20:00 on its own evening.
const OPENING_HOUR = 7.5;
const LAST_SALE_HOUR = 19 + 59 / 60;
const CLOSING_HOUR = 20;

/** The generic name's first three letters, "26", and the days-ago value after 100 without its first digit. */
export function demoBatchNo(generic: string, daysAgo: number): string {
  const letters = generic.replace(/[^A-Za-z]/g, "").slice(0, 3).toUpperCase();
  return `${letters}26${String(100 + daysAgo).slice(1)}`;
}

/** Fills an empty database with the demo shop; leaves a database with any product alone. */
export async function seedDemo(db: DbAdapter): Promise<void> {
  const existing = await db.get<{ c: number }>("SELECT COUNT(*) AS c FROM products");
  if ((existing?.c ?? 0) > 0) return;
  const r = mulberry32(DEMO_SEED);
  const now = Date.now();
  const seededAt = new Date(now).toISOString();
  const momentDaysFromNow = (n: number) => new Date(now + n * DAY_MS);
  const utcDate = (n: number) => momentDaysFromNow(n).toISOString().slice(0, 10);
  /** The moment `n` days ago at a local clock time. */
  const localClock = (n: number, hours: number, minutes: number) => {
    const d = momentDaysFromNow(-n);
    d.setHours(hours, minutes, 0, 0);
    return d.toISOString();
  };
  const createdAt = nowIso();

  // Master data: plain inserts, each committing on its own, taking their turn
  // between transactions like any single write.
  const productIds: number[] = [];
  const packs = new Map<string, { id: number; factor: number; price: number }>();
  await runBetweenTransactions(db, async () => {
    for (const [code, nameEn, nameKm] of CATEGORIES) {
      await db.run("INSERT INTO categories(code, name_en, name_km) VALUES(?,?,?)", [code, nameEn, nameKm]);
    }
    const cats = new Map(
      (await db.all<{ id: number; code: string }>("SELECT id, code FROM categories")).map((c) => [c.code, c.id]),
    );
    for (const name of SUPPLIERS) await db.run("INSERT INTO suppliers(name) VALUES(?)", [name]);
    for (const u of DEMO_USERS) {
      await db.run("INSERT INTO users(name, role, pin_hash, created_at) VALUES(?,?,?,?)", [
        u.name,
        u.role,
        await hashPin(u.pin),
        createdAt,
      ]);
    }
    await db.run("INSERT INTO settings(key, value) VALUES(?,?)", ["khr_rate", String(RATE)]);
    await db.run("INSERT INTO settings(key, value) VALUES(?,?)", ["pharmacy_name_en", "Demo Pharmacy"]);
    await db.run("INSERT INTO settings(key, value) VALUES(?,?)", ["pharmacy_name_km", "ឱសថស្ថាន សាកល្បង"]);

    const productCreated = momentDaysFromNow(-90).toISOString();
    for (const pr of DEMO_PRODUCTS) {
      await db.run(
        `INSERT INTO products(name, generic, brand, form, strength, unit, barcode, category_id, price_cents, reorder_point, created_at)
         VALUES(?,?,?,?,?,?,?,?,?,?,?)`,
        [pr.name, pr.generic, pr.brand, pr.form, pr.strength, pr.unit, pr.barcode, cats.get(pr.category) ?? null, pr.price, pr.reorder, productCreated],
      );
      productIds.push(await db.lastId());
    }
    for (const pk of PACKS) {
      await db.run(
        `INSERT INTO product_uoms(product_id, name_en, name_km, factor, price_cents, barcode, sellable, purchasable, active, position)
         VALUES(?,?,?,?,?,?,1,1,1,0)`,
        [productIds[pk.product - 1], pk.nameEn, pk.nameKm, pk.factor, pk.price, pk.barcode],
      );
      packs.set(`${pk.product}:${pk.key}`, { id: await db.lastId(), factor: pk.factor, price: pk.price });
    }
  });

  // One delivery per age, the oldest first; lines in product order, then batch order.
  const ages = [...new Set(BATCHES.map((x) => x.receivedDaysAgo))].sort((a, c) => c - a);
  let invoice = 1240;
  for (const age of ages) {
    const lines: DeliveryLine[] = BATCHES.filter((x) => x.receivedDaysAgo === age).map((x) => ({
      productId: productIds[x.product - 1],
      batchNo: demoBatchNo(DEMO_PRODUCTS[x.product - 1].generic, age),
      expiry: utcDate(x.expiryDays),
      qty: x.qty,
      unitCostCents: x.cost,
      uomId: x.pack ? packs.get(`${x.product}:${x.pack}`)!.id : null,
    }));
    await receiveDelivery(db, {
      supplierId: 1 + (age % 4),
      invoiceNo: `INV-${invoice++}`,
      lines,
      userId: OWNER,
      at: localClock(age, 8, 30),
    });
  }

  for (let n = 21; n >= 0; n--) await tradingDay(n);

  async function tradingDay(n: number): Promise<void> {
    const today = n === 0;
    const dayFactor = today ? 0.55 : 0.75 + 0.5 * r();

    const lines: SaleLineInput[] = [];
    DEMO_PRODUCTS.forEach((pr, i) => {
      if (pr.weight === 0) return;
      const productId = productIds[i];
      const strip = packs.get(`${i + 1}:strip`);
      let q = Math.round(pr.weight * dayFactor * (0.7 + 0.6 * r()));
      while (q > 0) {
        if (strip && q >= strip.factor && r() < 0.35) {
          lines.push({ productId, qty: 1, unitPriceCents: strip.price, uomId: strip.id });
          q -= strip.factor;
          continue;
        }
        const k = Math.min(q, strip ? 2 + Math.floor(6 * r()) : 1 + Math.floor(2 * r()));
        lines.push({ productId, qty: k, unitPriceCents: pr.price });
        q -= k;
      }
    });
    for (let i = lines.length - 1; i >= 1; i--) {
      const j = Math.floor(r() * (i + 1));
      [lines[i], lines[j]] = [lines[j], lines[i]];
    }

    // Keyed by the local day: a day's window starts at the start of its local
    // date, so the day's sales fall inside its cash day.
    const key = localDate(momentDaysFromNow(-n));
    // Today is seeded only up to the moment of seeding, so nothing lists above
    // what the user rings up next: a demo opened before the shop's hours opens
    // today's drawer at once, and a sale whose time has not come is left out,
    // its draws made all the same, so every seeding on one day rings up the
    // same sales up to its own moment.
    const notYet = (at: string) => today && at > seededAt;
    const openedAt = localClock(n, Math.floor(OPENING_HOUR), (OPENING_HOUR % 1) * 60);
    await openDay(db, { day: key, openingCents: 3000, openingKhr: null, userId: OWNER, at: notYet(openedAt) ? seededAt : openedAt });

    // Every sale of the day is drawn first, with its point on the day's
    // clock, and rung up after: the clock only grows, so receipt numbers and
    // times run together, and the first sale comes after the opening.
    const drawn: { clock: number; sale: Omit<SaleInput, "at"> }[] = [];
    let clock = OPENING_HOUR;
    const L = lines.length;
    for (let next = 0; next < L; ) {
      const count = 1 + Math.floor(3 * r());
      const saleLines = lines.slice(next, next + count);
      next += count;
      clock += ((today ? 4.5 : 11) / Math.max(1, L / 2)) * (0.5 + r());
      // A minute within the hour was once drawn here; the draw stays, so
      // every later choice, and with them the demo's figures, stay as they were.
      r();
      const x = r();
      const method: PaymentMethod = x < 0.68 ? "cashUSD" : x < 0.85 ? "cashKHR" : x < 0.95 ? "aba" : "wing";
      const v = saleLines.reduce((s, l) => s + l.qty * l.unitPriceCents, 0);
      const discountCents = r() < 0.05 ? Math.round((5 * v) / 100) : 0;
      let tendered: { amount: number; currency: Currency } | null = null;
      if (method === "cashUSD") tendered = { amount: Math.ceil(v / 100), currency: "USD" };
      if (method === "cashKHR") tendered = { amount: Math.ceil((v * 41) / 100) * 100, currency: "KHR" };
      drawn.push({ clock, sale: { lines: saleLines, khrRate: RATE, method, discountCents, tendered, userId: OWNER } });
    }
    // A busy day's clock can run past the last minute before the close: its
    // sales are then spread over the hours up to that minute, in their order.
    const end = drawn.at(-1)?.clock ?? OPENING_HOUR;
    const squeeze = end > LAST_SALE_HOUR ? (LAST_SALE_HOUR - OPENING_HOUR) / (end - OPENING_HOUR) : 1;
    for (const { clock: c, sale } of drawn) {
      const minutes = Math.floor((OPENING_HOUR + (c - OPENING_HOUR) * squeeze) * 60);
      const at = localClock(n, Math.floor(minutes / 60), minutes % 60);
      if (notYet(at)) continue;
      try {
        await recordSale(db, { ...sale, at });
      } catch {
        // A sale the shop cannot make (stock ran out) is simply not part of the demo.
      }
    }

    if (!today && n % 4 === 1) {
      await recordExpense(db, {
        description: "Drinking water delivery",
        amountCents: 250 + Math.floor(150 * r()),
        userId: OWNER,
        at: localClock(n, 14, 15),
      });
    }
    if (!today) {
      const f = await drawerFor(db, key);
      const diff = n === 1 ? -375 : n % 9 === 4 ? Math.round((r() - 0.5) * 400) : 0;
      await closeDay(db, {
        day: key,
        countedCents: f.expectedCents + diff,
        countedKhr: null,
        userId: OWNER,
        at: localClock(n, CLOSING_HOUR, 0),
      });
    }
  }
}
