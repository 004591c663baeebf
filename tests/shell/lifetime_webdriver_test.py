#!/usr/bin/env python3
"""The program stays up, and alone on its data, through what once ended it.

Drives quenby-automation (with its test-only commands) under Xvfb:
  - late answers: rounds of calls whose answers come after WebKit's idle
    clean-up of its message context (10 s), with no crash;
  - deep messages: the million-level probes, looped;
  - a second copy started while the first copy's page reloads in a loop:
    its db_open is told the program is already open, every time;
  - the page's process killed (in a copy run without the driver, which ends
    its session when that happens): the window loads its page again, with
    the switch that tells the page it restarted, and the program says so in
    its log.
"""
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import (ALREADY_OPEN, DEEP_VALUES, DEPTH_REFUSED, OPEN_INFO_KEYS, Session,  # noqa: E402
                            bridge_ready, die_with_parent, driver_options, invoke, page_processes, processes_with, program_env, raw_post, run_checked,
                            start_display, start_driver, wait_until)

# WebKit lets go of the context it decodes messages in once it has been idle
# for 10 s; these answers come later than that.
LATE_MS = [10_500, 11_000, 11_500, 12_000, 12_500, 13_000]
LATE_ROUNDS = 3
DEEP_LOOPS = 20
SECOND_COPY_CALLS = 3


def main():
    opts = driver_options(420, home=False)
    return run_checked("quenby-lifetime-", lambda *run: _checks(opts, *run))


def _checks(opts, tmp, children, sessions, checks):
    env = program_env(os.path.join(tmp, "xdg_data_home"), os.path.join(tmp, "xdg_state_home"), tmp)
    start_display(env, children)
    marker_a = os.path.join(tmp, "a.pdf")
    a = Session(start_driver(env, children), opts.program,
                ["--automation", "--test-commands", f"--print-to-pdf={marker_a}"])
    sessions.append(a)
    checks.check("the first copy's bridge is ready", bridge_ready(a))
    r = a.run("window.__QUENBY__.invoke('db_open', {stamp: null}).then(Object.keys)")
    checks.check("the first copy opens the database", r.get("ok") == OPEN_INFO_KEYS, r)
    alive = lambda: bool(processes_with(marker_a))  # noqa: E731

    # Late answers, each round after the page has been quiet for longer
    # than WebKit keeps its message context.
    late_ok = 0
    for round_no in range(LATE_ROUNDS):
        r = a.run("Promise.all(" + str(LATE_MS) + ".map((ms, n) =>"
                  f" window.__QUENBY__.invoke('test_late_answer', {{ms, n, round: {round_no}}})))", timeout=60)
        want = [{"ms": ms, "n": n, "round": round_no} for n, ms in enumerate(LATE_MS)]
        if r.get("ok") == want and alive():
            late_ok += 1
        else:
            checks.check(f"late answers of round {round_no + 1} arrive", False, r)
            break
        # Ordinary calls right after a late answer are answered too.
        r = invoke(a, "db_select", '{"sql": "SELECT 1 AS one", "params": []}')
        checks.check(f"a call after round {round_no + 1} is answered", r == {"ok": [{"one": 1}]}, r)
    print(f"late-answer rounds without a crash: {late_ok} of {LATE_ROUNDS}"
          f" ({late_ok * len(LATE_MS)} late answers)", flush=True)
    checks.check("every late answer arrives and the program stays up", late_ok == LATE_ROUNDS)

    deep_ok = 0
    for _ in range(DEEP_LOOPS):
        answers = [raw_post(a, "db_select", f"'{{\"sql\":\"SELECT ?\",\"params\":[' + {deep} + ']}}'")
                   for deep in DEEP_VALUES.values()]
        after = invoke(a, "db_select", '{"sql": "SELECT 1 AS one", "params": []}')
        if all(x == {"ok": "e" + DEPTH_REFUSED} for x in answers) and after == {"ok": [{"one": 1}]}:
            deep_ok += 1
        else:
            checks.check("deep messages are refused and the program answers after them", False, (answers, after))
            break
    time.sleep(1)  # the crash once came within a second of the answer
    print(f"deep-message loops without a crash: {deep_ok} of {DEEP_LOOPS}", flush=True)
    checks.check("the deep-message loops leave the program up", deep_ok == DEEP_LOOPS and alive())

    # A second copy starts while the first copy's page reloads again and again.
    stop = threading.Event()
    reloads = []

    def reload_loop():
        while not stop.is_set():
            try:
                a.refresh()
                reloads.append(True)
            except Exception as e:  # noqa: BLE001 - reported below
                reloads.append(e)
                return

    loop = threading.Thread(target=reload_loop, daemon=True)
    loop.start()
    marker_b = os.path.join(tmp, "b.pdf")
    b = Session(start_driver(env, children), opts.program, ["--automation", f"--print-to-pdf={marker_b}"])
    sessions.append(b)
    checks.check("a second copy starts", bridge_ready(b, timeout=30))
    answers = [invoke(b, "db_open", "{}") for _ in range(SECOND_COPY_CALLS)]
    stop.set()
    loop.join(timeout=60)
    errors = [x for x in reloads if x is not True]
    checks.check("the first copy's page reloaded meanwhile", len(reloads) >= 2 and not errors,
                 (len(reloads), errors[:1]))
    checks.check("the second copy's db_open is told the program is already open, every time",
                 all(x.get("err") == ALREADY_OPEN for x in answers), answers)
    bridge_ready(a)
    r = invoke(a, "db_select", '{"sql": "SELECT 1 AS one", "params": []}')
    checks.check("the first copy keeps its database", r == {"ok": [{"one": 1}]}, r)
    b.delete()
    sessions.remove(b)
    wait_until(lambda: not processes_with(marker_b), timeout=10)

    # The page's own process dies: the window loads its page again. The
    # driver gives up a session whose page process died, so this copy runs
    # without it, on data of its own, and says in its log when its page loads.
    env_c = program_env(os.path.join(tmp, "c_data"), os.path.join(tmp, "c_state"), tmp)
    env_c["DISPLAY"] = env["DISPLAY"]
    log_c = os.path.join(tmp, "c.log")
    with open(log_c, "wb") as out:
        c = subprocess.Popen([opts.program, "--test-commands"], env=env_c, stdout=out, stderr=out,
                             preexec_fn=die_with_parent)
    children.append(c)
    loads = lambda: _read(log_c).count("window `main` loaded its page")  # noqa: E731
    checks.check("a copy without the driver loads its page", wait_until(lambda: loads() >= 1, timeout=60))
    web = page_processes(c.pid)
    checks.check("its page's process is found", bool(web), web)
    for pid in web:
        os.kill(pid, signal.SIGKILL)
    back = wait_until(lambda: loads() >= 2, timeout=60)
    checks.check("the page loads again after its process died", back, _read(log_c)[-2000:])
    checks.check("the program's log says the page ended and loads again",
                 "the page of window `main` ended (crashed); loading it again" in _read(log_c))
    checks.check("the page loads again with the switch that tells it it restarted",
                 "window `main` loads quenby://localhost/index.html?restarted=1" in _read(log_c), _read(log_c)[-2000:])
    checks.check("the program is still running", c.poll() is None and bool(page_processes(c.pid)))


def _read(path):
    with open(path, errors="replace") as f:
        return f.read()


if __name__ == "__main__":
    sys.exit(main())
