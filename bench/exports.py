#!/usr/bin/env python3
"""The CSV exports in the real window, on the bench's shops of several years, beside the backend's own reads.

For each size (1, 5 and 10 years of the 3,000-product shop unless --years says otherwise) the bench's
generator makes the shop once (`bench/run.sh [--years N] --data-only`, cached in build-bench/data/),
and build/quenby-automation starts on a copy of it under Xvfb at 1280x800 with WebKitWebDriver. The
owner (Sophea, no PIN in the bench's data) signs in, opens the Reports tab and exports each kind in
turn (sale lines, stock movements and batches unless --kinds says otherwise) by a driver click on its
button, and on Approve when the owner's confirmation is asked. Taken for each export:
- the time from that click to the frame after the one whose toast names the saved file, taken in the
  page (the driver looks for it twice a second, so its own scripts do not slow the page);
- the page process's peak resident memory (VmRSS of the window's WebKitWebProcess, sampled every
  --sample ms, 50 by default) above what it held just before the click;
- the file's size and lines, checked against the rows the export wrote.
Then, with the window closed, on the same copy (bench/exportReads.ts): the backend's own read of the
same rows (the export's statement whole, without pieces), stepped to its end by the native tool
(`quenby-bench time`, the SQL alone), and answered by `quenby-host`'s `db_select` as the page's adapter
would receive it (a JSON object per row), timed to the answer's last byte; beside them the export's
reader in pieces through `quenby-host` (each piece's CSV text received, written nowhere), outside the
window; the median of --reads runs each. --rounds repeats the window's exports and the reads after
them: the table gives their medians and each round's window ÷ quenby-host, as the machine's load moves.
--baseline OTHER/quenby-automation exports in another build's window too in each round, the two taking
turns at going first, and adds that window's time and each round's ratio of the two. --cpu prints the CPU
seconds each thread of the program and its page spent through each export. Run it pinned to the cores it
may use (`taskset -c 2,3 python3 bench/exports.py ...`): the program, its page, Xvfb and quenby-host
all inherit them. A report, in no test, with no goal:

    python3 bench/exports.py [--years 1,5,10] [--kinds sales,movements,batches] [--program P]
                             [--baseline P] [--rounds N] [--cpu] [--cap 900] [--markdown FILE]

BENCH_STEPS=1 prints each click as it is sent.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "bench"), os.path.join(ROOT, "frontend", "test", "desktop"),
                os.path.join(ROOT, "tests", "shell")]
from desktop_window import DesktopWindow  # noqa: E402
from shops import on_copies, shop_home, write_markdown  # noqa: E402
from webdriver_test import (accept_terms, arm_time_limit, children_named, page_processes, proc_stat,  # noqa: E402
                            processes_with, resident_kib, set_aside_greetings, wait_until)

SIZE = "1280x800"
OWNER = "Sophea"
KINDS = ["sales", "movements", "batches", "products"]
BUTTON = {"products": 0, "batches": 1, "sales": 2, "movements": 3}  # the export card's order
LABEL = {"sales": "sale lines", "movements": "stock movements", "batches": "batches", "products": "products"}


class Sampler(threading.Thread):
    """The peak of the page processes' resident memory, read every `step` seconds until stopped."""

    def __init__(self, program_pid, step):
        super().__init__(daemon=True)
        self.pid, self.step, self.peak, self.samples = program_pid, step, 0, 0
        self.done = threading.Event()

    def kib(self):
        # The page processes are looked for again each second: a walk of /proc every sample would
        # cost more than the sampling.
        now = time.monotonic()
        if now - getattr(self, "found_at", -10) > 1:
            self.pages, self.found_at = page_processes(self.pid), now
        return sum(resident_kib(p) or 0 for p in self.pages)

    def run(self):
        while not self.done.is_set():
            self.peak = max(self.peak, self.kib())
            self.samples += 1
            self.done.wait(self.step)

    def stop(self):
        self.done.set()
        self.join()
        return self.peak


TICK = os.sysconf("SC_CLK_TCK")


def cpu_by_thread(program_pid):
    """CPU seconds of the program and its page processes by thread name, numbers left out of the
    names ("llvmpipe-3" counts as "llvmpipe"), each with its process: {"page llvmpipe": s, ...};
    "(all)" of each process counts its ended threads too."""
    out = {}
    for who, pids in (("program", [program_pid]), ("page", children_named(program_pid, "WebKitWebProces")),
                      ("network", children_named(program_pid, "WebKitNetworkPr"))):
        for pid in pids:
            try:
                _, fields = proc_stat(f"/proc/{pid}/stat")
                out[f"{who} (all)"] = out.get(f"{who} (all)", 0) + (int(fields[11]) + int(fields[12])) / TICK
                tasks = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            for task in tasks:
                try:
                    name, fields = proc_stat(f"/proc/{pid}/task/{task}/stat")
                except OSError:
                    continue
                key = f"{who} {name.rstrip('0123456789:-#').strip() or name}"
                out[key] = out.get(key, 0) + (int(fields[11]) + int(fields[12])) / TICK
    return out


def cpu_spent(before, after):
    """What each name spent between two readings, the largest first, leaving out what spent under 0.05 s."""
    spent = {k: after[k] - before.get(k, 0) for k in after}
    return ", ".join(f"{k} {v:.2f}" for k, v in sorted(spent.items(), key=lambda kv: -kv[1]) if v >= 0.05)


STEPS = []


def say_step(what):
    STEPS.append(what)
    if os.environ.get("BENCH_STEPS"):
        print(f"      {time.strftime('%H:%M:%S')} {what}", flush=True)


def js(w, expression, timeout=30):
    try:
        return w.session.run(expression, timeout).get("ok")
    except Exception:  # noqa: BLE001 - a script time-out: the page is busy
        return None


def click(w, selector, index=None, text=None):
    """A driver click on a marked element (the index-th match, or the first holding `text`)."""
    pick = f"[{index}]" if index is not None else f".find((e) => e.textContent.includes({json.dumps(text)}))"
    ok = js(w, f"(() => {{ const e = [...document.querySelectorAll({json.dumps(selector)})]{pick};"
               " document.querySelectorAll('[data-wd]').forEach((x) => x.removeAttribute('data-wd'));"
               " if (!e) return false; e.setAttribute('data-wd', '1'); e.scrollIntoView({block: 'center'}); return true; })()")
    if not ok:
        raise RuntimeError(f"nothing to click at {selector} {index if index is not None else text}")
    say_step(f"click {selector} {index if index is not None else text}")
    press(w)


def press(w):
    """The driver's click on the marked element. A dialog the click itself opens over the element
    makes WebKitWebDriver answer "element click intercepted" after the click went through."""
    try:
        w.session._value("POST", f"/element/{w.element('[data-wd]')}/click", {}, timeout=3600)
    except Exception as e:  # noqa: BLE001
        if "intercepted" not in str(e) or not js(w, "!!document.querySelector('.modal')"):
            raise


def saved_toast(kind):
    return (f"[...document.querySelectorAll('.toast')].map((t) => t.textContent)"
            f".find((t) => t.includes('quenby-{kind}-')) ?? null")


# Times the export in the page: from the last click before its end (the export's button, or
# Approve when the owner's confirmation was asked) to the frame after the toast naming the file.
# The driver then looks only twice a second, so its own scripts do not slow the page it times.
WATCH_END = """(() => { const w = window.__export = {start: null, end: null};
  addEventListener('click', (e) => { if (w.end === null) w.start = e.timeStamp; }, true);
  const seen = () => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(%s));
  const o = new MutationObserver(() => { if (w.end === null && seen()) {
    o.disconnect(); requestAnimationFrame(() => requestAnimationFrame(() => { w.end = performance.now(); })); } });
  o.observe(document.body, {subtree: true, childList: true, characterData: true});
  return true; })()"""


def export_once(w, pid, kind, cap, step, say, cpu=False):
    """One export through the card: its ms, the page's peak above before, the file's bytes and lines;
    with `cpu`, the CPU seconds each thread spent from the click to the end, by name."""
    before = Sampler(pid, step).kib()
    cpu_before = cpu_by_thread(pid) if cpu else None
    js(w, WATCH_END % json.dumps(f"quenby-{kind}-"))
    sampler = Sampler(pid, step)
    sampler.start()
    t0 = time.monotonic()
    click(w, ".rep-exports button", index=BUTTON[kind])
    # Either the owner's confirmation shows, or (confirmed in the last two minutes) the export runs.
    asked = wait_until(lambda: js(w, f"document.querySelector('.approval') ? 'asked' : ({saved_toast(kind)})"
                                     " || document.querySelector('.rep-exports button:disabled') ? 'running' : null", 5),
                       timeout=30, step=0.05)
    if asked == "asked":
        # The owner's confirmation (no PIN here): the export starts at Approve.
        approve = "document.querySelector('.approval').parentElement.querySelector('.modal-foot .btn-pri')"
        wait_until(lambda: js(w, f"!{approve}.disabled"), timeout=10)
        js(w, f"(document.querySelectorAll('[data-wd]').forEach((x) => x.removeAttribute('data-wd')),"
              f" {approve}.setAttribute('data-wd', '1'), true)")
        t0 = time.monotonic()
        press(w)
    ended = wait_until(lambda: js(w, "window.__export.end !== null && window.__export.end - window.__export.start", 5),
                       timeout=cap, step=0.5)
    peak = sampler.stop()
    cpu_text = cpu_spent(cpu_before, cpu_by_thread(pid)) if cpu else None
    shown = js(w, saved_toast(kind), 60) if ended else None
    ms = ended or (time.monotonic() - t0) * 1000
    if not shown:
        failure = js(w, "[...document.querySelectorAll('.toast')].map((t) => t.textContent).join(' | ')", 60)
        say(f"    {kind}: no saved file within {cap} s ({failure or 'no toast'})")
        return {"slow": cap, "peak_kib": peak - before, "before_kib": before}
    path = shown.strip()
    size, lines = os.path.getsize(path), 0
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 24), b""):
            lines += chunk.count(b"\r\n")
    os.remove(path)  # the next size's copy should not carry it
    return {"ms": ms, "peak_kib": peak - before, "before_kib": before, "bytes": size, "rows": lines - 1,
            "samples": sampler.samples, **({"cpu": cpu_text} if cpu else {})}


def in_window(program, home, kinds, cap, step, say, cpu=False):
    out, broken = {}, []
    with DesktopWindow(program, home, size=SIZE) as w:
        pid = processes_with(w.scratch)[0]
        try:
            accept_terms(w, 240)
            w.wait("!!document.querySelector('.user-tile') && !document.querySelector('.backup-line .backup-spin')", 1800)
            click(w, ".user-tile", text=OWNER)
            if not w.wait("!!document.querySelector('nav.nav')", 120):
                raise RuntimeError("the owner was not signed in")
            set_aside_greetings(w, w.escape, first_wait=5)
            click(w, "nav.nav button[aria-label='Dashboard']", index=0)
            w.wait("!!document.querySelector('.dash-tabs button')", 120)
            click(w, ".dash-tabs button", index=1)
            if not w.wait("!!document.querySelector('.rep-exports button')", 600):
                raise RuntimeError("the Reports tab did not show its exports")
            for kind in kinds:
                # The previous export's page work settles before the next one is timed.
                wait_until(lambda: js(w, "!document.querySelector('.rep-exports button:disabled')", 5), timeout=cap)
                time.sleep(2)
                out[kind] = export_once(w, pid, kind, cap, step, say, cpu)
                say(f"    {kind}: {figure(out[kind])}")
                if cpu:
                    say(f"      CPU seconds: {out[kind]['cpu']}")
        except Exception as e:  # noqa: BLE001 - the figures taken so far stand
            broken.append(f"{e} (at: {STEPS[-1] if STEPS else 'the start'})")
            say(f"    broken: {e}")
            shot = os.path.join(ROOT, "build-bench", "exports-broken.png")
            w.screenshot(shot)
            say(f"    the window then: {shot}")
    return out, broken


def backend_reads(home, kinds, reads):
    """The backend's own read of each kind's rows, from bench/exportReads.ts."""
    entry = os.path.join(ROOT, "build-bench", "js", "exportReads.mjs")
    subprocess.run([os.path.join(ROOT, "frontend", "node_modules", ".bin", "rolldown"), "bench/exportReads.ts",
                    "-o", entry, "-p", "node", "-f", "esm"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, QUENBY_ROOT=ROOT, TZ="Asia/Phnom_Penh")
    run = subprocess.run(["node", entry, home, ",".join(kinds), str(reads)], cwd=ROOT, env=env,
                         stdout=subprocess.PIPE, text=True, check=True)
    return json.loads(run.stdout.strip().splitlines()[-1])


def figure(f):
    if not f:
        return "—"
    if "slow" in f:
        return f"> {f['slow']} s, page +{f['peak_kib'] / 1024:,.0f} MB"
    return f"{f['ms'] / 1000:,.2f} s, {f['rows']:,} rows, {f['bytes'] / 1e6:,.1f} MB, page +{f['peak_kib'] / 1024:,.0f} MB " \
           f"(from {f['before_kib'] / 1024:,.0f} MB, {f['samples']} samples)"


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2] if xs else None


def table(years, kinds, figures):
    """Medians over the rounds; the page's peak the largest of them; window ÷ quenby-host each round's
    ratio, their median and range (the window and the reads of one round run back to back); with a
    baseline, its window's median time and each round's window ÷ baseline's, their median and range."""
    head = ["export", "rows", "window: time", "page's peak above before", "backend: SQL stepped",
            "backend: rows answered by quenby-host", "reader in pieces through quenby-host", "window ÷ SQL",
            "window ÷ quenby-host"]
    baseline = any("baseline" in r for y in years for r in figures[y]["rounds"])
    if baseline:
        head += ["baseline's window: time", "window ÷ baseline's"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for y in years:
        rounds = figures[y]["rounds"]
        for kind in kinds:
            fs = [r["window"][kind] for r in rounds if kind in r["window"]]
            if not fs:
                continue
            rs = [r["reads"][kind] for r in rounds if kind in r["reads"]]
            timed = [f["ms"] for f in fs if "ms" in f]
            ms = median(timed) if len(timed) == len(fs) else None
            peak = max(fs, key=lambda f: f["peak_kib"])
            r = {k: median([x[k] for x in rs]) for k in ("rows", "native_ms", "host_ms", "host_bytes", "pieces_ms")} if rs else {}
            ratios = sorted(r_["window"][kind]["ms"] / r_["reads"][kind]["host_ms"] for r_ in rounds
                            if "ms" in r_["window"].get(kind, {}) and kind in r_["reads"])
            spread = f" ({ratios[0]:.2f}-{ratios[-1]:.2f})" if len(ratios) > 1 else ""
            paired = sorted(r_["window"][kind]["ms"] / r_["baseline"][kind]["ms"] for r_ in rounds
                            if "ms" in r_["window"].get(kind, {}) and "ms" in r_.get("baseline", {}).get(kind, {}))
            base = [r_["baseline"][kind]["ms"] for r_ in rounds if "ms" in r_.get("baseline", {}).get(kind, {})]
            cells = [f"{y} year{'s' if y > 1 else ''}: {LABEL[kind]}",
                     f"{r.get('rows', fs[0].get('rows', 0)):,}",
                     f"{ms / 1000:,.2f} s" if ms else f"> {max(f.get('slow', 0) for f in fs)} s",
                     f"{peak['peak_kib'] / 1024:,.0f} MB (from {peak['before_kib'] / 1024:,.0f})",
                     f"{r['native_ms'] / 1000:,.2f} s" if r else "—",
                     f"{r['host_ms'] / 1000:,.2f} s ({r['host_bytes'] / 1e6:,.0f} MB)" if r else "—",
                     f"{r['pieces_ms'] / 1000:,.2f} s" if r else "—",
                     f"{ms / r['native_ms']:.2f}×" if r and ms else "—",
                     f"{median(ratios):.2f}×{spread}" if ratios else "—"]
            if baseline:
                cells += [f"{median(base) / 1000:,.2f} s" if base else "—",
                          f"{median(paired):.2f}× ({paired[0]:.2f}-{paired[-1]:.2f})" if paired else "—"]
            lines.append("| " + " | ".join(cells) + " |")
    loads = ", ".join(f"{y}y: {figures[y]['load']:.2f}→{figures[y]['load_end']:.2f}" for y in years)
    notes = [f"{y} years: {b}" for y in years for r in figures[y]["rounds"] for b in r["broken"]]
    n = len(figures[years[0]]["rounds"])
    each = "the window's exports (the program's and the baseline's, which goes first alternating)" if baseline \
        else "the window's exports"
    return "\n".join(lines + ["", f"Window {SIZE}; {n} round{'s' if n > 1 else ''} of each size, each {each}"
                                 f" then the backend's reads. 1-minute load average at the start → end of each size: {loads}."]
                     + (["", "Not measured:"] + notes if notes else []))


def list_of(allowed, convert=str):
    def parse(text):
        parts = text.split(",")
        if not parts or any(p not in allowed for p in parts) or len(set(parts)) != len(parts):
            raise argparse.ArgumentTypeError(f"must be some of {', '.join(allowed)} with commas, not {text!r}")
        return [convert(p) for p in parts]
    return parse


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "quenby-automation"))
    ap.add_argument("--baseline", help="another build's quenby-automation, whose window exports the same in each round,"
                                       " the two taking turns at going first")
    ap.add_argument("--years", type=list_of([str(n) for n in range(1, 21)], int), default=[1, 5, 10])
    ap.add_argument("--kinds", type=list_of(KINDS), default=["sales", "movements", "batches"])
    ap.add_argument("--cap", type=int, default=900, help="seconds an export may take before it is written \"> N s\"")
    ap.add_argument("--sample", type=int, default=50, help="ms between two readings of the page's memory")
    ap.add_argument("--reads", type=int, default=3, help="runs of each backend read in a round (their median)")
    ap.add_argument("--rounds", type=int, default=1, help="rounds of the window's exports and the reads after them")
    ap.add_argument("--no-reads", action="store_true", help="the window's figures only")
    ap.add_argument("--cpu", action="store_true", help="also prints the CPU seconds of each thread through each export")
    ap.add_argument("--markdown", help="also writes the table to this file")
    ap.add_argument("--timeout", type=int, default=6 * 3600)
    opts = ap.parse_args()
    for program in [opts.program] + ([opts.baseline] if opts.baseline else []):
        if not os.access(program, os.X_OK):
            sys.exit(f"exports: no program at {program}; build it with -DQUENBY_BUILD_SHELL=ON")
    homes = {y: shop_home("exports", ["--years", str(y)] if y > 1 else []) for y in opts.years}
    arm_time_limit(opts.timeout)
    say = lambda s: print(s, flush=True)  # noqa: E731

    def one(y, home):
        load = os.getloadavg()[0]
        rounds = []
        for n in range(opts.rounds):
            say(f"{y} year(s), round {n + 1}: load {os.getloadavg()[0]:.2f}")
            sides = [("program", opts.program)] + ([("baseline", opts.baseline)] if opts.baseline else [])
            got = {}
            for side, program in (sides if n % 2 == 0 else sides[::-1]):
                if opts.baseline:
                    say(f"  {side}: {program}")
                got[side] = in_window(program, home, opts.kinds, opts.cap, opts.sample / 1000, say, opts.cpu)
            window, broken = got["program"]
            reads = {} if opts.no_reads else backend_reads(home, opts.kinds, opts.reads)
            for kind, r in reads.items():
                say(f"    {kind}: backend {r['rows']:,} rows, SQL {r['native_ms']:,.0f} ms, answered by quenby-host"
                    f" {r['host_ms']:,.0f} ms ({r['host_bytes'] / 1e6:,.0f} MB),"
                    f" the export's reader in pieces through quenby-host {r['pieces_ms']:,.0f} ms")
            rounds.append({"window": window, "reads": reads, "broken": broken,
                           **({"baseline": got["baseline"][0]} if opts.baseline else {})})
        return {"rounds": rounds, "load": load, "load_end": os.getloadavg()[0]}

    try:
        figures = on_copies(homes, "quenby-exports-", one)
        text = table(opts.years, opts.kinds, figures)
        print("\n" + text)
        write_markdown(opts.markdown, text)
    finally:
        signal.alarm(0)


if __name__ == "__main__":
    main()
