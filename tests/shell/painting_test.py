#!/usr/bin/env python3
"""The page paints on the CPU, as the program ships, unless the person asked
for the GPU.

WebKit's GPU painting worker (the SkiaGPUWorker threads of the page's
process) dies now and then on Mesa's software OpenGL, taking the page and the
cart with it. Each case starts a program on its own fresh folders under one
Xvfb, without the driver, and reads the thread names of its page's process
(/proc/<pid>/task/*/comm) until the page has started painting (its
SkiaCPUWorker threads, which both ways of painting start) and a while after:
the GPU workers start with them when they start at all.

The window tests must see the painting the program ships with, so the cases
start quenby-automation as the window drivers do. Each driver is first run
against a stand-in program that writes down the arguments and environment it
was started with, and is stopped there: no driver may set the painting
variable, nor turn GTK's overlay scrollbars off (a person's start has them on,
and their fading after each press is what the page's own scrollbars spare the
window), and the program is then started with each set of switches the
drivers gave it (--automation under WebKitWebDriver, none for a print).
"""
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import (die_with_parent, driver_options, page_processes, program_env, run_checked,  # noqa: E402
                            start_display, stop_children, thread_names, wait_until)

VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
GPU_WORKER = "SkiaGPUWorker"
CPU_WORKER = "SkiaCPUWorker"
# GTK's switch for overlay scrollbars: unset is on.
OVERLAY = "GTK_OVERLAY_SCROLLING"
# How long the threads are read after the page's painting workers showed.
SETTLE_S = 3

# The variable as the person left it: None (not set), or "0" to keep the GPU worker.
CHOICES = [None, "0"]

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# Every window driver: the screens' and the shell's.
DRIVERS = sorted(glob.glob(os.path.join(ROOT, "frontend", "test", "desktop", "*_desktop.py"))
                 + glob.glob(os.path.join(ROOT, "tests", "shell", "*webdriver_test.py")))
# The required options a driver takes beyond --program, --home and --screenshots.
EXTRA_OPTIONS = {
    "products_desktop.py": lambda tmp: ["--picture", os.path.join(tmp, "picture.png")],
    "register_big_desktop.py": lambda tmp: ["--last", "Zzyzx balm 10 g", "--products", "3000"],
    "list_pictures_desktop.py": lambda tmp: ["--pictures", "[]"],
}

# Writes down how it was started (its first start only) and ends.
STAND_IN = """#!{python} -I
import json, os, sys
record = {record!r}
if not os.path.exists(record):
    with open(record + ".part", "w") as f:
        json.dump({{"argv": sys.argv[1:], "env": dict(os.environ)}}, f)
    os.rename(record + ".part", record)
"""


def driver_start(driver, tmp, timeout=60):
    """How `driver` starts the program: ({"argv", "env"} its stand-in was given, None), or
    (None, the driver's output) when it started none within `timeout`."""
    name = os.path.basename(driver)
    folder = os.path.join(tmp, name)
    os.makedirs(os.path.join(folder, "home"))
    record = os.path.join(folder, "start.json")
    program = os.path.join(folder, "program")
    with open(program, "w") as f:
        f.write(STAND_IN.format(python=sys.executable, record=record))
    os.chmod(program, 0o755)
    args = [sys.executable, driver, "--program", program, "--screenshots", os.path.join(folder, "shots"),
            "--timeout", str(timeout + 30)]
    if os.path.dirname(os.path.abspath(driver)) != os.path.dirname(os.path.abspath(__file__)):
        args += ["--home", os.path.join(folder, "home")]
    args += EXTRA_OPTIONS.get(name, lambda _: [])(folder)
    with open(os.path.join(folder, "driver.log"), "wb") as out:
        p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        try:
            wait_until(lambda: os.path.exists(record) or p.poll() is not None, timeout=timeout, step=0.1)
        finally:
            stop_children([p])
    if os.path.exists(record):
        with open(record) as f:
            return json.load(f), None
    with open(os.path.join(folder, "driver.log"), errors="replace") as f:
        return None, f.read()


def switches(argv):
    """The switches that take no value, which say how the program runs; a value is a file or
    address of the driver's own run."""
    return tuple(a for a in argv if "=" not in a)


def painting_threads(command, env, timeout=90):
    """Every thread name seen in the page processes of the program `command` starts, from its
    start until SETTLE_S after its painting workers showed (or `timeout`)."""
    seen = set()
    p = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         preexec_fn=die_with_parent)
    try:
        deadline = time.monotonic() + timeout
        settled = None
        while time.monotonic() < (settled or deadline) and p.poll() is None:
            for pid in page_processes(p.pid):
                seen |= thread_names(pid)
            if settled is None and CPU_WORKER in seen:
                settled = time.monotonic() + SETTLE_S
            time.sleep(0.05)
    finally:
        stop_children([p])
    return seen


def main():
    opts = driver_options(400, home=False, extra=[("--shipped", "the program as it ships (build/quenby)")])
    programs = {"shipped": opts.shipped, "automation": opts.program}
    return run_checked("quenby-painting-", lambda *run: _checks(programs, *run))


def _checks(programs, tmp, children, sessions, checks):
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        starts = dict(zip(DRIVERS, pool.map(lambda d: driver_start(d, tmp), DRIVERS)))
    shapes = {}
    for driver, (start, said) in starts.items():
        name = os.path.relpath(driver, ROOT)
        checks.check(f"{name} starts the program", start is not None, said)
        if start is None:
            continue
        checks.check(f"{name} leaves the painting to the program",
                     start["env"].get(VARIABLE) == os.environ.get(VARIABLE), start["env"].get(VARIABLE))
        checks.check(f"{name} starts the program with GTK's overlay scrollbars on",
                     start["env"].get(OVERLAY) in (None, "1"), start["env"].get(OVERLAY))
        shapes.setdefault(switches(start["argv"]), name)

    env = program_env(os.path.join(tmp, "data"), os.path.join(tmp, "state"), tmp)
    start_display(env, children)
    # The shipped program as a person starts it, and the test build as each driver does.
    runs = [("shipped program", [programs["shipped"]])]
    runs += [(f"test build with {' '.join(shape) or 'no switch'}, as {name} starts it", [programs["automation"], *shape])
             for shape, name in sorted(shapes.items())]
    n = 0
    for which, command in runs:
        for value in CHOICES:
            n += 1
            case_env = program_env(os.path.join(tmp, f"data{n}"), os.path.join(tmp, f"state{n}"),
                                   os.path.join(tmp, f"scratch{n}"))
            case_env["DISPLAY"] = env["DISPLAY"]
            case_env.pop(VARIABLE, None)
            if value is not None:
                case_env[VARIABLE] = value
            seen = painting_threads(command, case_env)
            asked = "unset" if value is None else f"={value}"
            checks.check(f"the {which} ({VARIABLE} {asked}) paints its page", CPU_WORKER in seen,
                         sorted(seen))
            checks.check(f"the {which} ({VARIABLE} {asked}) "
                         f"{'keeps' if value == '0' else 'has no'} GPU painting worker",
                         (GPU_WORKER in seen) == (value == "0"), sorted(seen))


if __name__ == "__main__":
    sys.exit(main())
