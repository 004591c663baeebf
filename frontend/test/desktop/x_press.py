"""A person's press on the program's window through the X server (xdotool), and what the page's
processes spend around it, for the window drivers and the benchmarks.

    pointer = XPointer(program_pid)
    quiet = wait_at_rest(pages, 0.1, 90)
    spent = pointer.press_and_read(pages, x, y, seconds=6)
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "shell"))
from webdriver_test import TICK, proc_stat, spent_ms, threads_of  # noqa: E402


def program_environ(pid):
    """The environment the process was started with."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(v.decode(errors="replace").split("=", 1) for v in f.read().split(b"\0") if b"=" in v)


def cpu_ms(pids):
    """The user and system CPU ms the processes spent so far, ended threads included (10-ms ticks)."""
    total = 0.0
    for pid in pids:
        fields = proc_stat(f"/proc/{pid}/stat")[1]
        total += (int(fields[11]) + int(fields[12])) * 1000 / TICK
    return total


def wait_at_rest(pids, most_s, within_s, spell_s=1):
    """Waits for `spell_s` seconds in a row in which the processes spent less than `most_s` CPU-seconds a
    second: the spell's CPU-seconds, or None when none came within `within_s`."""
    end = time.monotonic() + within_s
    quiet = []
    while time.monotonic() < end:
        was = cpu_ms(pids)
        time.sleep(1)
        spent = (cpu_ms(pids) - was) / 1000
        quiet = quiet + [spent] if spent < most_s else []
        if len(quiet) >= spell_s:
            return sum(quiet)
    return None


class XPointer:
    """The mouse of the X display the program runs on, over its one window."""

    def __init__(self, program_pid):
        self.env = dict(os.environ, DISPLAY=program_environ(program_pid)["DISPLAY"])
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quenby$"], env=self.env,
                               capture_output=True, text=True, timeout=20).stdout.split()
        if len(found) != 1:
            raise RuntimeError(f"not one Quenby window on the display: {found}")
        self.window = found[0]

    def drag(self, x, y, to_y):
        """Presses at (x, y) of the window, moves down or up to `to_y` in a few steps, and releases there."""
        steps = [y + (to_y - y) * k / 4 for k in range(1, 5)]
        moves = [a for s in steps for a in ("mousemove", "--window", self.window, "--sync", str(round(x)), str(round(s)))]
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "--sync", str(round(x)), str(round(y)), "mousedown", "1",
                        *moves, "mouseup", "1"], env=self.env, timeout=20, check=True)

    def press_and_read(self, pids, x, y, seconds):
        """Moves to (x, y) of the window and clicks, then waits `seconds`: the CPU-seconds the processes
        spent from just before the press to the end, in all and by kind of thread ({"all": s, "main": s,
        "skia": s, "llvmpipe": s, "other": s}; the kinds leave out threads that ended)."""
        was, threads = cpu_ms(pids), [threads_of(p) for p in pids]
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "--sync", str(round(x)), str(round(y)),
                        "click", "1"], env=self.env, timeout=20, check=True)
        time.sleep(seconds)
        spent = {"all": (cpu_ms(pids) - was) / 1000}
        kinds = [spent_ms(b, threads_of(p)) for p, b in zip(pids, threads)]
        spent.update({k: sum(s[k] for s in kinds) / 1000 for k in kinds[0]})
        return spent
