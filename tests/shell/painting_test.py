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
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import (die_with_parent, driver_options, page_processes, program_env, run_checked,  # noqa: E402
                            start_display, stop_children, thread_names)

VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
GPU_WORKER = "SkiaGPUWorker"
CPU_WORKER = "SkiaCPUWorker"
# How long the threads are read after the page's painting workers showed.
SETTLE_S = 3

# (which program, the variable as the person left it (None: not set), whether the GPU worker runs)
CASES = [
    ("shipped", None, False),
    ("automation", None, False),
    ("shipped", "0", True),
    ("automation", "0", True),
]


def painting_threads(program, env, timeout=90):
    """Every thread name seen in the program's page processes, from its start
    until SETTLE_S after its painting workers showed (or `timeout`)."""
    seen = set()
    p = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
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
    opts = driver_options(200, home=False, extra=[("--shipped", "the program as it ships (build/quenby)")])
    programs = {"shipped": opts.shipped, "automation": opts.program}
    return run_checked("quenby-painting-", lambda *run: _checks(programs, *run))


def _checks(programs, tmp, children, sessions, checks):
    env = program_env(os.path.join(tmp, "data"), os.path.join(tmp, "state"), tmp)
    checks.check("the window tests leave the painting to the program",
                 env.get(VARIABLE) == os.environ.get(VARIABLE), env.get(VARIABLE))
    start_display(env, children)
    for n, (which, value, gpu) in enumerate(CASES):
        case_env = program_env(os.path.join(tmp, f"data{n}"), os.path.join(tmp, f"state{n}"),
                               os.path.join(tmp, f"scratch{n}"))
        case_env["DISPLAY"] = env["DISPLAY"]
        case_env.pop(VARIABLE, None)
        if value is not None:
            case_env[VARIABLE] = value
        seen = painting_threads(programs[which], case_env)
        asked = "unset" if value is None else f"={value}"
        checks.check(f"the {which} program ({VARIABLE} {asked}) paints its page", CPU_WORKER in seen,
                     sorted(seen))
        checks.check(f"the {which} program ({VARIABLE} {asked}) "
                     f"{'keeps' if gpu else 'has no'} GPU painting worker", (GPU_WORKER in seen) == gpu,
                     sorted(seen))


if __name__ == "__main__":
    sys.exit(main())
