import { it } from "vitest";
import { runOnBigShop } from "../test/desktopDemo";
it("dbg", async () => {
  const run = await runOnBigShop("/tmp/p7/dbg_driver.py", 3000, ["--products", "3000"]);
  console.log(run.out.split("\n").filter((l) => l.includes("INFO")).join("\n"));
}, 300000);
