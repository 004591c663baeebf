#!/usr/bin/env python3
"""A stock count in the real window: the demo owner opens the count of
Multivitamin adult from the inventory, stores one line and answers the cancel
question in its dialog: No first (the count and the typed figure stay), then
yes (the count is cancelled, so the next count of the product starts empty).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_window import owner_window, parse_args  # noqa: E402

QUESTION = "Cancel this count? The quantities you entered are thrown away and the stock is not changed."
ASKED = "document.querySelector('.modal .modal-body')?.textContent"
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

        def press(selector):
            """A driver click, as a person's."""
            found = app.s._value("POST", "/element", {"using": "css selector", "value": selector})
            app.s._value("POST", f"/element/{next(iter(found.values()))}/click", {})

        press(".count-btns .btn-out")
        text = app.wait(ASKED, 10)
        checks.check("Cancel asks the question in its dialog", text == QUESTION, text)
        press(".modal .modal-foot .btn-out")
        checks.check("No closes the dialog", app.wait("!document.querySelector('.modal')", 5))
        kept = app.js(f"document.querySelector(\"{FIELD}\")?.value")
        checks.check("declining keeps the count and what was typed", kept == "12", kept)

        press(".count-btns .btn-out")
        app.wait(ASKED, 10)
        press(".modal .modal-foot .btn-pri")
        checks.check("accepting goes back to the inventory", app.wait(f"!!{ROW}", 20))
        app.s.screenshot(os.path.join(opts.screenshots, "desktop-inventory-en.png"))
        open_count()
        app.wait(f"!!window.__t.q('.count-tbl tr', 'MUL2690')")
        again = app.js(f"document.querySelector(\"{FIELD}\")?.value")
        checks.check("the cancelled count is gone: a new one starts empty", again == "", again)
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
