#!/usr/bin/env python3
"""A stock count in the real window: signs the demo owner in on a data folder
the caller seeded, opens the count of Multivitamin adult from the inventory,
stores one line and answers the cancel question with the alert commands:
dismissed first (the count stays), then accepted (the count is cancelled).

Xvfb on a free display, WebKitWebDriver on a free loopback port, the given
XDG data and state folders. Everything started is ended on the way out.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
from app_webdriver_test import App  # noqa: E402
from webdriver_test import Checks, TimedOut, _status_ready, die_with_parent, free_port, wait_until  # noqa: E402

QUESTION = "Cancel this count? The quantities you entered are thrown away and the stock is not changed."
FIELD = "[aria-label='Counted MUL2690']"


def start_display(env):
    rfd, wfd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                            pass_fds=(wfd,), preexec_fn=die_with_parent, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wfd)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(rfd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        display += chunk
    os.close(rfd)
    env["DISPLAY"] = ":" + display.decode().strip()
    return xvfb


def start_driver(env, children):
    for _ in range(5):
        port = free_port()
        p = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, preexec_fn=die_with_parent,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(p)
        base = f"http://127.0.0.1:{port}"
        wait_until(lambda: p.poll() is not None or _status_ready(base), timeout=15)
        if p.poll() is None and _status_ready(base):
            return base
    raise RuntimeError("WebKitWebDriver did not start")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--home", required=True, help="holds the seeded data/ and state/ folders")
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--timeout", type=int, default=200)
    opts = ap.parse_args()

    def on_alarm(*_):
        raise TimedOut(f"the test ran longer than {opts.timeout} s")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_alarm)
    signal.alarm(opts.timeout)

    children, app = [], None
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix="quenby-inventory-desktop-")
    try:
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = os.path.join(opts.home, "data")
        env["XDG_STATE_HOME"] = os.path.join(opts.home, "state")
        for var in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
            env[var] = os.path.join(scratch, var.lower())
            os.makedirs(env[var])
        env.pop("WAYLAND_DISPLAY", None)
        env["GDK_BACKEND"] = "x11"
        env["LANG"] = "en_US.UTF-8"
        env["TZ"] = "Asia/Phnom_Penh"
        children.append(start_display(env))

        app = App(start_driver(env, children), opts.program, os.path.join(scratch, "print.pdf"))
        if app.wait("!!document.querySelector('.terms-screen, .user-tile')", 40) and app.js("!!document.querySelector('.terms-screen')"):
            app.js("(document.querySelector('.terms-agree input').click(), document.querySelector('.terms-go').click(), true)")
        checks.check("the demo owner signs in", app.sign_in("Sophea", "1234"))
        # Whatever the frame asks after sign-in (the drawer, a notice) is for another day.
        for _ in range(4):
            if not app.wait("!!document.querySelector('.modal')", 4):
                break
            app.escape()
            if not app.wait("!document.querySelector('.modal')", 3):
                # A gate that Escape does not close offers its own way out.
                app.js("document.querySelector('.modal .modal-foot .btn-out')?.click()")
                app.wait("!document.querySelector('.modal')", 3)

        app.click(".nav button[aria-label='Inventory']")
        row = "window.__t.q('.inv-row', 'Multivitamin adult')"
        checks.check("the inventory lists Multivitamin adult", app.wait(f"!!{row}", 30),
                     app.js("(document.querySelector('.modal')?.innerText || 'no modal') + ' || ' + (document.querySelector('.content, main')?.innerText || '').slice(0, 400)"))
        app.js(f"{row}.querySelector('.btn-out').click()")
        checks.check("its count opens", app.wait(f"!!document.querySelector(\"{FIELD}\")"))
        app.js(f"(() => {{ const f = document.querySelector(\"{FIELD}\"); f.focus();"
               f" Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '12');"
               f" f.dispatchEvent(new Event('input', {{bubbles: true}})); f.blur(); return true; }})()")
        stored = "!window.__t.q('.count-tbl tr', 'MUL2690').textContent.includes('not counted')"
        checks.check("the typed count is stored", app.wait(stored))

        def press_cancel():
            found = app.s._value("POST", "/element", {"using": "css selector", "value": ".count-btns .btn-out"})
            app.s._value("POST", f"/element/{next(iter(found.values()))}/click", {})

        def alert_text():
            try:
                return app.s._value("GET", "/alert/text")
            except RuntimeError:
                return None

        press_cancel()
        wait_until(lambda: alert_text() is not None, timeout=10)
        text = alert_text()
        checks.check("Cancel asks the question", text == QUESTION, text)
        app.s._value("POST", "/alert/dismiss", {})
        kept = app.js(f"document.querySelector(\"{FIELD}\")?.value")
        checks.check("declining keeps the count and what was typed", kept == "12", kept)

        press_cancel()
        wait_until(lambda: alert_text() is not None, timeout=10)
        app.s._value("POST", "/alert/accept", {})
        checks.check("accepting goes back to the inventory", app.wait(f"!!{row}", 20))
        os.makedirs(opts.screenshots, exist_ok=True)
        app.s.screenshot(os.path.join(opts.screenshots, "desktop-inventory-en.png"))
    finally:
        if app is not None:
            app.end()
        for c in reversed(children):
            if c.poll() is None:
                try:
                    os.killpg(c.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                c.wait()
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
