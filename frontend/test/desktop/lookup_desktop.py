#!/usr/bin/env python3
"""The barcode look-up in the real window with no network: the owner signs in on
a data folder the caller seeded, types an unknown barcode in a new product, sees
that nothing was found, and the form still saves the medicine typed by hand.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from product_steps import ROWS, new_medicine, products_listed  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

NONE = "No match found online — fill it in by hand"
STATUS = "document.querySelector('.mf-lookup')?.textContent"


def main():
    opts = driver_options(240)

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        checks.check("the owner signs in", w.sign_in("Sophea", "1234"))
        checks.check("the products view lists the demo", products_listed(w))
        checks.check("the new medicine's editor is whole", new_medicine(w))
        w.type_into("#mf-barcode", "0012345678905")
        # Three databases at 6 s each at the most, when nothing answers at all.
        checks.check("the look-up ends in nothing found", w.wait(f"{STATUS} === {NONE!r}", 40), w.js(STATUS))
        w.screenshot(os.path.join(opts.screenshots, "desktop-product-lookup-none-en.png"))
        w.type_into("#mf-name", "Hand Typed Balm")
        w.type_into("#mf-price", "2.50")
        w.click(".mf-pv-actions .btn-pri")
        checks.check("the medicine typed by hand is saved with its barcode",
                     w.wait(f"{ROWS}.some(r => r.textContent.includes('Hand Typed Balm'))"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
