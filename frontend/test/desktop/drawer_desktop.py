#!/usr/bin/env python3
"""The drawer and the customer display in the real window: signs the demo
cashier in on a data folder the caller seeded (the demo's drawer is open),
opens the customer window from the register, then asks the window to close:
the closing prompt, Escape keeps the window, Skip lets it close and the
drawer is still open at the next start.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import ESCAPE, DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options, processes_with, wait_until  # noqa: E402

CLOSE_PROMPT = "document.querySelector('.modal h2')?.textContent === 'Close drawer'"
# The body is busy until the closing figures are read (the staff totals, none
# on a day with no sales yet, and the owner's expected amount).
FIGURES = "!!document.querySelector('.modal .drawer-dlg:not([aria-busy])')"
DRAWER_BUTTON = "document.querySelector('.pos-tools .pos-drawer')?.textContent"


def request_close(w):
    try:
        w.session.run("(window.__QUENBY__.invoke('plugin:window|close'), true)", timeout=3)
    except Exception:
        pass


def prompt_ready(w):
    """Waits for the closing prompt and for its figures: the staff totals and
    the expected amount land together after the prompt shows, and push its
    buttons down, so a check or a click before them would miss."""
    return w.wait(CLOSE_PROMPT) and w.wait(FIGURES)


def main():
    opts = driver_options(240)

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        running = lambda: bool(processes_with(w.scratch))  # noqa: E731
        checks.check("the demo cashier signs in", w.sign_in("Dara", "5678"))
        checks.check("the register shows the open drawer", w.wait(f"{DRAWER_BUTTON} === 'Close drawer'"),
                     w.js(DRAWER_BUTTON))

        # The customer window, from the register's button.
        main_window = w.session.handle()
        w.click(".pos-tools .pos-display")
        opened = wait_until(lambda: len(w.session.handles()) > 1, timeout=20)
        checks.check("the customer window opens", opened, w.session.handles())
        if opened:
            w.session.switch(next(h for h in w.session.handles() if h != main_window))
            rate = "document.querySelector('.cdisp-rate-v')?.textContent"
            ok = w.wait(f"{rate} === '$1 = 4,100៛'")
            checks.check("the customer window shows the rate in the locale's grouping", ok, w.js(rate))
            name = "document.querySelector('.cdisp-en')?.textContent"
            ok = w.wait(f"{name} === 'Demo Pharmacy'")
            checks.check("the register sends its state to the new window", ok, w.js(name))
            w.screenshot(os.path.join(opts.screenshots, "desktop-customer-display-km.png"))
            w.session.switch(main_window)

        # Asked to close with the drawer open: the closing prompt.
        request_close(w)
        checks.check("a close with an open drawer shows the closing prompt and its figures", prompt_ready(w))
        checks.check("the cashier sees no expected amount",
                     w.js("!document.querySelector('.modal .drawer-expected')"))
        w.screenshot(os.path.join(opts.screenshots, "desktop-drawer-close-en.png"))
        w.key(ESCAPE)
        gone = w.wait(f"!({CLOSE_PROMPT})", 10)
        checks.check("Escape takes the prompt away", gone)
        # An Escape that let the window go shows at the next close without a
        # pause: a request made while the close does its own work is let
        # through, so no prompt.
        request_close(w)
        try:
            asks = prompt_ready(w)
        except RuntimeError as gone_away:
            asks = str(gone_away)
        checks.check("Escape keeps the window: the next close asks again, with its figures",
                     asks is True and running(), (asks, running()))
        if asks is not True:
            return 1
        checks.check("Skip is pressed", w.click(".modal .btn", "Skip"))
        checks.check("Skip lets the window close", wait_until(lambda: not running(), timeout=15))

    with DesktopWindow(opts.program, opts.home) as w:
        checks.check("the cashier signs in again", w.sign_in("Dara", "5678"))
        ok = w.wait(f"{DRAWER_BUTTON} === 'Close drawer'")
        checks.check("the drawer Skip left open is still open", ok, w.js(DRAWER_BUTTON))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
