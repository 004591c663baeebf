#!/usr/bin/env python3
"""Opening stock and the base-unit split in the real window: the owner signs in
on a data folder the caller seeded, adds a medicine with stock received and a
typed expiry date, then splits Multivitamin adult into tablets, accepting the
question in its dialog.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from product_steps import ROWS, new_medicine, products_listed  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

TOASTS = "[...document.querySelectorAll('.toast')].map(t => t.textContent)"


def row_with(name):
    return f"{ROWS}.find(r => r.textContent.includes({json.dumps(name)}))"


def keys_into(w, selector, text):
    """A click on the field, then real key presses."""
    eid = w.element(selector)
    w.session._value("POST", f"/element/{eid}/click", {})
    w.session._value("POST", f"/element/{eid}/value", {"text": text})


def edit(w, name):
    w.js(f"({row_with(name)}.querySelector('td:last-child button').classList.add('wd-edit'), true)")
    w.click(".wd-edit")
    return w.wait(f"document.querySelector('#mf-name')?.value === {json.dumps(name)}") and w.whole(".medform")


def main():
    opts = driver_options(240)

    os.environ["TZ"] = "Asia/Phnom_Penh"
    time.tzset()
    today = time.localtime()
    y, m, d = today.tm_year + 1, today.tm_mon, min(today.tm_mday, 28)

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        checks.check("the owner signs in", w.sign_in("Sophea", "1234"))
        # Whatever else greets the session is set aside too.
        for _ in range(5):
            if not w.js("!!document.querySelector('.modal')"):
                break
            if not w.click(".modal button", "Not now"):
                w.key("\ue00c")
            # Putting the recovery key off asks for a tick first.
            if w.wait("!!document.querySelector('.recovery-ack input')", 2):
                w.click(".recovery-ack input")
                w.click(".modal button", "Not now")
            w.wait("!document.querySelector('.modal')", 3)
        checks.check("no dialog is left open", not w.js("!!document.querySelector('.modal')"),
                     w.js("document.querySelector('.modal')?.innerText"))
        checks.check("the products view lists the demo", products_listed(w))

        # A new medicine with 5 tablets received.
        checks.check("the new medicine's editor is whole", new_medicine(w))
        w.type_into("#mf-name", "Azithromycin 250 mg")
        w.type_into("#mf-price", "0.25")
        keys_into(w, "tr[data-stock] .mf-qty", "5")
        # The date field takes its parts in the order the locale writes them.
        keys_into(w, "#mf-expiry", f"{m:02d}/{d:02d}/{y}")
        expiry = w.js("document.querySelector('#mf-expiry').value")
        checks.check("the expiry field yields year-month-day", expiry == f"{y}-{m:02d}-{d:02d}", expiry)
        checks.check("the preview adds 5 tablets",
                     w.wait("document.querySelector('.mf-pv-stock')?.textContent === '5tablets to add'"),
                     w.js("document.querySelector('.mf-pv-stock')?.textContent"))
        w.screenshot(os.path.join(opts.screenshots, "desktop-product-stock-en.png"))
        w.click(".mf-pv-actions .btn-pri")
        checks.check("saving says the stock was added",
                     w.wait(f"{TOASTS}.includes('Medicine saved and stock added')"), w.js(TOASTS))
        checks.check("the list shows the new medicine", w.wait(f"!!{row_with('Azithromycin 250 mg')}"))

        # Multivitamin adult split into tablets, the question accepted.
        checks.check("Multivitamin adult opens, its editor whole", edit(w, "Multivitamin adult"))
        w.click(".mf-split-open")
        w.wait("!!document.querySelector('#mf-split-unit')")
        w.type_into("#mf-split-unit", "tablet")
        w.type_into("#mf-split-factor", "30")
        w.type_into("#mf-split-price", "0.30")
        checks.check("the split previews 360 tablets",
                     w.wait("document.querySelector('.mf-split-preview')?.textContent === "
                            "'12 bottles of 30 in stock will become 360 tablets'"),
                     w.js("document.querySelector('.mf-split-preview')?.textContent"))
        w.click(".mf-split .btn-pri")
        question = w.question_text()
        checks.check("converting asks first",
                     question == 'Convert "Multivitamin adult"? 1 bottle of 30 becomes 30 tablets. This cannot be undone.',
                     question)
        if question:
            w.click(".modal .modal-foot .btn-pri")
        checks.check("the product is converted and saved",
                     w.wait(f"{TOASTS}.includes('Product converted') && {TOASTS}.includes('Medicine saved')"),
                     w.js(TOASTS))
        checks.check("the list shows tablet and the bottle of 30 pack",
                     w.wait(f"{row_with('Multivitamin adult')}?.textContent.includes('tablet')"),
                     w.js(f"{row_with('Multivitamin adult')}?.innerText"))
        w.screenshot(os.path.join(opts.screenshots, "desktop-product-split-en.png"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
