// The start command without a display: its serve step serves the built demo,
// prints where, and the demo's sign-in answers there.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build } from "vite";
import { spawn, type ChildProcess } from "node:child_process";
import http from "node:http";
import net from "node:net";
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
  // The Node running the tests: the pinned one, as in the start command.
  server = spawn(process.execPath, [path.join(frontend, "../scripts/serve-demo.mjs"), outDir], {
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

const rawGet = (url: string, pathText: string, hostHeader?: string) =>
  new Promise<{ status: number; type: string; headers: http.IncomingHttpHeaders }>((resolve, reject) => {
    const u = new URL(url);
    http
      .get({ host: u.hostname, port: u.port, path: pathText, headers: hostHeader ? { Host: hostHeader } : {} }, (res) => {
        res.resume();
        resolve({ status: res.statusCode ?? 0, type: String(res.headers["content-type"]), headers: res.headers });
      })
      .on("error", reject);
  });

/**
 * A pass-through in front of the demo that notes every answer it passes on. The
 * browser's own requests (the tab's icon) never reach the page's events, so the
 * answers are counted here.
 */
async function recordingProxy(target: string): Promise<{ origin: string; answers: string[]; close(): Promise<void> }> {
  const to = new URL(target);
  const answers: string[] = [];
  const proxy = http.createServer((req, res) => {
    const up = http.request({ host: to.hostname, port: to.port, path: req.url, method: req.method, headers: { ...req.headers, host: to.host } }, (answer) => {
      answers.push(`${answer.statusCode} ${req.url}`);
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(res);
    });
    up.on("error", () => res.writeHead(502).end());
    req.pipe(up);
  });
  await new Promise<void>((ok) => proxy.listen(0, "127.0.0.1", ok));
  return {
    origin: `http://127.0.0.1:${(proxy.address() as net.AddressInfo).port}/`,
    answers,
    close: () => new Promise<void>((ok) => proxy.close(() => ok())),
  };
}

// A request written by hand, so it may carry no Host header at all.
const statusOfBareRequest = (url: string) =>
  new Promise<string>((resolve, reject) => {
    const u = new URL(url);
    const socket = net.connect(Number(u.port), u.hostname, () => socket.write("GET / HTTP/1.0\r\n\r\n"));
    let text = "";
    socket.on("data", (b) => (text += b.toString()));
    socket.on("end", () => resolve(text.split("\r\n")[0]));
    socket.on("error", reject);
  });

describe("the start command without a display", () => {
  it("prints one line saying it serves the browser demo with demo data, and where", () => {
    expect(line.trim().split("\n")).toHaveLength(1);
    expect(line).toContain("browser demo with demo data");
  });

  it("serves the demo's sign-in with no request of its load refused, and nothing outside the built folder", async () => {
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
    const proxy = await recordingProxy(address);
    try {
      const page = await browser.newPage();
      const wasm: string[] = [];
      const refused: string[] = [];
      page.on("response", (r) => {
        if (r.url().endsWith(".wasm")) wasm.push(String(r.headers()["content-type"]));
      });
      page.on("console", (m) => {
        if (/Content Security Policy/i.test(m.text())) refused.push(m.text());
      });
      await page.goto(proxy.origin);
      await page.getByText("Who is working?").waitFor({ timeout: 60_000 });
      expect(wasm).toEqual(["application/wasm"]);
      // The demo runs whole under the program's policy.
      expect(refused).toEqual([]);
      // The browser asks for /favicon.ico once the page has loaded, long before
      // the sign-in is up, unless the page carries its own icon.
      expect(proxy.answers.filter((a) => !a.startsWith("200 "))).toEqual([]);
      expect(proxy.answers).toContain("200 /");
    } finally {
      await browser.close();
      await proxy.close();
    }
    expect((await rawGet(address, "/..%2f..%2fpackage.json")).status).toBe(404);
    expect((await rawGet(address, "/../../package.json")).status).toBe(404);
  }, 120_000);

  it("answers only requests for its own address, with nosniff and the page's policy", async () => {
    const port = new URL(address).port;
    const ours = await rawGet(address, "/");
    expect(ours.status).toBe(200);
    expect(ours.headers["x-content-type-options"]).toBe("nosniff");
    const policy = String(ours.headers["content-security-policy"]);
    expect(policy).toMatch(/^default-src 'self'; /);
    expect(policy).toContain("script-src 'self' 'wasm-unsafe-eval'");
    expect(policy.replaceAll("'wasm-unsafe-eval'", "")).not.toContain("unsafe-eval");
    for (const host of [`localhost:${port}`, `LOCALHOST:${port}`, `[::1]:${port}`])
      expect((await rawGet(address, "/", host)).status, host).toBe(200);
    for (const host of [`evil.example:${port}`, `localhost.evil.example:${port}`, "127.0.0.1", `127.0.0.1:${Number(port) + 1}`, `10.0.0.5:${port}`]) {
      const answer = await rawGet(address, "/", host);
      expect(answer.status, host).toBe(421);
      expect(answer.headers["x-content-type-options"]).toBe("nosniff");
    }
    expect(await statusOfBareRequest(address)).toMatch(/^HTTP\/1\.[01] 421 /);
    const missing = await rawGet(address, "/no-such-file.js");
    expect([missing.status, missing.headers["x-content-type-options"]]).toEqual([404, "nosniff"]);
  });
});
