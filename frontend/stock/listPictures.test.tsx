// @vitest-environment jsdom
// The pictures of the long product lists over an in-memory database, under
// StrictMode: each drawn row shows its own product's picture, and only the
// drawn rows' pictures are read, each once. The list is longer than is drawn
// whole, and a row's place in it is never its product's id.
import type { ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { clearPictures } from "../shell/pictures";
import { WHOLE_LIST_ROWS } from "../shell/ui";
import { renderWithApp, settleScreen } from "../test/appHarness";
import { picturesRead, watched } from "../test/db";
import { addUser, FIXTURE_TIME } from "../test/ledgerFixtures";
import { BarcodesView } from "./BarcodesView";
import { InventoryView } from "./InventoryView";
import { ProductsView } from "./ProductsView";

const N = WHOLE_LIST_ROWS + 21;
// Written from the last name to the first, so the row at index i holds product N - i.
const nameOf = (id: number) => `Product ${String(N + 1 - id).padStart(3, "0")}`;
const idOf = (name: string) => N + 1 - Number(name.slice(-3));
const pictured = (id: number) => id % 3 === 0;
const pictureOf = (id: number) => `data:image/png;base64,${btoa(`product ${id}`)}`;

let db: DbAdapter;
let userId: number;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  userId = await addUser(db, { name: "Sophea", role: "owner" });
  for (let id = 1; id <= N; id++) {
    await db.run("INSERT INTO products(id, name, unit, price_cents, image, created_at) VALUES(?,?,?,?,?,?)", [
      id,
      nameOf(id),
      "tablet",
      100,
      pictured(id) ? pictureOf(id) : null,
      FIXTURE_TIME,
    ]);
  }
});

afterEach(async () => {
  await settleScreen();
  cleanup();
  // The store is page-wide: the next case's database reuses these ids.
  clearPictures();
  vi.restoreAllMocks();
  await db.close();
});

/** The drawn rows: each one's product and the picture beside it. */
const drawn = () =>
  [...document.querySelectorAll<HTMLElement>("tbody tr b.clamp2")].map((name) => ({
    id: idOf(name.title),
    src: name.closest("tr")!.querySelector("img")?.getAttribute("src") ?? null,
  }));

const lists: [string, ComponentType, boolean][] = [
  ["Products", ProductsView, true],
  ["Inventory", InventoryView, true],
  ["the barcode view", BarcodesView, false],
];

describe("pictures of a long list", () => {
  it.each(lists)("%s reads no picture but those it shows, each once, beside its own product", async (_name, View, shows) => {
    const read = picturesRead(db);
    const w = watched(db);
    renderWithApp(<View />, { db: w.db, user: { id: userId, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
    await screen.findByText(nameOf(N));
    const want = (id: number) => (shows && pictured(id) ? pictureOf(id) : null);
    await waitFor(() => expect(drawn().filter((r) => r.src !== want(r.id))).toEqual([]));
    await w.quiet();

    const rows = drawn();
    // Windowed: most pictured products are not drawn, so a read of them all would show.
    expect(rows.length).toBeLessThan(N / 2);
    expect(read.sort((a, b) => a - b)).toEqual(
      rows
        .map((r) => r.id)
        .filter((id) => shows && pictured(id))
        .sort((a, b) => a - b),
    );
    if (shows) expect(read.length).toBeGreaterThan(2);
  });
});
