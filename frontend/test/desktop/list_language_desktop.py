#!/usr/bin/env python3
"""Products and Inventory on a shop of hundreds of products in the real window,
the language switched while the list is open (no fresh open, no resize): its
columns are laid out again for the new language, as wide as a fresh open in
that language lays them, from English to Khmer and back, wide and at the
window's narrowest. Screenshots of each list just switched to Khmer.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from long_lists_desktop import nav_to, rows  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

LANGS = {"en": "EN", "km": "ខ្មែរ"}
# Columns laid out from the same rows in the same language and width: no more apart than rounding.
SAME_PX = 1


def columns(table):
    """The widths of the table's columns, once two frames have passed (a layout the page asked for is done)."""
    return (f"new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r("
            f"[...document.querySelector('.{table} thead tr').cells].map(c => c.getBoundingClientRect().width)))))")


def apart(a, b):
    """How far apart two lists of column widths are, in pixels (None when they cannot be compared)."""
    if not a or not b or len(a) != len(b):
        return None
    return round(max(abs(x - y) for x, y in zip(a, b)), 1)


def settled(w, table, lang, width):
    """The list in `lang` at `width`, its rows drawn, the Khmer font in, at the page's top."""
    return w.wait(f"document.documentElement.lang === {json.dumps(lang)} && innerWidth <= {width}"
                  f" && {rows(table)}.length > 10 && document.fonts.status === 'loaded'"
                  " && (scrollTo(0, 0), scrollY === 0)", 20)


def switch(w, lang):
    """The language button pressed where it is, the page at its top: the driver's own click would first
    scroll the button to the window's middle, and the list with it."""
    w.js(f"([...document.querySelectorAll('.lang-sw button')].find(b => b.textContent.includes({json.dumps(LANGS[lang])})).click(), true)")


def fresh(w, menu, view, table, lang, width):
    """The view opened afresh in the language shown: another view, then it again."""
    nav_to(w, menu.index("Register"))
    nav_to(w, menu.index(view))
    return settled(w, table, lang, width) and w.js(columns(table))


def language_checks(w, checks, opts, menu, view, table, width):
    w.session._value("POST", "/window/rect", {"width": width, "height": 800})
    at = f"{view}, {width} px"
    switch(w, "en")
    en = fresh(w, menu, view, table, "en", width)
    checks.check(f"{at}: opens in English", bool(en), w.js(f"[document.documentElement.lang, innerWidth, {rows(table)}.length]"))
    switch(w, "km")
    ok = settled(w, table, "km", width)
    km_switched = w.js(columns(table))
    checks.check(f"{at}: switched to Khmer while open", ok, w.js("[document.documentElement.lang, document.fonts.status, scrollY]"))
    w.screenshot(os.path.join(opts.screenshots, f"{view.lower()}-switched-km-{width}.png"))
    km = fresh(w, menu, view, table, "km", width)
    checks.check(f"{at}: Khmer's columns differ from English's (else the switch proves nothing)",
                 (apart(en, km) or 0) > 3, [en, km])
    checks.check(f"{at}: switched to Khmer, its columns are as a fresh open in Khmer lays them",
                 apart(km_switched, km) is not None and apart(km_switched, km) <= SAME_PX, [km_switched, km])
    switch(w, "en")
    ok = settled(w, table, "en", width)
    en_switched = w.js(columns(table))
    # Opened afresh again: the first open may have laid its columns out before the page's fonts were in.
    en = fresh(w, menu, view, table, "en", width)
    checks.check(f"{at}: switched back to English while open, its columns are as a fresh open in English lays them",
                 ok and apart(en_switched, en) is not None and apart(en_switched, en) <= SAME_PX, [en_switched, en])


def main():
    # The window's narrowest is 900 pixels (config/window.json).
    opts = driver_options(240)
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900") as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        checks.check("the owner signs in", w.sign_in("Sophea", "1234"))
        try:
            menu = w.js("[...document.querySelectorAll('.nav button')].map(b => b.getAttribute('aria-label'))")
            for view, table in (("Products", "prod-tbl"), ("Inventory", "inv-tbl")):
                for width in (1280, 900):
                    language_checks(w, checks, opts, menu, view, table, width)
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
