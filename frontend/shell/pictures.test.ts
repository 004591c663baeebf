import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { addProduct } from "../test/ledgerFixtures";
import {
  cachedPicture,
  clearPictures,
  dropPicture,
  ensurePictures,
  hasPicture,
  PICTURE_CHUNK,
  pictureSrc,
  saveProductAndPicture,
} from "./pictures";

const JPEG_A = "data:image/jpeg;base64,AAAA";
const JPEG_B = "data:image/jpeg;base64,BBBB";

it.each([
  [JPEG_A, JPEG_A],
  ["data:image/png;base64,iVBOR", "data:image/png;base64,iVBOR"],
  ["javascript:alert(1)", null],
  ["https://example.com/a.jpg", null],
  ["DATA:IMAGE/jpeg;base64,AAAA", null],
  ["", null],
  [null, null],
  [undefined, null],
])("pictureSrc(%j) is %j", (stored, shown) => {
  expect(pictureSrc(stored)).toBe(shown);
});

describe("the picture store", () => {
  let db: DbAdapter;
  let reads: number[][];
  beforeEach(async () => {
    clearPictures();
    const real = await createBrowserAdapter();
    await migrate(real);
    reads = [];
    // Writes the id lists of the picture reads down; everything else passes through.
    db = {
      ...real,
      all: (sql, params) => {
        if (sql.startsWith("SELECT id, image FROM products")) reads.push([...(params as number[])]);
        return real.all(sql, params);
      },
    };
  });
  afterEach(() => db.close());

  const withPicture = async (image: string | null) => {
    const id = await addProduct(db);
    await db.run("UPDATE products SET image = ? WHERE id = ?", [image, id]);
    return id;
  };

  it("reads each missing picture once, at most PICTURE_CHUNK ids per statement", async () => {
    const ids: number[] = [];
    for (let i = 0; i < PICTURE_CHUNK + 5; i++) ids.push(await withPicture(i === 0 ? JPEG_A : null));
    await ensurePictures(db, ids);
    expect(reads.map((r) => r.length)).toEqual([PICTURE_CHUNK, 5]);
    expect(cachedPicture(ids[0])).toBe(JPEG_A);
    expect(hasPicture(ids[1])).toBe(true);
    expect(cachedPicture(ids[1])).toBeNull();
    await ensurePictures(db, ids);
    expect(reads).toHaveLength(2);
  });

  it("a product saved through the store's save shows its new picture at the next load", async () => {
    const id = await withPicture(JPEG_A);
    await ensurePictures(db, [id]);
    await saveProductAndPicture(db, {
      id,
      product: { name: "Paracetamol 500mg", unit: "tablet", priceCents: 10, image: JPEG_B },
      uoms: [],
      userId: null,
    });
    expect(hasPicture(id)).toBe(false);
    await ensurePictures(db, [id]);
    expect(cachedPicture(id)).toBe(JPEG_B);
  });

  it("a picture dropped while its read is under way is not stored from that read", async () => {
    const id = await withPicture(JPEG_A);
    const loading = ensurePictures(db, [id]);
    await db.run("UPDATE products SET image = ? WHERE id = ?", [JPEG_B, id]);
    dropPicture(id);
    await loading;
    expect(hasPicture(id)).toBe(false);
    await ensurePictures(db, [id]);
    expect(cachedPicture(id)).toBe(JPEG_B);
  });

  it("clearing (sign-out) empties it, and a read that was under way stores nothing", async () => {
    const id = await withPicture(JPEG_A);
    await ensurePictures(db, [id]);
    const other = await withPicture(JPEG_B);
    const loading = ensurePictures(db, [other]);
    clearPictures();
    await loading;
    expect(hasPicture(id)).toBe(false);
    expect(hasPicture(other)).toBe(false);
  });

  it("a failed read leaves its ids unknown for the next try and is thrown", async () => {
    const id = await withPicture(JPEG_A);
    const failing: DbAdapter = { ...db, all: () => Promise.reject(new Error("database is not open")) };
    await expect(ensurePictures(failing, [id])).rejects.toThrow("database is not open");
    expect(hasPicture(id)).toBe(false);
    await ensurePictures(db, [id]);
    expect(cachedPicture(id)).toBe(JPEG_A);
  });
});
