// @vitest-environment jsdom
// The register's first show reads the pictures of the tiles on or near the
// screen only; the others are read as they scroll near it.
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import type { DbAdapter, SqlParam } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { renderWithApp } from "../test/appHarness";
import { addProduct, addUser } from "../test/ledgerFixtures";
import { clearPictures } from "../shell/pictures";
import { RegisterView } from "./RegisterView";

/** An observer that sees nothing until the test says which observed elements are near the screen. */
const seen = vi.hoisted(() => ({ observed: [] as Element[], callback: null as IntersectionObserverCallback | null }));
beforeAll(() => {
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(callback: IntersectionObserverCallback) {
        seen.callback = callback;
      }
      observe(el: Element) {
        seen.observed.push(el);
      }
      unobserve(el: Element) {
        seen.observed = seen.observed.filter((e) => e !== el);
      }
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  clearPictures();
});

const nameOf = (el: Element) => el.closest("button")!.querySelector(".pn")!.textContent;
const comeNear = (els: Element[]) =>
  act(() =>
    seen.callback!(
      els.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry),
      {} as IntersectionObserver,
    ),
  );

it("reads only the pictures of the tiles near the screen, then the others as they come near", async () => {
  const base = await createBrowserAdapter();
  await migrate(base);
  const user = (await base.get<UserRow>("SELECT * FROM users WHERE id = ?", [await addUser(base, { name: "Dara", role: "cashier" })]))!;
  for (let i = 0; i < 60; i++) {
    const id = await addProduct(base, { name: `Product ${String(i).padStart(2, "0")}` });
    await base.run("UPDATE products SET image = ? WHERE id = ?", [`data:image/png;base64,P${i}`, id]);
  }
  // Each picture read, by the ids it asked for.
  const reads: number[][] = [];
  const db: DbAdapter = Object.assign(Object.create(base) as DbAdapter, {
    all: (sql: string, params?: readonly SqlParam[]) => {
      if (sql.startsWith("SELECT id, image FROM products")) reads.push([...(params as number[])]);
      return base.all(sql, params);
    },
  });

  renderWithApp(<RegisterView active />, { db, user, rate: 4100 });
  await screen.findByText("Product 59");
  await waitFor(() => expect(seen.observed).toHaveLength(60));
  expect(reads).toEqual([]);

  const first = seen.observed.slice(0, 12);
  const firstNames = first.map(nameOf);
  comeNear(first);
  await waitFor(() => expect(document.querySelectorAll("img.pimg")).toHaveLength(12));
  expect(reads).toHaveLength(1);
  const shown = [...document.querySelectorAll("img.pimg")].map(nameOf);
  expect(shown).toEqual(firstNames);

  const next = seen.observed.slice(0, 6);
  comeNear(next);
  await waitFor(() => expect(document.querySelectorAll("img.pimg")).toHaveLength(18));
  expect(reads.map((r) => r.length)).toEqual([12, 6]);
});
