#!/usr/bin/env python3
"""The program as it ships (build/quenby) answers none of the test build's hooks.

Whoever can start the program under the shop's account (a cashier at the till)
could otherwise hand it keys of their own, or let a driver steer its window.
Each check is made on both programs: the test build must answer the hook, so a
check that finds nothing in the shipped program looks for the right thing.

- The keys variable: each program is started under Xvfb with the variable
  naming a folder, which the keys reader refuses in a line on standard error
  before the window is built; once the page's process runs, the test build has
  written that line and the shipped program has not.
- The switches and commands: their names, and the WebKit calls only a hook
  makes (allowing automation, printing without a dialog), are in the test
  build's file and not in the shipped one.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import (die_with_parent, driver_options, page_processes, program_env, run_checked,  # noqa: E402
                            start_display, stop_children, wait_until)

KEYS_VARIABLE = "QUENBY_KEYS_CONFIG_FOR_TESTS"
# The test build's switches, commands and variable, as its program file holds them.
HOOK_NAMES = [KEYS_VARIABLE, "--automation", "--print-to-pdf=", "--run-script=", "--test-commands",
              "--update-endpoint=", "--update-ca=", "--updater-key=",
              "test_late_answer", "test_hold_reads", "test_held_reads", "test_release_reads"]
# WebKit calls that only a hook makes.
HOOK_CALLS = ["webkit_web_context_set_automation_allowed", "webkit_print_operation_print"]


def imported(program):
    """The dynamic symbols the program file takes from its libraries."""
    out = subprocess.run(["nm", "-D", "--undefined-only", program], capture_output=True, text=True, check=True)
    return {line.split()[-1].split("@")[0] for line in out.stdout.splitlines() if line.strip()}


def start_stderr(program, env, log, timeout=90):
    """Whether `program` got as far as its page's process within `timeout`, and what it wrote on
    standard error by then."""
    with open(log, "wb") as err:
        p = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=err, preexec_fn=die_with_parent)
        try:
            wait_until(lambda: p.poll() is not None or page_processes(p.pid), timeout=timeout, step=0.1,
                       what=f"the page process of {os.path.basename(program)}")
            ran = p.poll() is None and bool(page_processes(p.pid))
        finally:
            stop_children([p])
    with open(log, errors="replace") as f:
        return ran, f.read()


def main():
    opts = driver_options(240, home=False, extra=[("--shipped", "the program as it ships (build/quenby)")])
    programs = {"shipped program": opts.shipped, "test build": opts.program}
    return run_checked("quenby-shipped-", lambda *run: _checks(programs, *run))


def _checks(programs, tmp, children, sessions, checks):
    for which, program in programs.items():
        with open(program, "rb") as f:
            data = f.read()
        held = [n for n in HOOK_NAMES if n.encode() in data]
        calls = sorted(imported(program) & set(HOOK_CALLS))
        if which == "shipped program":
            checks.check("the shipped program holds no test switch, command or variable", held == [], held)
            checks.check("the shipped program makes none of the hooks' WebKit calls", calls == [], calls)
        else:
            checks.check("the test build holds every test switch, command and variable", held == HOOK_NAMES,
                         sorted(set(HOOK_NAMES) - set(held)))
            checks.check("the test build makes the hooks' WebKit calls", calls == sorted(HOOK_CALLS), calls)

    env = program_env(os.path.join(tmp, "data"), os.path.join(tmp, "state"), tmp)
    start_display(env, children, size="1280x800")
    # A folder where the keys file should be: the keys reader says so, if it reads there.
    keys = os.path.join(tmp, "keys.conf")
    os.makedirs(keys)
    refusal = f"{keys} is not a file"
    for n, (which, program) in enumerate(programs.items()):
        case_env = program_env(os.path.join(tmp, f"data{n}"), os.path.join(tmp, f"state{n}"),
                               os.path.join(tmp, f"scratch{n}"))
        case_env["DISPLAY"] = env["DISPLAY"]
        case_env[KEYS_VARIABLE] = keys
        ran, said = start_stderr(program, case_env, os.path.join(tmp, f"stderr{n}.log"))
        checks.check(f"the {which} starts its page", ran, said)
        if which == "shipped program":
            checks.check(f"the shipped program does not read the keys {KEYS_VARIABLE} names", refusal not in said, said)
        else:
            checks.check(f"the test build reads the keys {KEYS_VARIABLE} names", refusal in said, said)


if __name__ == "__main__":
    sys.exit(main())
