// The start command without a display: its serve step serves the built demo,
// prints where, and the demo's sign-in answers there.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build } from "vite";
import { spawn, type ChildProcess } from "node:child_process";
import http from "node:http";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { CHROMIUM_FLAGS } from "../test/screens/harness";

const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
let outDir: string;
let server: ChildProcess;
let address: string;
let line: string;

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), "quenby-dist-"));
  await build({ root: frontend, configFile: path.join(frontend, "vite.config.ts"), logLevel: "error", build: { outDir, emptyOutDir: true } });
  server = spawn("node", [path.join(frontend, "../scripts/serve-demo.mjs"), outDir], {
    env: { ...process.env, QUENBY_DEMO_PORT: "0" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  line = await new Promise<string>((resolve, reject) => {
    let out = "";
    server.stdout!.on("data", (b: Buffer) => {
      out += b.toString();
      if (out.includes("\n")) resolve(out);
    });
    server.on("exit", (code) => reject(new Error(`the serve step ended (${code})`)));
  });
  address = /http:\/\/127\.0\.0\.1:\d+\//.exec(line)![0];
}, 120_000);

afterAll(async () => {
  server?.kill("SIGTERM");
  await rm(outDir, { recursive: true, force: true });
});

const rawGet = (url: string, pathText: string) =>
  new Promise<{ status: number; type: string }>((resolve, reject) => {
    const u = new URL(url);
    http
      .get({ host: u.hostname, port: u.port, path: pathText }, (res) => {
        res.resume();
        resolve({ status: res.statusCode ?? 0, type: String(res.headers["content-type"]) });
      })
      .on("error", reject);
  });

describe("the start command without a display", () => {
  it("prints one line saying it serves the browser demo with demo data, and where", () => {
    expect(line.trim().split("\n")).toHaveLength(1);
    expect(line).toContain("browser demo with demo data");
  });

  it("serves the demo's sign-in, and nothing outside the built folder", async () => {
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
    try {
      const page = await browser.newPage();
      const wasm: string[] = [];
      page.on("response", (r) => {
        if (r.url().endsWith(".wasm")) wasm.push(String(r.headers()["content-type"]));
      });
      await page.goto(address);
      await page.getByText("Who is working?").waitFor({ timeout: 60_000 });
      expect(wasm).toEqual(["application/wasm"]);
    } finally {
      await browser.close();
    }
    expect((await rawGet(address, "/..%2f..%2fpackage.json")).status).toBe(404);
    expect((await rawGet(address, "/../../package.json")).status).toBe(404);
  });
});
