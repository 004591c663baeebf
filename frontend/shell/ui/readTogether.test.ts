import { expect, it } from "vitest";
import { readTogether } from "./readTogether";

it("shows every read's value in one call, a failed one as nothing, then tells the first failure", async () => {
  const heard: unknown[] = [];
  let late!: (v: string) => void;
  const lateRead = new Promise<string>((r) => (late = r));
  const done = readTogether(
    [Promise.resolve(1), Promise.reject(new Error("disk I/O error")), lateRead, Promise.reject(new Error("second"))] as const,
    (values) => heard.push(["show", values]),
    (e) => heard.push(["failed", (e as Error).message]),
  );
  await Promise.resolve();
  // Nothing is shown while a read is still out.
  expect(heard).toEqual([]);
  late("x");
  await done;
  expect(heard).toEqual([
    ["show", [1, undefined, "x", undefined]],
    ["failed", "disk I/O error"],
  ]);
});
