#!/usr/bin/env python3
"""The register in the real window: signs the demo cashier in on a data folder
the caller seeded, types a scan as a scanner does and reads the cart.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

IBUPROFEN = "8851234500031"
# The riel line as a reader hears it: the rolling digits' plain copy, not their strips.
RIEL_LINE = ("(() => { const c = document.querySelector('.cart .khr').cloneNode(true);"
             " c.querySelectorAll('.roll-vis').forEach(v => v.remove());"
             " return c.textContent.replace(/\\s+/g, ' ').trim(); })()")


def main():
    opts = driver_options(200)

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        checks.check("the demo cashier signs in", w.sign_in("Dara", "5678"))
        checks.check("the cashier lands on the register", w.wait("!!document.querySelector('.pos .ptile .pchips')"))
        w.scan(IBUPROFEN)
        ok = w.wait("document.querySelector('.cart .cline .cn')?.textContent === 'Ibuprofen 400 mg'")
        checks.check("a scan adds Ibuprofen", ok, w.js("document.querySelector('.cart')?.innerText"))
        line = w.js(RIEL_LINE)
        checks.check("the total reads ≈ 3,700៛", line == "≈ 3,700៛", line)
        w.screenshot(os.path.join(opts.screenshots, "desktop-register-en.png"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
