#!/usr/bin/env python3
"""The products screens in the real window: the owner signs in on a data folder
the caller seeded, adds a medicine priced in riel, gives a product a picture
through the file field (send-keys) and declines the unit-change question in
its dialog.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from product_steps import ROWS, new_medicine, products_listed  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402



def row_with(name):
    return f"{ROWS}.find(r => r.textContent.includes({json.dumps(name)}))"


def steps(w, checks, opts):
    checks.require("the owner signs in", w.sign_in("Sophea", "1234"))
    checks.require("the products view lists the demo", products_listed(w))

    # A new medicine priced in riel.
    checks.require("the new medicine's editor is whole", new_medicine(w))
    w.type_into("#mf-name", "Test Cream")
    w.choose("#mf-unit", "tube")
    w.click("button[aria-label='USD']")
    w.type_into("#mf-price", "12,500")
    checks.check("riel at 4,100 is = $3.05",
                 w.wait("document.querySelector('.mf-other-cur')?.textContent === '= $3.05'"),
                 w.js("document.querySelector('.mf-other-cur')?.textContent"))
    w.click(".mf-pv-actions .btn-pri")
    checks.check("the list shows it at ≈ 12,500៛",
                 w.wait(f"{row_with('Test Cream')}?.textContent.includes('≈ 12,500៛')"),
                 w.js(f"{row_with('Test Cream')}?.innerText"))
    w.screenshot(os.path.join(opts.screenshots, "desktop-products-en.png"))

    # A picture chosen through the file field, by send-keys.
    w.click(".prod-tbl tbody tr td:last-child button")
    checks.require("the first product's editor is whole", w.whole(".medform"))
    name = w.js("document.querySelector('#mf-name').value")
    w.session._value("POST", f"/element/{w.element('input[type=file]')}/value", {"text": opts.picture})
    checks.check("the chosen picture shows in the editor",
                 w.wait("(document.querySelector('.mf-photo img')?.getAttribute('src') || '').startsWith('data:image/jpeg')"))
    w.screenshot(os.path.join(opts.screenshots, "desktop-product-editor-en.png"))
    w.click(".mf-pv-actions .btn-pri")
    checks.check("the saved picture shows as a 36 × 36 thumbnail",
                 w.wait(f"{row_with(name)}?.querySelector('img.pthumb')?.getBoundingClientRect().width === 36"))

    # The unit-change question on a product with history, declined.
    w.js(f"({row_with('Paracetamol 500 mg')}.querySelector('td:last-child button').classList.add('wd-edit'), true)")
    w.click(".wd-edit")
    checks.require("Paracetamol's editor is whole",
                   w.wait("document.querySelector('#mf-name')?.value === 'Paracetamol 500 mg'") and w.whole(".medform"))
    w.choose("#mf-unit", "capsule")
    w.click(".mf-pv-actions .btn-pri")
    question = w.question_text()
    checks.check("saving asks the unit-change question", 'from "tablet" to "capsule"' in (question or ""), question)
    if question:
        w.click(".modal .modal-foot .btn-out")
    checks.check("declining keeps the editor open, the unit unsaved",
                 w.wait("!document.querySelector('.modal') && document.querySelector('#mf-unit')?.value === 'capsule'", 5))


def main():
    opts = driver_options(240, extra=[("--picture", "a PNG file to choose as a product picture")])

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        try:
            steps(w, checks, opts)
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
