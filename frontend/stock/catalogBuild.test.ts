// The build check of an owner-supplied catalogue extract, and the data module
// the build writes for the empty catalogue and for an accepted extract.
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { text as fixtureText } from "../test/catalogFixture";
import { catalogBuild, catalogDataModule, checkExtract, EMPTY_SOURCE } from "./catalogBuild";

const GOOD = { c: "2000000000015", n: "Zelvix 10 mg" };
const withRecord = (record: unknown) => JSON.stringify([GOOD, record]);

/** Loads generated module code as Node would. */
const evaluate = (code: string) => import(`data:text/javascript,${encodeURIComponent(code)}`);

describe("extract check", () => {
  it("accepts the test records", () => {
    expect(checkExtract(fixtureText).map((r) => r.c)).toContain("0000020123451");
  });

  it.each([
    ["keys out of order", { n: "Ozel", c: "2100000000029" }, "out of order"],
    ["an unknown key", { c: "2100000000029", n: "Ozel", x: "1" }, 'unknown key "x"'],
    ["no name", { c: "2100000000029", b: "Bassac" }, "needs c and n"],
    ["an empty text", { c: "2100000000029", n: "Ozel", b: "" }, '"b" is not a non-empty text'],
    ["a number for a text", { c: "2100000000029", n: 5 }, '"n" is not a non-empty text'],
    ["10 digits", { c: "2100000002", n: "Ozel" }, "check digit"],
    ["a wrong check digit", { c: "2100000000020", n: "Ozel" }, "check digit"],
    ["a repeated code", { c: "2000000000015", n: "Ozel" }, "repeats"],
    ["a picture elsewhere", { c: "2100000000029", n: "Ozel", i: "https://pics.example.com/a.jpg" }, "picture host"],
    ["a hidden character", { c: "2100000000029", n: "O\u200Bzel" }, "hidden characters"],
    ["a double blank", { c: "2100000000029", n: "Ozel  gel" }, "stray white space"],
    ["a form not in the list", { c: "2100000000029", n: "Ozel", f: "Cream" }, "dosage forms"],
    ["a strength without a form", { c: "2100000000029", n: "Ozel", s: "5 mg" }, "s without f"],
    [
      "a picture with a form",
      { c: "2100000000029", n: "Ozel", f: "Liquid", i: "https://images.openfoodfacts.org/a.jpg" },
      "i together with f",
    ],
  ])("refuses %s, naming the record", (_, record, why) => {
    expect(() => checkExtract(withRecord(record))).toThrow(/^catalogue extract refused: record 2\b/);
    expect(() => checkExtract(withRecord(record))).toThrow(why);
  });

  it("refuses a code that repeats another once its leading zeros go", () => {
    const twice = JSON.stringify([{ c: "20123451", n: "Ozel" }, { c: "0000020123451", n: "Ozel gel" }]);
    expect(() => checkExtract(twice)).toThrow("record 2 (c 0000020123451): c repeats an earlier code");
  });

  it("refuses text that is not a JSON array of records", () => {
    for (const bad of ["{", '{"c":"1"}', "[1]"]) expect(() => checkExtract(bad)).toThrow(/^catalogue extract refused/);
  });

  it("takes a name of 141 characters whole", () => {
    const n = `Long ${"n".repeat(136)}`;
    expect(checkExtract(withRecord({ c: "2100000000029", n }))[1].n).toBe(n);
  });
});

describe("data module", () => {
  const day = new Date("2026-08-06T10:00:00Z");

  it("ships empty, with the build date", async () => {
    const data = await evaluate(catalogDataModule(day));
    expect({ ...data }).toEqual({ source: EMPTY_SOURCE, built: "2026-08-06", text: "[]" });
    expect(EMPTY_SOURCE).toBe("No built-in product records in this build; barcodes are looked up online");
  });

  it("carries an accepted extract under its name and licence, and refuses a bad one whole", async () => {
    const data = await evaluate(catalogDataModule(day, { text: fixtureText, name: "Shop Catalog" }));
    expect(data.source).toBe("Shop Catalog (Open Food/Beauty/Products Facts, ODbL 1.0)");
    expect(JSON.parse(data.text)).toEqual(JSON.parse(fixtureText));
    expect(() => catalogDataModule(day, { text: withRecord({ c: "1", n: "x" }), name: "Shop Catalog" })).toThrow("record 2");
  });

  it("the build's plugin writes the data module only, from the named extract", async () => {
    const dataModule = fileURLToPath(new URL("../assets/catalogData.ts", import.meta.url));
    const load = (env: NodeJS.ProcessEnv, id = dataModule) =>
      (catalogBuild(env).load as (id: string) => string | null).call({}, id);
    expect(load({}, fileURLToPath(new URL("./catalog.ts", import.meta.url)))).toBeNull();
    const today = new Date().toISOString().slice(0, 10);
    expect({ ...(await evaluate(load({})!)) }).toEqual({ source: EMPTY_SOURCE, built: today, text: "[]" });
    const extract = fileURLToPath(new URL("../test/catalogFixture.json", import.meta.url));
    const named = await evaluate(load({ QUENBY_CATALOG_EXTRACT: extract }, `${dataModule}?v=1`)!);
    expect(named.source).toBe("catalogFixture (Open Food/Beauty/Products Facts, ODbL 1.0)");
    expect(JSON.parse(named.text)).toHaveLength(12);
  });
});
