// Serves the built page (frontend/dist, or the folder given) as the browser
// demo on 127.0.0.1 until stopped. QUENBY_DEMO_PORT picks the port (0: any
// free one). Only files inside the folder are served, only to requests that
// name this address (a page elsewhere cannot reach it by renaming its own
// host), and under the program's own content security policy.
import http from "node:http";
import { readFile, realpath } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const dir = await realpath(process.argv[2] ?? path.resolve(here, "../frontend/dist"));
const port = Number(process.env.QUENBY_DEMO_PORT ?? "8470");
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
};

// The window's policy (config/security.json), with WebAssembly allowed: the
// demo keeps its data in an in-memory SQLite built for the browser.
function demoPolicy(directives) {
  const named = (name) => directives.findIndex((d) => d === name || d.startsWith(name + " "));
  const out = [...directives];
  const script = named("script-src");
  if (script >= 0) out[script] += " 'wasm-unsafe-eval'";
  else {
    const def = named("default-src");
    const sources = def >= 0 ? out[def].slice("default-src".length).trim() : "'self'";
    out.push(`script-src ${sources} 'wasm-unsafe-eval'`);
  }
  return out.join("; ");
}
const security = JSON.parse(await readFile(path.resolve(here, "../config/security.json"), "utf8"));
const POLICY = demoPolicy(security.policy);
const COMMON = { "X-Content-Type-Options": "nosniff", "Content-Security-Policy": POLICY };

// The names this server answers to: its own loopback address with its port.
function ownHost(host, bound) {
  const names = ["127.0.0.1", "localhost", "[::1]"];
  const wanted = String(host ?? "").toLowerCase();
  return names.some((n) => wanted === `${n}:${bound}` || (bound === 80 && wanted === n));
}

const server = http.createServer(async (req, res) => {
  if (!ownHost(req.headers.host, server.address().port)) {
    res.writeHead(421, { ...COMMON, "Content-Type": "text/plain" }).end("misdirected request");
    return;
  }
  let file;
  try {
    const url = new URL(req.url ?? "/", "http://localhost");
    const wanted = decodeURIComponent(url.pathname);
    file = path.resolve(dir, "." + (wanted.endsWith("/") ? wanted + "index.html" : wanted));
    // Links are followed only when they stay inside the folder.
    file = await realpath(file);
    if (file !== dir && !file.startsWith(dir + path.sep)) throw new Error("outside");
    const body = await readFile(file);
    res.writeHead(200, { ...COMMON, "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    res.end(body);
  } catch {
    res.writeHead(404, { ...COMMON, "Content-Type": "text/plain" }).end("not found");
  }
});

server.listen(port, "127.0.0.1", () => {
  const { port: bound } = server.address();
  console.log(
    `No display found, so this is the browser demo with demo data (nothing is saved), at http://127.0.0.1:${bound}/ — press Ctrl+C to stop it.`,
  );
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => server.close(() => process.exit(0)));
