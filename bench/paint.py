#!/usr/bin/env python3
"""The page's two paintings in the real window, paired: WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 (the page
paints on the CPU) against =0 (through WebKit's GPU worker; under Xvfb that GPU is Mesa's llvmpipe).

Each run starts build/quenby-automation afresh (Xvfb, WebKitWebDriver) on one copy of the bench's
one-year database (3,000 products), and measures in the page:
  - the register's first show: from the click on a tile of the sign-in screen (Vanna, a pharmacist,
    no PIN) to the frame after the first one showing the register whole; and from the program's
    start (its process's start time) to that frame, the start's database check included;
  - a scroll of the inventory from top to bottom, STEP px a frame: the intervals between
    requestAnimationFrame callbacks (median, 95th percentile), the total time, and the page
    process's CPU time over it by kind of thread (its main thread, Skia's, llvmpipe's).
Both sides run back to back, alternating which goes first; a report, with no goal.

    python3 bench/paint.py [--pairs 5] [--home build-bench/data/1y]
"""
import argparse
import math
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "bench"), os.path.join(ROOT, "frontend", "test", "desktop"),
                os.path.join(ROOT, "tests", "shell")]
from desktop_window import DesktopWindow  # noqa: E402
from painting_test import GPU_WORKER, VARIABLE  # noqa: E402
from shops import reported_on_copy  # noqa: E402
from webdriver_test import (TICK, TimedOut, accept_terms, page_processes, proc_stat, processes_with,  # noqa: E402
                            set_aside_greetings, spent_ms, thread_names, threads_of)

SIDES = {"cpu": "1", "gpu": "0"}
USER = "Vanna"  # lands on the register and may open the inventory
STEP = 400  # px a frame: half the window's height, a quick wheel

# The register shown whole: its tiles with their pack chips, the category chips (the last read but
# the drawer's), and every tile picture on screen in place.
REGISTER_SHOWN = """(() => {
  const on = (e) => { const r = e.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; };
  return !!document.querySelector('.pos .ptile .pchips') && document.querySelectorAll('.pos .chips .chip').length > 1
    && ![...document.querySelectorAll('.pos .pimg-wait')].some(on)
    && [...document.querySelectorAll('.pos img.pimg')].filter(on).every((i) => i.complete);
})()"""

# Signs in from the page the moment the tile shows (no driver's polling in the time), once no
# day's backup runs, then looks at every frame until the register is whole. Times in page ms.
FIRST_SHOW = """new Promise((done) => {
  let click;
  const tick = () => {
    if (click === undefined) {
      const tile = [...document.querySelectorAll('.user-tile')].find((e) => e.textContent.includes(%r));
      if (tile && !document.querySelector('.backup-line .backup-spin')) { click = performance.now(); tile.click(); }
    } else if (%s) {
      return requestAnimationFrame((painted) => done({click, painted, origin: performance.timeOrigin}));
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})""" % (USER, REGISTER_SHOWN)

INVENTORY_READY = """document.querySelectorAll('.inv-row').length > 0
  && !/^\\$0\\.00$/.test(document.querySelector('.inv-value b')?.textContent ?? '$0.00')
  && [...document.querySelectorAll('.inv-tbl img')].every((i) => i.complete)"""

# Each frame's callback moves the page STEP px down, to the frame that shows the bottom.
SCROLL = """new Promise((done) => {
  const page = document.scrollingElement;
  page.scrollTo({top: 0, behavior: 'instant'});
  const bottom = page.scrollHeight - page.clientHeight, times = [];
  const step = (t) => {
    times.push(t);
    if (page.scrollTop >= bottom) return done({times, view: [innerWidth, innerHeight]});
    page.scrollTo({top: page.scrollTop + %d, behavior: 'instant'});
    requestAnimationFrame(step);
  };
  requestAnimationFrame(() => requestAnimationFrame(step));
})""" % STEP


def started_epoch_ms(pid):
    """When the process started, on the page's clock (epoch ms), to a tick."""
    since_boot = int(proc_stat(f"/proc/{pid}/stat")[1][19]) / TICK
    return (time.time() - (time.clock_gettime(time.CLOCK_BOOTTIME) - since_boot)) * 1000


def pct(values, p):
    """The p-th percentile, by nearest rank."""
    s = sorted(values)
    return s[max(0, math.ceil(p / 100 * len(s)) - 1)]


def one_run(program, home, cache, side, first):
    """One fresh start of the program with the side's painting: its figures, or {"error": ...}."""
    out = {"side": side, "load": os.getloadavg()[0]}
    with DesktopWindow(program, home, env={VARIABLE: SIDES[side], "XDG_CACHE_HOME": cache}) as w:
        try:
            program_pid = processes_with(w.scratch)[0]
            if first:  # the copy's first start: the terms, then its day's backup behind the sign-in screen
                accept_terms(w, 240)
                w.wait("!!document.querySelector('.user-tile') && !document.querySelector('.backup-line .backup-spin')", 240)
            shown = w.js(FIRST_SHOW, timeout=240)
            if not shown:
                raise RuntimeError("the register did not show")
            pages = page_processes(program_pid)
            out["signin_ms"] = shown["painted"] - shown["click"]
            out["launch_ms"] = shown["origin"] + shown["painted"] - started_epoch_ms(program_pid)
            set_aside_greetings(w, w.escape, first_wait=2)
            w.click("nav.nav button[aria-label='Inventory']")
            if not w.wait(INVENTORY_READY, 180):
                raise RuntimeError("the inventory did not load")
            time.sleep(1)  # its last reads and pictures settle
            before = [threads_of(p) for p in pages]
            scroll = w.js(SCROLL, timeout=300)
            spent = [spent_ms(b, threads_of(p)) for p, b in zip(pages, before)]
            out.update({f"cpu_{k}": sum(s[k] for s in spent) for k in spent[0]})
            out["scroll_cpu_ms"] = sum(sum(s.values()) for s in spent)
            t = scroll["times"]
            frames = [b - a for a, b in zip(t, t[1:])]
            out.update(frame_median=statistics.median(frames), frame_p95=pct(frames, 95), scroll_ms=t[-1] - t[0],
                       frames=len(frames), view=scroll["view"])
            now = page_processes(program_pid)
            if now != pages:
                out["note"] = f"page process changed: {pages} -> {now}"
            out["gpu_worker"] = [GPU_WORKER in thread_names(p) for p in now]
        except Exception as e:  # noqa: BLE001 - a run that breaks is reported, the others go on
            if isinstance(e, TimedOut):
                raise
            out["error"] = repr(e)[:300]
            out["page_processes"] = [page_processes(p) for p in processes_with(w.scratch)]
    return out


def line(r):
    if "error" in r:
        return f"{r['side']}: FAILED ({r['error']}; page processes then: {r.get('page_processes')})"
    seen = "gpu" if any(r["gpu_worker"]) else "cpu"
    threads = ", ".join(f"{GPU_WORKER} {'there' if g else 'absent'}" for g in r["gpu_worker"]) or "no page process"
    return (f"{r['side']}: load {r['load']:.2f}, sign-in→register {r['signin_ms']:.0f} ms, start→register "
            f"{r['launch_ms']:.0f} ms, scroll {r['frames']} frames median {r['frame_median']:.1f} ms "
            f"p95 {r['frame_p95']:.1f} ms total {r['scroll_ms']:.0f} ms (page CPU {r['scroll_cpu_ms']:.0f} ms: main "
            f"{r['cpu_main']:.0f}, Skia {r['cpu_skia']:.0f}, llvmpipe {r['cpu_llvmpipe']:.0f}, other {r['cpu_other']:.0f}), "
            f"page process: {threads} → {seen}" + ("" if seen == r["side"] else " (NOT the side asked for)")
            + (f", {r['note']}" if "note" in r else ""))


FIGURES = [("signin_ms", "register: sign-in click → register painted (ms)"),
           ("launch_ms", "register: program start → register painted (ms)"),
           ("frame_median", "inventory scroll: frame median (ms)"),
           ("frame_p95", "inventory scroll: frame p95 (ms)"),
           ("scroll_ms", "inventory scroll: total (ms)"),
           ("scroll_cpu_ms", "inventory scroll: page process CPU (ms)"),
           ("cpu_main", "  of it the page's main thread (ms)"),
           ("cpu_skia", "  of it Skia's painting workers (ms)"),
           ("cpu_llvmpipe", "  of it Mesa's llvmpipe threads (ms)")]


def table(pairs):
    done = [p for p in pairs if "error" not in p["cpu"] and "error" not in p["gpu"]]
    view = "×".join(map(str, done[0]["cpu"]["view"])) if done else "?"
    rows = [f"{len(done)} complete pairs of {len(pairs)}, window {view}; medians; ratio = the median of the pairs' gpu ÷ cpu", "",
            "| figure | cpu (=1) | gpu (=0) | gpu ÷ cpu |", "|---|---|---|---|"]
    for key, name in FIGURES if done else []:
        cpu = statistics.median(p["cpu"][key] for p in done)
        gpu = statistics.median(p["gpu"][key] for p in done)
        ratio = statistics.median(p["gpu"][key] / p["cpu"][key] for p in done if p["cpu"][key])
        rows.append(f"| {name} | {cpu:.1f} | {gpu:.1f} | {ratio:.2f}× |")
    return "\n".join(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "quenby-automation"))
    ap.add_argument("--home", default=os.path.join(ROOT, "build-bench", "data", "1y"),
                    help="a data home (data/ and state/) to copy; the bench's one-year database by default")
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--timeout", type=int, default=3600)
    opts = ap.parse_args()
    # One copy for every run: the first start takes the day's backup and the read indexes, and one
    # cache folder, so Mesa's shader cache is as warm as on a shop's computer.
    with reported_on_copy("paint", opts.home, opts.timeout, "paint-results.md") as (home, cache, say):
        say(f"load at start {os.getloadavg()[0]:.2f}; {VARIABLE}=1 is cpu, =0 is gpu; warming up (not counted)")
        for side in ("cpu", "gpu"):
            say("  warm-up " + line(one_run(opts.program, home, cache, side, first=side == "cpu")))
        pairs = []
        for i in range(opts.pairs):
            order = ("cpu", "gpu") if i % 2 == 0 else ("gpu", "cpu")
            pair = {side: one_run(opts.program, home, cache, side, first=False) for side in order}
            pairs.append(pair)
            say(f"pair {i + 1}:\n" + "\n".join("  " + line(pair[s]) for s in order))
        say("\n" + table(pairs))


if __name__ == "__main__":
    main()
