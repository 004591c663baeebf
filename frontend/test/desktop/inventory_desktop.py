#!/usr/bin/env python3
"""A stock count in the real window: the demo owner opens the count of
Multivitamin adult from the inventory, stores one line and answers the cancel
question with the alert commands: dismissed first (the count and the typed
figure stay), then accepted (the count is cancelled, so the next count of the
product starts empty).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_window import owner_window, parse_args  # noqa: E402
from webdriver_test import wait_until  # noqa: E402

QUESTION = "Cancel this count? The quantities you entered are thrown away and the stock is not changed."
FIELD = "[aria-label='Counted MUL2690']"
ROW = "window.__t.q('.inv-row', 'Multivitamin adult')"


def main():
    opts = parse_args(__doc__)
    with owner_window(opts) as (app, checks):
        app.click(".nav button[aria-label='Inventory']")
        checks.check("the inventory lists Multivitamin adult", app.wait(f"!!{ROW}", 30))

        def open_count():
            app.js(f"{ROW}.querySelector('.btn-out').click()")
            return app.wait(f"!!document.querySelector(\"{FIELD}\")")

        checks.check("its count opens", open_count())
        app.js(f"(() => {{ const f = document.querySelector(\"{FIELD}\"); f.focus();"
               f" Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '12');"
               f" f.dispatchEvent(new Event('input', {{bubbles: true}})); f.blur(); return true; }})()")
        stored = "!window.__t.q('.count-tbl tr', 'MUL2690').textContent.includes('not counted')"
        checks.check("the typed count is stored", app.wait(stored))

        def press_cancel():
            found = app.s._value("POST", "/element", {"using": "css selector", "value": ".count-btns .btn-out"})
            app.s._value("POST", f"/element/{next(iter(found.values()))}/click", {})

        def alert_text():
            try:
                return app.s._value("GET", "/alert/text")
            except RuntimeError:
                return None

        press_cancel()
        wait_until(lambda: alert_text() is not None, timeout=10)
        text = alert_text()
        checks.check("Cancel asks the question", text == QUESTION, text)
        app.s._value("POST", "/alert/dismiss", {})
        kept = app.js(f"document.querySelector(\"{FIELD}\")?.value")
        checks.check("declining keeps the count and what was typed", kept == "12", kept)

        press_cancel()
        wait_until(lambda: alert_text() is not None, timeout=10)
        app.s._value("POST", "/alert/accept", {})
        checks.check("accepting goes back to the inventory", app.wait(f"!!{ROW}", 20))
        app.s.screenshot(os.path.join(opts.screenshots, "desktop-inventory-en.png"))
        open_count()
        app.wait(f"!!window.__t.q('.count-tbl tr', 'MUL2690')")
        again = app.js(f"document.querySelector(\"{FIELD}\")?.value")
        checks.check("the cancelled count is gone: a new one starts empty", again == "", again)
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
