#!/usr/bin/env python3
"""A delivery received in the real window: the demo owner opens Purchasing and
posts Ibuprofen with an expiry date typed a year ahead and a cost typed as
41000 riel, all as real key presses, on a data folder the caller seeded."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_window import owner_window, parse_args, type_into  # noqa: E402

ENTER = "\ue007"
LINE = ".recv-tbl tbody tr"


def main():
    opts = parse_args(__doc__)
    os.environ["TZ"] = "Asia/Phnom_Penh"
    time.tzset()
    today = time.localtime()
    y, m, d = today.tm_year + 1, today.tm_mon, min(today.tm_mday, 28)

    with owner_window(opts) as (app, checks):
        app.click(".nav button[aria-label='Purchasing']")
        invoice = "document.querySelector('#recv-invoice')?.value"
        checks.check("the next invoice number is offered", app.wait(f"{invoice} === 'INV-1247'", 30), app.js(invoice))

        type_into(app, f"{LINE} .ppick input", "Ibuprofen" + ENTER)
        picked = app.js(f"document.querySelector('{LINE} .ppick input').value")
        checks.check("Enter picks Ibuprofen", picked == "Ibuprofen 400 mg", picked)

        # The date field takes its parts in the order the locale writes them.
        date = f"{LINE} input[type='date']"
        type_into(app, date, f"{m:02d}/{d:02d}/{y}")
        expiry = app.js(f"document.querySelector(\"{date}\").value")
        checks.check("the expiry field yields year-month-day", expiry == f"{y}-{m:02d}-{d:02d}", expiry)

        type_into(app, f"{LINE} input[aria-label='Qty']", "10")
        app.js(f"(() => {{ const s = document.querySelector(\"{LINE} select[aria-label='Total cost']\");"
               " s.value = 'khr'; s.dispatchEvent(new Event('change', {bubbles: true})); return true; })()")
        app.wait(f"!!document.querySelector('{LINE} .money-in .cur:last-child')", 5)
        type_into(app, f"{LINE} .money-in input", "41000")
        riel = app.js(f"document.querySelector('{LINE} .money-in input').value")
        checks.check("the riel field shows 41,000", riel == "41,000", riel)

        app.click(".recv-foot .btn-pri")
        toast = "[...document.querySelectorAll('.toast')].map(t => t.textContent).join(' | ')"
        checks.check("the delivery posts", app.wait(f"({toast}).includes('Delivery added to stock')", 20), app.js(toast))
        checks.check("the next invoice number follows", app.wait(f"{invoice} === 'INV-1248'", 20), app.js(invoice))
        first = "(document.querySelector('.past-row')?.textContent || '')"
        ok = app.wait(f"{first}.includes('INV-1247') && {first}.includes('$10.00')", 20)
        checks.check("the delivery heads the past deliveries at $10.00", ok, app.js(first))
        time.sleep(0.7)  # the view paints a moment after the page changes
        app.s.screenshot(os.path.join(opts.screenshots, "desktop-purchasing-en.png"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
