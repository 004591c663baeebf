#!/usr/bin/env python3
"""What one press costs the page in the real window, per view, two builds paired: the CPU-seconds the
page's processes spend in the seconds after a press that changes nothing (a person's click on the
view's title, through the X server), by kind of thread, and the program's own process beside them.

Each run starts a build afresh (Xvfb, WebKitWebDriver, the window as WebKitWebDriver starts it:
GTK's overlay scrollbars on, as a person's start has them) on one copy of the bench's one-year
database (3,000 products), signs the owner in and goes through every view of the menu: it waits
until the view stands still and the page's processes have three quiet seconds, reads them over
SECONDS with no press (what the view still does by itself), then presses and reads them SECONDS
later. Each painting is run, the program's own (WEBKIT_SKIA_ENABLE_CPU_RENDERING left to the
program) and the person's =0 (Skia through its GPU worker); the builds run back to back, which goes
first alternating. A report, with no goal. Pin it to the cores it may use:

    taskset -c 6,7 python3 bench/press.py --before <build>/quenby-automation [--after build/quenby-automation]
        [--rounds 3] [--home build-bench/data/1y]
"""
import argparse
import json
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "bench"), os.path.join(ROOT, "frontend", "test", "desktop"),
                os.path.join(ROOT, "tests", "shell")]
from desktop_window import DesktopWindow  # noqa: E402
from painting_test import VARIABLE  # noqa: E402
from shops import reported_on_copy  # noqa: E402
from webdriver_test import TimedOut, accept_terms, page_processes, processes_with, set_aside_greetings  # noqa: E402
from x_press import XPointer, cpu_ms, program_environ, wait_at_rest  # noqa: E402

SECONDS = 6
OWNER = "Sophea"  # no PIN in the bench's shop
PAINTINGS = {"shipped": None, "gpu": "0"}
# Before a press: three seconds in a row with less than a tenth of a CPU-second each, the view's own
# late work (a read, its pictures) over.
QUIET_S, QUIET_SPELL_S, QUIET_WITHIN_S = 0.1, 3, 90
TITLE = "(e => { const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })(document.querySelector('.topbar h1'))"


def one_run(program, home, cache, build, painting, first):
    """One start of `program` on the shop: {view: {"all", "main", "skia", "llvmpipe", "other", "ui"}}, or
    {"error": ...} for a run that broke."""
    env = {"XDG_CACHE_HOME": cache}
    if PAINTINGS[painting] is not None:
        env[VARIABLE] = PAINTINGS[painting]
    out = {"build": build, "painting": painting, "load": os.getloadavg()[0], "views": {}}
    with DesktopWindow(program, home, size="1280x800", env=env) as w:
        try:
            program_pid = processes_with(w.scratch)[0]
            out["overlay"] = program_environ(program_pid).get("GTK_OVERLAY_SCROLLING")
            if first:  # the copy's first start: the terms, then its day's backup behind the sign-in screen
                accept_terms(w, 240)
            w.wait("!!document.querySelector('.user-tile') && !document.querySelector('.backup-line .backup-spin')", 240)
            w.js(f"[...document.querySelectorAll('.user-tile')].find((e) => e.textContent.includes({OWNER!r})).click(), true")
            if not w.wait("!!document.querySelector('nav.nav')", 120):
                raise RuntimeError("the owner did not sign in")
            set_aside_greetings(w, w.escape, first_wait=2)
            if first:  # the start's own work done: the day's backup, the read indexes, Mesa's shader cache
                return out
            pages = page_processes(program_pid)
            pointer = XPointer(program_pid)
            views = w.js("[...document.querySelectorAll('nav.nav button')].map((b) => b.getAttribute('aria-label'))")
            for view in views:
                w.js(f"document.querySelector({json.dumps('nav.nav button[aria-label=' + json.dumps(view) + ']')}).click(), true")
                w.wait("document.querySelector('.topbar h1')?.textContent === " + json.dumps(view), 60)
                w.at_rest(60)
                if wait_at_rest(pages, QUIET_S, QUIET_WITHIN_S, QUIET_SPELL_S) is None:
                    out["views"][view] = {"error": f"no {QUIET_SPELL_S} quiet seconds within {QUIET_WITHIN_S} s"}
                    continue
                x, y = w.js(TITLE)
                # The same seconds with no press first: what the view still does by itself.
                was = cpu_ms(pages)
                time.sleep(SECONDS)
                idle = (cpu_ms(pages) - was) / 1000
                ui = cpu_ms([program_pid])
                spent = pointer.press_and_read(pages, x, y, SECONDS)
                spent.update(ui=(cpu_ms([program_pid]) - ui) / 1000, idle=idle)
                out["views"][view] = spent
            if page_processes(program_pid) != pages:
                out["note"] = f"page process changed: {pages} -> {page_processes(program_pid)}"
        except Exception as e:  # noqa: BLE001 - a run that breaks is reported, the others go on
            if isinstance(e, TimedOut):
                raise
            out["error"] = repr(e)[:300]
    return out


def line(r):
    if "error" in r:
        return f"{r['build']}/{r['painting']}: FAILED ({r['error']})"
    views = ", ".join(f"{v} {s['idle']:.2f}/{s['all']:.2f}" if "all" in s else f"{v} ({s['error']})"
                      for v, s in r["views"].items())
    return (f"{r['build']}/{r['painting']}: load {r['load']:.2f}, GTK_OVERLAY_SCROLLING={r['overlay']}; "
            f"CPU-s with no press/after the press: {views}" + (f"; {r['note']}" if "note" in r else ""))


def table(runs, painting):
    done = [r for r in runs if r["painting"] == painting and "error" not in r]
    views = list(dict.fromkeys(v for r in done for v in r["views"]))
    counts = ", ".join(f"{b} {sum(r['build'] == b for r in done)}" for b in ("before", "after"))
    rows = [f"Painting: {painting}. The page's CPU-seconds in {SECONDS} s with no press, then in the {SECONDS} s after one "
            f"press (of it llvmpipe's) [the program's own process]; medians of {counts} runs.", "",
            "| view | before: no press | before: after a press | after: no press | after: after a press |",
            "|---|---|---|---|---|"]
    for v in views:
        cells = []
        for build in ("before", "after"):
            got = [r["views"][v] for r in done if r["build"] == build and "all" in r["views"].get(v, {})]
            med = {k: statistics.median(g[k] for g in got) for k in ("idle", "all", "llvmpipe", "ui")} if got else None
            cells += [f"{med['idle']:.2f}", f"{med['all']:.2f} ({med['llvmpipe']:.2f}) [{med['ui']:.2f}]"] if med else ["—", "—"]
        rows.append(f"| {v} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--before", required=True, help="the build before the change (its quenby-automation)")
    ap.add_argument("--after", default=os.path.join(ROOT, "build", "quenby-automation"))
    ap.add_argument("--home", default=os.path.join(ROOT, "build-bench", "data", "1y"),
                    help="a data home (data/ and state/) to copy; the bench's one-year database by default")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--timeout", type=int, default=7200)
    opts = ap.parse_args()
    cores = len(os.sched_getaffinity(0))
    with reported_on_copy("press", opts.home, opts.timeout, f"press-results-{cores}cores.md") as (home, cache, say):
        say(f"{cores} cores, load at start {os.getloadavg()[0]:.2f}; before {opts.before}, after {opts.after}; "
            "warming up (not counted)")
        programs = {"before": opts.before, "after": opts.after}
        one_run(opts.after, home, cache, "after", "shipped", first=True)
        runs = []
        for i in range(opts.rounds):
            order = ("before", "after") if i % 2 == 0 else ("after", "before")
            for painting in PAINTINGS:
                for build in order:
                    runs.append(one_run(programs[build], home, cache, build, painting, first=False))
                    say(f"round {i + 1}: " + line(runs[-1]))
        say(f"\n{cores} cores, load at end {os.getloadavg()[0]:.2f}")
        for painting in PAINTINGS:
            say("\n" + table(runs, painting))


if __name__ == "__main__":
    main()
