import { describe, expect, it } from "vitest";
import { createBrowserAdapter } from "./browserAdapter";

describe("browser database images", () => {
  it("a database made from another's bytes holds its rows and stays writable apart from it", async () => {
    const first = await createBrowserAdapter();
    await first.run("CREATE TABLE t(x TEXT)");
    await first.run("INSERT INTO t VALUES('kept')");
    const copy = await createBrowserAdapter(first.exportBytes!());
    await copy.run("INSERT INTO t VALUES('only in the copy')");
    expect(await copy.all("SELECT x FROM t ORDER BY rowid")).toEqual([{ x: "kept" }, { x: "only in the copy" }]);
    expect(await first.all("SELECT x FROM t")).toEqual([{ x: "kept" }]);
    await first.close();
    await copy.close();
  });

  it("bytes that are no database fail on first use with the engine's text", async () => {
    const db = await createBrowserAdapter(new TextEncoder().encode("not a database at all, just some text".repeat(20)));
    await expect(db.all("SELECT * FROM sqlite_master")).rejects.toThrow(/not a database/);
  });
});
