#!/usr/bin/env python3
"""A return in the real window: the demo cashier sells one Ibuprofen for riel
on a data folder the caller seeded, finds the sale by its receipt number in
the returns dialog and refunds it in riel. The caller then reads the return
back from the encrypted database.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

IBUPROFEN = "8851234500031"
DIALOG = "document.querySelector('.modal')?.innerText"
TOASTS = "[...document.querySelectorAll('.toast')].map(t => t.innerText).join(' | ')"


def main():
    opts = driver_options(240)

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        checks.check("the demo cashier signs in", w.sign_in("Dara", "5678"))
        checks.check("the register's tiles are in", w.wait("!!document.querySelector('.pos .ptile')"))
        w.scan(IBUPROFEN)
        checks.check("the scan lands", w.wait("document.querySelectorAll('.cart .cline').length === 1"))
        w.click(".paybar button", "Charge $0.90")
        checks.check("the payment dialog opens", w.wait("!!document.querySelector('.modal .paygrid')"))
        w.click(".modal .payopt", "Cash KHR")
        checks.check("riel quick amounts are offered", w.wait("!!document.querySelector('.modal .quick-amts button')"))
        w.click(".modal .quick-amts button", "3,700៛")
        w.click(".modal-foot .btn-pri", "Complete sale")
        checks.check("the receipt opens", w.wait("!!document.querySelector('.receipt')"), w.js(DIALOG))
        found = re.search(r"#(\d{5,})", w.js("document.querySelector('.receipt')?.innerText") or "")
        checks.check("the receipt has its number", found is not None, w.js(DIALOG))
        number = found.group(1) if found else "0"
        w.click(".modal-foot .btn-pri", "Done")
        checks.check("Done closes the receipt", w.wait("!document.querySelector('.receipt')"))

        w.click(".pos-tools button", "Returns")
        checks.check("the returns dialog opens", w.wait("!!document.querySelector('.returns-pick input')"))
        w.type_into(".returns-pick input", "#" + number)
        checks.check("the search lists that sale alone",
                     w.wait(f"(() => {{ const r = document.querySelectorAll('.returns-sales tbody tr');"
                            f" return r.length === 1 && r[0].innerText.includes('#{number}'); }})()"), w.js(DIALOG))
        w.click(".returns-sales tbody button", "Return")
        # The lines come after the sale's head; Return everything waits for them.
        checks.check("the sale's lines show", w.wait("!!document.querySelector('.returns-lines tr[data-line]')"))
        checks.check("Return everything is pressed", w.click(".returns-sale button:not([disabled])", "Return everything"))
        give = "document.querySelector('.returns-give')?.innerText"
        checks.check("the refund goes back in riel",
                     w.wait(f"{give} === 'Give back: Cash KHR 3,700៛'"), w.js(give))
        w.screenshot(os.path.join(opts.screenshots, "desktop-returns-en.png"))
        w.click(".modal-foot .btn-danger", "Refund")
        checks.check("the return is recorded",
                     w.wait(f"{TOASTS}.includes('Return recorded · Give back: Cash KHR 3,700៛')"), w.js(TOASTS))
        checks.check("the dialog closes", w.wait("!document.querySelector('.returns-lines')"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
