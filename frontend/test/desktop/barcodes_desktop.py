#!/usr/bin/env python3
"""The barcodes view in the real window: the demo owner gives Paracetamol
500 mg its in-store code and queues three labels; the sheet preview holds
three labels of the new code.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

CODE = "2000000000015"
ROW = ("[...document.querySelectorAll('.bc-tbl tbody tr')]"
       ".find(tr => tr.querySelector('b')?.textContent === 'Paracetamol 500 mg')")


def main():
    opts = driver_options(200)

    checks = Checks()
    with DesktopWindow(opts.program, opts.home) as w:
        checks.check("the demo owner signs in", w.sign_in("Sophea", "1234"))
        w.click('nav.nav button[aria-label="Barcodes"]')
        checks.check("the view lists Paracetamol 500 mg", w.wait(f"!!{ROW}"))
        cells = w.js(f"[...{ROW}.querySelectorAll('td')].map(td => td.innerText.trim())")
        checks.check("it has no barcode and offers Generate barcode",
                     cells is not None and cells[1:] == ["—", "Generate barcode"], cells)
        w.js(f"({ROW}.setAttribute('data-row', '1'), true)")
        w.click("[data-row] button", "Generate barcode")
        ok = w.wait(f"{ROW}?.querySelector('.mono')?.textContent === {json.dumps(CODE)}")
        checks.check("Generate gives 2000000000015", ok, w.js(f"{ROW}?.innerText"))
        toast = w.js("[...document.querySelectorAll('.toast')].map(t => t.textContent).join('|')")
        checks.check("the toast says Barcode assigned", toast is not None and "Barcode assigned" in toast, toast)
        w.js(f"({ROW}.setAttribute('data-row', '1'), true)")
        for _ in range(3):
            w.click("[data-row] button", "Labels")
        ok = w.wait("document.querySelectorAll('.print-sheet .bc-label').length === 3")
        checks.check("three labels in the sheet", ok, w.js("document.querySelectorAll('.print-sheet .bc-label').length"))
        badge = w.js("document.querySelector('.bc-queue .bdg')?.textContent")
        checks.check("the badge reads 3 labels", badge == "3 labels", badge)
        codes = w.js("[...document.querySelectorAll('.print-sheet svg')].map(s => s.getAttribute('aria-label'))")
        checks.check("each label's symbol is the new code", codes == [CODE] * 3, codes)
        w.js("(document.querySelector('.bc-view').scrollIntoView(), true)")
        w.screenshot(os.path.join(opts.screenshots, "desktop-barcodes-en.png"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
