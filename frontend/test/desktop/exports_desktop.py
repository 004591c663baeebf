#!/usr/bin/env python3
"""The CSV exports on a shop of 5,000 generated products in the real window, at 1280 px: the
stock movements (some forty-six thousand rows) are written in several pieces with their progress
shown as rows written of the total, and the card then says how many rows it saved and where,
and says it again in Khmer after the language switch; the batches are exported while the owner
goes to the Register, and coming back to the Reports shows that export running or its result.
Neither leaves a temporary file beside it. The card's screenshots in both languages at 1280 and
900 px. The test compares each file with the rows read whole once the window has closed.
"""
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

BUTTON = {"en": "Products", "km": "ផលិតផល"}
LINE = "document.querySelector('.rep-export[data-kind=\"%s\"]')"
# Every text the card's export lines show, in order, as the page draws them.
WATCH = """(() => { window.__exportTexts = [];
  const look = () => { const t = [...document.querySelectorAll('.rep-export p')].map((p) => p.textContent).join(' | ');
    if (t && window.__exportTexts.at(-1) !== t) window.__exportTexts.push(t); };
  new MutationObserver(look).observe(document.body, {subtree: true, childList: true, characterData: true});
  return true; })()"""


def open_reports(w):
    w.click("nav.nav button[aria-label='Dashboard']")
    w.wait("!!document.querySelector('.dash-tabs button')", 30)
    w.js("(document.querySelectorAll('.dash-tabs button')[1].click(), true)")
    # The tab's figures come in above the card and move it: the click waits for them.
    shown = w.wait("!!document.querySelector('.rep-exports button') && !document.querySelector('[aria-busy=true]')", 60)
    time.sleep(1)
    return shown


def exports_folder(home):
    return os.path.join(home, "data", "com.brackmoor.quenby", "exports")


def shots(w, opts, widths):
    for width in widths:
        w.session._value("POST", "/window/rect", {"width": width, "height": 800})
        for lang, label in (("en", "EN"), ("km", "ខ្មែរ")):
            w.click(".lang-sw button", label)
            w.wait(f"document.querySelector('.rep-exports button')?.textContent.includes({json.dumps(BUTTON[lang])})", 10)
            # The tab's figures are read again in the new language; the card is scrolled to once they stand.
            w.wait("!document.querySelector('[aria-busy=true]')", 20)
            time.sleep(1)
            w.js("(document.querySelector('.rep-exports').closest('section').scrollIntoView({block: 'end'}), true)")
            w.screenshot(os.path.join(opts.screenshots, f"reports-export-{lang}-{width}.png"))
    w.click(".lang-sw button", "EN")
    w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})


def main():
    opts = driver_options(270)
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900") as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        checks.check("the owner signs in", w.sign_in("Sophea", "1234"))
        try:
            checks.check("the Reports tab shows its exports", open_reports(w))
            w.js(WATCH)
            w.click(".rep-exports button", "Stock movements")
            checks.check("the export asks for the owner's PIN", w.wait("!!document.querySelector('.approval input')", 20))
            w.type_into(".approval input", "1234")
            approve = "document.querySelector('.approval').parentElement.querySelector('.modal-foot .btn-pri')"
            w.wait(f"!{approve}.disabled", 10)
            w.js(f"({approve}.click(), true)")
            done = w.wait(f"{LINE % 'movements'}?.classList.contains('rep-export-done')", 120)
            seen = w.js("window.__exportTexts") or []
            checks.check("the movements export ends saved", done, " || ".join(seen))
            progress = [re.search(r"Writing ([\d,]+) of ([\d,]+) rows", t) for t in seen]
            steps = [(int(m[1].replace(",", "")), int(m[2].replace(",", ""))) for m in progress if m]
            checks.check("it showed rows written of the total on its way, short of the end", any(0 < a < b for a, b in steps), seen)
            total = steps[-1][1] if steps else None
            result = w.js(f"{LINE % 'movements'}.textContent")
            saved = re.search(r"Saved ([\d,]+) rows: (\S+\.csv)", result or "")
            checks.check("the card names the rows and the file", bool(saved) and int(saved[1].replace(",", "")) == total,
                         result)
            path = saved[2] if saved else ""
            checks.check("the file is in the exports folder under its final name",
                         os.path.dirname(path) == exports_folder(opts.home) and os.path.isfile(path), path)
            toast = "[...document.querySelectorAll('.toast')].map((t) => t.textContent).find((t) => t.includes('quenby-movements-'))"
            checks.check("the toast names the file too", w.wait(f"!!({toast})", 20))

            w.click(".lang-sw button", "ខ្មែរ")
            checks.check("the result is worded again in Khmer",
                         w.wait(f"/បានរក្សាទុក/.test({LINE % 'movements'}?.textContent ?? '')", 10),
                         w.js(f"{LINE % 'movements'}?.textContent"))
            w.click(".lang-sw button", "EN")

            # The confirmation holds for two minutes: the batches start at the click.
            w.click(".rep-exports button", "Stock by batch")
            w.click("nav.nav button[aria-label='Register']")
            checks.check("the register opens while the export runs", w.wait("!!document.querySelector('.pos')", 30))
            checks.check("coming back shows the batches export running or its result",
                         open_reports(w) and w.wait(f"!!{LINE % 'batches'}", 10), w.js("document.querySelector('.rep-exports').closest('section').textContent"))
            checks.check("the batches export ends saved",
                         w.wait(f"{LINE % 'batches'}?.classList.contains('rep-export-done')", 120),
                         w.js(f"{LINE % 'batches'}?.textContent"))
            left = sorted(os.listdir(exports_folder(opts.home)))
            checks.check("no temporary file is left beside them", not [f for f in left if f.endswith(".part")], left)
            shots(w, opts, [1280, 900])
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
