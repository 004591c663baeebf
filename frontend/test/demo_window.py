"""The demo's owner signed in in the real program window, for desktop tests of
screens: Xvfb on a free display, WebKitWebDriver on a free loopback port and
build/quenby-automation on the XDG data and state folders that
test/desktopDemo.ts seeded. Everything started is ended on the way out.

    opts = parse_args(__doc__)
    with owner_window(opts) as (app, checks):
        app.click(".nav button[aria-label='Purchasing']")
        checks.check("...", app.wait("..."))
    sys.exit(1 if checks.failed else 0)
"""
import argparse
import contextlib
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "shell"))
from app_webdriver_test import App  # noqa: E402
from webdriver_test import Checks, TimedOut, _status_ready, die_with_parent, free_port, wait_until  # noqa: E402


def parse_args(description):
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--program", required=True)
    ap.add_argument("--home", required=True, help="holds the seeded data/ and state/ folders")
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--timeout", type=int, default=200)
    return ap.parse_args()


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


def type_into(app, selector, text):
    """A click on the first element the selector finds, then real key presses into it."""
    found = app.s._value("POST", "/element", {"using": "css selector", "value": selector})
    element = next(iter(found.values()))
    app.s._value("POST", f"/element/{element}/click", {})
    app.s._value("POST", f"/element/{element}/value", {"text": text})


@contextlib.contextmanager
def owner_window(opts, name="Sophea", pin="1234"):
    """Yields (app, checks) with the user signed in and the start's dialogs set aside."""
    def on_alarm(*_):
        raise TimedOut(f"the test ran longer than {opts.timeout} s")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_alarm)
    signal.alarm(opts.timeout)

    children, app = [], None
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix="quenby-demo-window-")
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
        checks.check(f"{name} signs in", app.sign_in(name, pin))
        # Whatever the frame asks after sign-in (the drawer, a notice) is for another day.
        for _ in range(4):
            if not app.wait("!!document.querySelector('.modal')", 4):
                break
            app.escape()
            if not app.wait("!document.querySelector('.modal')", 3):
                # A gate that Escape does not close offers its own way out.
                app.js("document.querySelector('.modal .modal-foot .btn-out')?.click()")
                app.wait("!document.querySelector('.modal')", 3)
        os.makedirs(opts.screenshots, exist_ok=True)
        yield app, checks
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
