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
import contextlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "shell"))
from app_webdriver_test import App  # noqa: E402
from webdriver_test import (Checks, clean_up_undisturbed, driver_options, end_run, program_env,  # noqa: E402
                            set_aside_greetings, start_display, start_driver)


def parse_args(description):
    """The driver's options, its time limit armed."""
    return driver_options(200, description)


def set_aside_late_gate(app):
    """Sets aside a dialog the frame raises a moment after the start's (the
    recovery-key gate on a loaded machine) the way sign-in does."""
    set_aside_greetings(app, app.escape, first_wait=2)


def type_into(app, selector, text):
    """A click on the first element the selector finds, then real key presses into it."""
    found = app.s._value("POST", "/element", {"using": "css selector", "value": selector})
    element = next(iter(found.values()))
    app.s._value("POST", f"/element/{element}/click", {})
    app.s._value("POST", f"/element/{element}/value", {"text": text})


@contextlib.contextmanager
def owner_window(opts, name="Sophea", pin="1234"):
    """Yields (app, checks) with the user signed in and the start's dialogs set aside."""
    children, app = [], None
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix="quenby-demo-window-")
    try:
        env = program_env(os.path.join(opts.home, "data"), os.path.join(opts.home, "state"), scratch)
        start_display(env, children, size="1400x900")
        app = App(start_driver(env, children), opts.program, os.path.join(scratch, "print.pdf"))
        checks.check(f"{name} signs in", app.sign_in(name, pin, set_aside=True))
        os.makedirs(opts.screenshots, exist_ok=True)
        try:
            yield app, checks
        except Exception as e:  # noqa: BLE001 (a step that raised, the time limit: a failure with its finding)
            checks.broken(e)
    finally:
        clean_up_undisturbed()
        if app is not None:
            app.end()
        end_run(children, scratch)
