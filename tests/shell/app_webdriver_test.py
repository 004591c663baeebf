#!/usr/bin/env python3
"""Drives the real application in the program's window: first launch, a second
copy, the close steps with an open drawer (Alt+F4 again while the drawer is offered keeps the
program, a close while the close works ends it at once), and the idle lock on minimising.

Xvfb with a small window manager (openbox, so the window can be minimised),
WebKitWebDriver on a loopback port, fresh XDG folders. Everything started is
ended on the way out. Reuses the driver helpers of webdriver_test.py.
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver_test  # noqa: E402
from webdriver_test import (ALREADY_OPEN, Checks, Session, WindowManager, bridge_ready, driver_options,  # noqa: E402
                            end_run, processes_with, program_env, sign_in, start_driver, wait_until)

BACKUP_NAME = re.compile(r"^quenby-backup-\d{4}-\d{2}-\d{2}-\d{4}\.db$")
PIN = "482915"

# Page helpers, evaluated in the window: React follows the native value setter
# plus an input event, and a real click.
HELPERS = """(
window.__t = window.__t || {
  q: (sel, text) => [...document.querySelectorAll(sel)].find(e => text === undefined || e.textContent.includes(text)) || null,
  click: (sel, text) => { const e = window.__t.q(sel, text); if (!e) return false; e.click(); return true; },
  fill: (sel, i, value) => {
    const e = document.querySelectorAll(sel)[i];
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, value);
    e.dispatchEvent(new Event('input', {bubbles: true}));
    return true;
  },
}, true)
"""


class App:
    """One run of the program under the driver."""

    def __init__(self, base, program, marker, test_commands=False):
        self.marker = marker
        self.s = Session(base, program, ["--automation", f"--print-to-pdf={marker}"]
                         + (["--test-commands"] if test_commands else []))
        bridge_ready(self.s)

    def js(self, expression, timeout=15):
        self.s.run(HELPERS)
        return self.s.run(expression, timeout).get("ok")

    def wait(self, expression, timeout=20):
        return wait_until(lambda: self.s.run(HELPERS).get("ok") and self.js(expression), timeout=timeout, step=0.2,
                          what=expression)

    def click(self, sel, text=None):
        return self.js(f"window.__t.click({json.dumps(sel)}, {json.dumps(text)} ?? undefined)")

    def sign_in(self, name, pin, set_aside=False):
        """Signs in on the pad; with `set_aside`, also closes the dialogs that greet the session."""
        return sign_in(self, name, pin, self.escape if set_aside else None)

    def request_close(self):
        try:
            self.s.run("(window.__QUENBY__.invoke('plugin:window|close'), true)", timeout=3)
        except Exception:
            pass

    def running(self):
        return bool(processes_with(self.marker))

    def escape(self, sel="body"):
        """A real Escape key, typed into the element."""
        found = self.s._value("POST", "/element", {"using": "css selector", "value": sel})
        element = next(iter(found.values()))
        self.s._value("POST", f"/element/{element}/value", {"text": "\ue00c"})

    def end(self):
        self.s.delete()


def start_display(tmp, children, window_manager=True):
    """Fresh XDG folders under `tmp`, Xvfb on a free display and, when asked, openbox:
    answers the environment for the program and the driver."""
    env = program_env(os.path.join(tmp, "xdg_data_home"), os.path.join(tmp, "xdg_state_home"), tmp)
    return webdriver_test.start_display(env, children, window_manager=window_manager)


def end_all(apps, children, tmp):
    """Ends every session and process this run started, and removes its folder."""
    for app in apps:
        app.end()
    end_run(children, tmp)


def main():
    opts = driver_options(220, home=False)

    tmp = tempfile.mkdtemp(prefix="quenby-app-webdriver-")
    children, apps = [], []
    checks = Checks()
    os.makedirs(opts.screenshots, exist_ok=True)
    try:
        env = start_display(tmp, children)
        run = [0]

        def launch(test_commands=False):
            # One session per driver: each copy of the program gets its own.
            run[0] += 1
            app = App(start_driver(env, children), opts.program, os.path.join(tmp, f"run-{run[0]}.pdf"), test_commands)
            apps.append(app)
            return app

        def shot(app, name):
            time.sleep(0.7)  # the view paints a moment after the page changes
            path = os.path.join(opts.screenshots, name)
            app.s.screenshot(path)
            print(f"screenshot: {path}", flush=True)

        # First launch: terms, then setup, then the owner's dashboard with the drawer prompt.
        a = launch()
        checks.check("the first launch shows the terms", a.wait("!!document.querySelector('.terms-screen')", 40))
        shot(a, "desktop-terms-en.png")
        a.js("(document.querySelector('.terms-agree input').click(), true)")
        a.click(".terms-go")
        checks.check("accepting the terms shows setup", a.wait("!!document.querySelector('.pre-screen input')"))
        a.js("window.__t.fill('.pre-screen input', 0, 'Corner Pharmacy')")
        a.js("window.__t.fill('.pre-screen input', 2, 'Sophea')")
        a.js(f"window.__t.fill('.pre-screen input', 3, '{PIN}')")
        a.js(f"window.__t.fill('.pre-screen input', 4, '{PIN}')")
        a.js("([...document.querySelectorAll('.pre-screen .btn-pri')].pop().click(), true)")
        checks.check("setup signs the owner in on the dashboard",
                     a.wait("document.querySelector('.topbar h1')?.textContent === 'Dashboard'"))
        checks.check("the drawer prompt opens", a.wait("window.__t.q('.modal h2', 'Open drawer') !== null"))
        checks.check("the rate reads with the locale's grouping",
                     a.js("document.querySelector('.sidebar .rate-note')?.textContent") == "$1 = 4,100៛",
                     a.js("document.querySelector('.sidebar .rate-note')?.textContent"))
        shot(a, "desktop-frame-en.png")
        backups = os.path.join(env["XDG_DATA_HOME"], "com.brackmoor.quenby", "backups")
        # Made behind the start, so perhaps still on its way.
        listed = lambda: sorted(n for n in os.listdir(backups) if n.startswith("quenby-backup-")) if os.path.isdir(backups) else []  # noqa: E731
        names = wait_until(listed, timeout=30, step=0.2) or []
        checks.check("the first start made one regular backup", len(names) == 1 and BACKUP_NAME.match(names[0]), names)

        # A second copy while the first runs: the failure page.
        b = launch()
        ok = b.wait("document.body.innerText.includes('Quenby is already open on this computer')")
        checks.check("a second copy shows the failure page", ok, b.js("document.body.innerText"))
        checks.check("the failure page carries the backend's text", ALREADY_OPEN in (b.js("document.body.innerText") or ""))
        b.request_close()
        checks.check("the second copy closes at once", wait_until(lambda: not b.running(), timeout=10))

        # Skip opens a drawer at no float; a close then offers to close it.
        a.click(".modal .btn", "Skip")
        a.wait("window.__t.q('.modal h2', 'Open drawer') === null")
        a.request_close()
        checks.check("a close with an open drawer offers to close it", a.wait("window.__t.q('.modal h2', 'Close drawer') !== null"))
        a.escape()
        closed = a.wait("window.__t.q('.modal h2', 'Close drawer') === null", 10)
        time.sleep(1)
        checks.check("Escape keeps the window", closed and a.running(), (closed, a.running()))
        a.request_close()
        checks.check("the next close offers it again", a.wait("window.__t.q('.modal h2', 'Close drawer') !== null"))
        started = time.monotonic()
        a.click(".modal .btn", "Skip")
        gone = wait_until(lambda: not a.running(), timeout=10)
        checks.check("Skip ends the program within about 6 s", gone and time.monotonic() - started < 6.5,
                     time.monotonic() - started)

        # Alt+F4 during the offer brings it forward; a close while the close does its own work ends the
        # program at once, so a close that hangs can be cut short.
        c = launch(test_commands=True)
        checks.check("the next start signs in by the pad", c.sign_in("Sophea", PIN))
        c.request_close()
        offer = "window.__t.q('.modal h2', 'Close drawer') !== null"
        c.wait(offer)
        # The keys taken from the offer: the request, once it arrives, gives them back.
        c.js("(document.activeElement?.blur(), true)")
        WindowManager(env).alt_f4()
        gone = wait_until(lambda: not c.running(), timeout=5)
        forward = not gone and c.js(offer) and c.wait("!!document.activeElement?.closest('[role=dialog]')", 5)
        checks.check("Alt+F4 during the offer keeps the program, the offer in front", forward, gone)
        # The seal's first read held: the close's work waits, as on a disk that stopped answering.
        c.js("window.__QUENBY__.invoke('test_hold_reads', {match: 'FROM audit_log WHERE hash IS NOT NULL'})")
        c.click(".modal .btn", "Skip")
        checks.check("the close's seal waits for its read", c.wait("window.__QUENBY__.invoke('test_held_reads')", 15))
        started = time.monotonic()
        c.request_close()
        gone = wait_until(lambda: not c.running(), timeout=10)
        # "At once" is told apart from the close's own wait of up to 5 s; a loaded machine may take a few seconds to exit.
        checks.check("a close while the close works ends the program at once", gone and time.monotonic() - started < 4.5,
                     time.monotonic() - started)

        # Minimising locks the owner.
        d = launch()
        d.sign_in("Sophea", PIN)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quenby$"], env=env,
                                capture_output=True, text=True, timeout=20).stdout.split()
        for w in window:
            subprocess.run(["xdotool", "windowminimize", w], env=env, timeout=10)
        checks.check("minimising locks the owner", d.wait("!!document.querySelector('.lock-layer')", 15),
                     d.js("document.visibilityState"))
        for w in window:
            subprocess.run(["xdotool", "windowactivate", w], env=env, timeout=10)
        time.sleep(0.5)
        shot(d, "desktop-lock-en.png")
    except Exception as e:  # a time-out or a broken step is a failure, not a crash without clean-up
        checks.broken(e)
    finally:
        signal.alarm(0)
        end_all(apps, children, tmp)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
