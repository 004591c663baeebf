#!/usr/bin/env python3
"""Checkout in the real window: the demo cashier rings up the $12.34 cart on a
data folder the caller seeded, pays 55,000 riel and reads the receipt. The
caller then reads the recorded sale from the encrypted database.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

CODES = ["8851234500222", "8851234500031", "8851234500024"]  # Multivitamin adult, Ibuprofen, the syrup
CART = "document.querySelector('.cart')?.innerText"
DIALOG = "document.querySelector('.modal')?.innerText"


def main():
    opts = driver_options(240)

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        checks.check("the demo cashier signs in", w.sign_in("Dara", "5678"))
        checks.check("the register's tiles are in", w.wait("!!document.querySelector('.pos .ptile .pchips')"))
        for n, code in enumerate(CODES, 1):
            w.scan(code)
            checks.check(f"scan {n} lands", w.wait(f"document.querySelectorAll('.cart .cline').length === {n}"), w.js(CART))
        w.click(".ptile", "Paracetamol 500 mg")
        if w.wait("!!document.querySelector('.sel-panel .u-radio')", 3):
            w.click(".sel-panel .u-radio")
            w.click(".sel-panel .u-radio")
        else:
            w.click(".ptile", "Paracetamol 500 mg")
        checks.check("the cart comes to $12.34",
                     w.wait("[...document.querySelectorAll('.paybar button')].some(b => b.textContent === 'Charge $12.34')"),
                     w.js(CART))
        w.click(".paybar button", "Charge $12.34")
        checks.check("the payment dialog opens", w.wait("!!document.querySelector('.modal .paygrid')"))
        w.click(".modal .payopt", "Cash KHR")
        quick = "[...document.querySelectorAll('.modal .quick-amts button')].map(b => b.textContent).join(' ')"
        checks.check("riel quick amounts start at 50,600៛", w.wait(f"{quick} === '50,600៛ 55,000៛ 60,000៛'"), w.js(quick))
        w.click(".modal .quick-amts button", "55,000៛")
        checks.check("the change is $1.07", w.wait("document.querySelector('.modal .change-box .cv')?.textContent === '$1.07'"),
                     w.js(DIALOG))
        w.screenshot(os.path.join(opts.screenshots, "desktop-payment-en.png"))
        w.click(".modal-foot .btn-pri", "Complete sale")
        checks.check("the receipt opens", w.wait("!!document.querySelector('.receipt')"), w.js(DIALOG))
        receipt = w.js("document.querySelector('.receipt')?.innerText.replace(/\\s+/g, ' ')") or ""
        checks.check("the receipt gives the change in both currencies", "Change $1.07 / 4,400៛" in receipt, receipt)
        checks.check("the receipt names the multivitamin's batch", "1 × 8.50 bottle of 30 [MUL2690]" in receipt, receipt)
        checks.check("the cart behind it is empty", "No items yet" in (w.js(CART) or ""), w.js(CART))
        w.screenshot(os.path.join(opts.screenshots, "desktop-receipt-en.png"))
        w.click(".modal-foot .btn-pri", "Done")
        checks.check("Done closes the receipt", w.wait("!document.querySelector('.receipt')"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
