// What a failing window case leaves to be read: each failed check of its
// driver with the whole finding (a PDF's font list), the driver's own output,
// and the failed attempt's pages, which a run again does not overwrite.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import * as desktopDemo from "./desktopDemo";
import { CASE_RESERVE_MS, WINDOW_TOOLS, expectDriverPassed, failedChecks, runDriver, runWithinCase } from "./desktopDemo";
import { failedRunText } from "./retriedReporter";

const PATHS = [fileURLToPath(new URL("./desktop", import.meta.url)), fileURLToPath(new URL("../../tests/shell", import.meta.url))];
/** Runs Python with the drivers' helpers importable; answers its stdout and stderr together, as a case reads a driver. */
const withHelpers = (code: string) => `import sys\nsys.path[:0] = ${JSON.stringify(PATHS)}\n${code}`;
const python = (code: string) => execFileSync("python3", ["-c", withHelpers(code)], { stdio: ["ignore", "pipe", "pipe"] }).toString();

// pdffonts on a Khmer sheet printed in a fallback face.
const FONTS = `name                                 type              encoding         emb sub uni object ID
------------------------------------ ----------------- ---------------- --- --- --- ---------
AAAAAA+LiberationSans                TrueType          WinAnsi          yes yes yes      7  0
BAAAAA+DejaVuSans                    CID TrueType      Identity-H       yes yes yes     12  0`;

describe("a failed check of a window driver", () => {
  it("reaches the case's failure and the list of cases run again whole, with the driver's output", () => {
    const out =
      python(`from webdriver_test import Checks
c = Checks()
c.check("the PDF carries the sheet's title", True)
c.check("the Khmer sheet embeds Noto Sans Khmer", False, ${JSON.stringify(FONTS)})
c.check("zbarimg reads the new code on three labels", False, ["EAN-13:2000000000015"])
c.check("the labels name the product", True)
print("the program's own output (stdout and stderr):")
print("    quenby-automation: window main loaded its page")`) + "1 failed\n";
    const fontLines = FONTS.split("\n").map((l) => `    ${l}`);
    expect(failedChecks(out)).toEqual([
      ["FAIL the Khmer sheet embeds Noto Sans Khmer:", ...fontLines].join("\n"),
      "FAIL zbarimg reads the new code on three labels: ['EAN-13:2000000000015']",
    ]);

    let failure: { message?: unknown; actual?: unknown } = {};
    try {
      expectDriverPassed({ code: 1, out });
    } catch (e) {
      failure = e as typeof failure;
    }
    const report = failedRunText(failure);
    for (const line of [...FONTS.split("\n"), "window main loaded its page", "zbarimg reads the new code"]) expect(report).toContain(line);
  });
});

// The smallest PDF of one blank page `w` by `h` points, its cross-reference table counted out.
const pdfOf = (w: number, h: number) => `
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] >>"]
out = bytearray(b"%PDF-1.4\\n")
offsets = []
for i, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\\n" % i + o + b"\\nendobj\\n"
xref = len(out)
out += b"xref\\n0 %d\\n0000000000 65535 f \\n" % (len(objs) + 1)
for off in offsets:
    out += b"%010d 00000 n \\n" % off
out += b"trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n" % (len(objs) + 1, xref)
`;

// Setup installs pdftoppm: where it is missing, this fails rather than passing unseen.
describe("the pages of a printed sheet", () => {
  let build = "";
  afterEach(() => rmSync(build, { recursive: true, force: true }));

  /** One attempt of a case: its PDF of `w` points wide, kept under `name`, its checks failed or not. */
  const attempt = (n: number, w: number, failed: boolean) =>
    python(`import os, types, desktop_print
from webdriver_test import Checks
${pdfOf(w, 100)}
pdf = os.path.join(${JSON.stringify(build)}, "sheet.pdf")
open(pdf, "wb").write(bytes(out))
checks = Checks()
checks.check("the Khmer sheet embeds Noto Sans Khmer", not ${failed ? "True" : "False"}, "")
opts = types.SimpleNamespace(screenshots=os.path.join(${JSON.stringify(build)}, "screenshots"), attempt=${n})
desktop_print.keep_pages(pdf, opts, "labels-km-webkit", checks, "the program said this")`);
  // PNG width from its header: which attempt's sheet a picture shows.
  const widthOf = (png: string) => readFileSync(join(build, "screenshots", png)).readUInt32BE(16);
  const shots = () => readdirSync(join(build, "screenshots")).sort();

  it("keeps a failed attempt's pages and PDF when the case runs again, and a later first attempt clears them", () => {
    build = mkdtempSync(join(tmpdir(), "quenby-findings-"));
    mkdirSync(join(build, "screenshots"));
    expect(attempt(1, 200, true)).toContain("    the program said this");
    expect(attempt(2, 300, false)).not.toContain("the program said this");
    expect(shots()).toEqual(["labels-km-webkit-1.png", "labels-km-webkit-failed-attempt1-1.png"]);
    expect(widthOf("labels-km-webkit-failed-attempt1-1.png")).toBeLessThan(widthOf("labels-km-webkit-1.png"));
    expect(readdirSync(join(build, "print"))).toEqual(["labels-km-webkit-failed-attempt1.pdf"]);

    attempt(1, 300, false);
    expect(shots()).toEqual(["labels-km-webkit-1.png"]);
    expect(readdirSync(join(build, "print"))).toEqual([]);
  });
});

// A display killed outright leaves its socket behind in X's socket folder, run after run.
describe("the display a window driver started", () => {
  it("ends with its socket gone", () => {
    const out = python(`import os, webdriver_test
env, children = {}, []
webdriver_test.start_display(env, children)
n = env["DISPLAY"][1:]
left = lambda: os.path.exists(f"/tmp/.X11-unix/X{n}")
print(left())
webdriver_test.stop_children(children)
print(left())`);
    expect(out.trim().split("\n")).toEqual(["True", "False"]);
  });
});

// A window case on a machine without one of its tools must fail, never pass without having run.
describe("a window case whose machine lacks a tool", () => {
  let bin = "";
  afterEach(() => rmSync(bin, { recursive: true, force: true }));

  /** The case's tools as runnable stand-ins in a fresh folder, but for `lacking`, missing or (mode 0o644) not executable. */
  const toolsLacking = (lacking: number, mode?: number) => {
    bin = mkdtempSync(join(tmpdir(), "quenby-tools-"));
    const tools = WINDOW_TOOLS.map((t) => join(bin, basename(t)));
    tools.forEach((t, i) => {
      if (i === lacking && mode === undefined) return;
      writeFileSync(t, "#!/bin/sh\n");
      chmodSync(t, i === lacking ? mode! : 0o755);
    });
    return tools;
  };
  const cases = [
    ...WINDOW_TOOLS.map((t, i) => [`${basename(t)} missing`, i, undefined, "missing"] as const),
    [`${basename(WINDOW_TOOLS[3]!)} not executable`, 3, 0o644, "not executable"] as const,
  ];

  // Every runner of the window cases; without `tools` it checks those it names itself, as the cases run it.
  const runners: Record<string, (demo: typeof desktopDemo, driver: string, tools?: readonly string[]) => Promise<unknown>> = {
    runOnSeededDemo: (demo, driver, tools) => demo.runOnSeededDemo(driver, [], undefined, tools),
    runOnBigShop: (demo, driver, tools) => demo.runOnBigShop(driver, 10, [], undefined, tools),
    runOnSeeded: (demo, driver, tools) => demo.runOnSeeded(async () => {}, driver, [], undefined, tools),
  };

  it("the tables below run through every runner", () => {
    expect(Object.keys(desktopDemo).filter((name) => name.startsWith("runOn")).sort()).toEqual(Object.keys(runners).sort());
  });

  it.each(Object.keys(runners).flatMap((runner) => cases.map((c) => [runner, ...c] as const)))(
    "%s fails naming it: %s",
    async (runner, _name, lacking, mode, why) => {
      const tools = toolsLacking(lacking, mode);
      await expect(runners[runner]!(desktopDemo, join(bin, "no_driver.py"), tools)).rejects.toThrow(`${tools[lacking]} ${why}`);
    },
  );

  it.each(Object.keys(runners))("%s, as a window case calls it, fails naming the window program it lacks", async (runner) => {
    bin = mkdtempSync(join(tmpdir(), "quenby-tools-"));
    const program = join(bin, "quenby-automation");
    vi.stubEnv("QUENBY_AUTOMATION", program);
    vi.resetModules();
    try {
      const demo = await import("./desktopDemo");
      await expect(runners[runner]!(demo, join(bin, "no_driver.py"))).rejects.toThrow(`${program} missing`);
    } finally {
      vi.unstubAllEnvs();
    }
  });
});

// A driver that starts a display and then waits for the page forever, as one whose click missed did.
const HANGING_DRIVER = (limit: number, shown: string) => `
import os, webdriver_test
from webdriver_test import Checks, arm_time_limit, start_display, stop_children, wait_until
checks, env, children = Checks(), {}, []
arm_time_limit(${limit})
try:
    start_display(env, children)
    open(${JSON.stringify(shown)}, "w").write(env["DISPLAY"][1:])
    wait_until(lambda: False, timeout=600, what="the editor whole")
except Exception as e:
    checks.broken(e)
finally:
    stop_children(children)
sys.exit(checks.exit_code())`;

// A case's limit that leaves its driver a few seconds.
const SHORT_CASE_MS = CASE_RESERVE_MS + 5_000;

describe("a window driver's time", () => {
  let dir = "";
  afterEach(() => rmSync(dir, { recursive: true, force: true }));
  const socketOf = (shown: string) => `/tmp/.X11-unix/X${readFileSync(shown, "utf8")}`;

  it("a driver past its limit fails naming what it waited for, its display ended", async () => {
    dir = mkdtempSync(join(tmpdir(), "quenby-driver-"));
    const shown = join(dir, "display");
    const { done } = runDriver(["-c", withHelpers(HANGING_DRIVER(2, shown))]);
    const { code, out } = await done;
    expect(failedChecks(out)).toEqual(["FAIL the test finishes in time: the driver's limit of 2 s passed while it waited for the editor whole"]);
    expect(code).toBe(1);
    expect(existsSync(socketOf(shown))).toBe(false);
  });

  it("a driver its case stops says what it waited for and has ended its display when the stop settles", async () => {
    dir = mkdtempSync(join(tmpdir(), "quenby-driver-"));
    const shown = join(dir, "display");
    const { done, stop } = runDriver(["-c", withHelpers(HANGING_DRIVER(600, shown))]);
    await vi.waitFor(() => expect(existsSync(shown) && existsSync(socketOf(shown))).toBe(true), { timeout: 20_000, interval: 100 });
    expect(await stop()).toBe(true);
    expect(existsSync(socketOf(shown))).toBe(false);
    expect(failedChecks((await done).out)).toEqual(["FAIL the test finishes in time: its test case ended it while it waited for the editor whole"]);
    expect(await stop()).toBe(false);
  });

  it("a driver is given what its case has left of its time, less the clean-up's reserve", async () => {
    dir = mkdtempSync(join(tmpdir(), "quenby-driver-"));
    const driver = join(dir, "driver.py");
    writeFileSync(driver, "import sys\nprint(sys.argv[sys.argv.index('--timeout') + 1])\n");
    const seconds = Number((await runWithinCase([driver])).out.trim());
    expect(seconds).toBeGreaterThan(0);
    expect(seconds * 1000).toBeLessThanOrEqual(SHORT_CASE_MS - CASE_RESERVE_MS);
  }, SHORT_CASE_MS);
});

// A case whose limit strikes while its driver hangs (one that ignores its own limit): the case's next
// run, or the next case, must not find the first one's window still running.
describe("a window case that ends before its driver", () => {
  const dir = mkdtempSync(join(tmpdir(), "quenby-driver-"));
  const shown = join(dir, "display");
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it.fails("ends at its limit", async () => {
    await runWithinCase(["-c", withHelpers(HANGING_DRIVER(600, shown))]);
  }, SHORT_CASE_MS);

  it("has stopped its driver, which ended its display, before the next case begins", () => {
    const socket = `/tmp/.X11-unix/X${readFileSync(shown, "utf8")}`;
    expect(existsSync(socket)).toBe(false);
  });
});
