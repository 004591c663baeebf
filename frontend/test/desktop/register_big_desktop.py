#!/usr/bin/env python3
"""The register on a shop of thousands of products, in the real window: the
document holds a screenful of tiles and a margin, not the catalogue; the
alphabetically last product is found by the search and at the end of the
scrolled grid, and added to the cart both ways. Pictures the register in
English and Khmer at 1280 px and at the window's least width, 900 px.

    register_big_desktop.py --program P --home H --screenshots S --last NAME --products N
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

# A screenful of rows of tiles and ten rows each side, at most six tiles a row.
MOST_TILES = 6 * (8 + 2 * 10)

TILES = "document.querySelectorAll('.prod-grid .ptile').length"
NAMES = "[...document.querySelectorAll('.prod-grid .ptile .pn')].map(e => e.textContent)"
CART = "[...document.querySelectorAll('.cart .cline')].map(l => l.querySelector('.cn').textContent + ' ' + (l.querySelector('input')?.value ?? ''))"


# The grid's last child: its last row of tiles once drawn, else the spacer for the rows below the screen.
LAST_ROW = "document.querySelector('.pos .prod-grid').lastElementChild"
LAST_ROW_CLEAR = (f"(() => {{ const r = {LAST_ROW}; if (!r || !r.classList.contains('prod-row')) return false;"
                  " const b = r.getBoundingClientRect(); return b.top >= 0 && b.height > 0"
                  " && b.bottom <= document.querySelector('.pos .cart').getBoundingClientRect().top; })()")


def tile_of(name):
    return (f"[...document.querySelectorAll('.prod-grid .ptile')]"
            f".find(t => t.querySelector('.pn').textContent === {json.dumps(name)})")


def add_from_tile(w, name):
    """Taps the product's tile and, when it is sold in packs, its base unit in the unit panel."""
    w.js(f"({tile_of(name)}.click(), true)")
    if w.wait("!!document.querySelector('.sel-panel .u-radio')", timeout=5):
        w.click(".sel-panel .u-radio")


def main():
    opts = driver_options(240, extra=(("--last", "the alphabetically last product"), ("--products", "how many the shop has")))
    last = opts.last
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1280x800") as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        checks.check("the demo cashier signs in", w.sign_in("Dara", "5678"))
        checks.check("the register shows its tiles", w.wait(f"{TILES} > 0", timeout=60))
        whole = w.js("document.documentElement.scrollHeight")
        drawn = w.js(TILES)
        checks.check(f"a screenful of tiles is drawn of {opts.products}", 0 < drawn <= MOST_TILES, drawn)
        checks.check("the page is as tall as every row of tiles", whole > int(opts.products) // 6 * 118, whole)

        # Found by the search, and added.
        w.type_into(".pos .search-box input", last)
        checks.check("the search finds the last product", w.wait(f"JSON.stringify({NAMES}) === {json.dumps(json.dumps([last]))}"),
                     w.js(NAMES))
        add_from_tile(w, last)
        checks.check("its tile adds it to the cart", w.wait(f"JSON.stringify({CART}) === {json.dumps(json.dumps([last + ' 1']))}"),
                     w.js(CART))

        # Found at the end of the whole grid, and added again.
        w.click(".sel-panel .xbtn")
        # Cleared as a cashier does after a sale: all of it selected, then Backspace.
        w.js("(() => { const f = document.querySelector('.pos .search-box input'); f.focus(); f.select(); return true; })()")
        w.key("\ue003")
        checks.check("the cleared search shows the grid again, a screenful of it",
                     w.wait(f"{TILES} > 1 && {TILES} <= {MOST_TILES}"), w.js(TILES))
        w.js("(document.activeElement.blur(), true)")
        w.key("\ue010")  # End
        at_end = w.wait(f"{NAMES}.at(-1) === {json.dumps(last)} && window.scrollY > 1000", timeout=20)
        checks.check("End shows the last product as the grid's last tile", at_end, w.js(f"[window.scrollY, {NAMES}.slice(-3)]"))
        checks.check("the end of the grid still holds a screenful of tiles", 0 < w.js(TILES) <= MOST_TILES, w.js(TILES))
        w.screenshot(os.path.join(opts.screenshots, "register-big-end-en-1280.png"))
        add_from_tile(w, last)
        checks.check("the tile at the end adds one more", w.wait(f"JSON.stringify({CART}) === {json.dumps(json.dumps([last + ' 2']))}"),
                     w.js(CART))
        w.click(".sel-panel .xbtn")

        # Pictured at the grid's top, in each language and width.
        for lang, word in (("en", "English"), ("km", "ខ្មែរ")):
            if lang == "km":
                w.click(".lang-sw button", word)
                checks.check("the page turns Khmer", w.wait("document.documentElement.lang === 'km'"))
            for width in (1280, 900):
                w.session._value("POST", "/window/rect", {"width": width, "height": 800})
                w.js("(window.scrollTo(0, 0), true)")
                checks.check(f"the window is {width} px wide", w.wait(f"window.innerWidth === {width} && {TILES} > 0"),
                             w.js("window.innerWidth"))
                checks.check(f"{lang} at {width}: a screenful of tiles", 0 < w.js(TILES) <= MOST_TILES, w.js(TILES))
                w.screenshot(os.path.join(opts.screenshots, f"register-big-{lang}-{width}.png"))

        # Khmer at 900 px, where the cart is a bar fixed at the window's foot: one End shows the
        # grid's last row whole, above the bar.
        w.js("(scrollTo(0, 0), document.activeElement.blur(), true)")
        w.at_rest()
        w.key("\ue010")
        checks.check("Khmer, 900 px: one End shows the grid's last row of tiles whole, above the cart's bar",
                     w.wait(LAST_ROW_CLEAR, 10) and w.at_rest() and w.js(LAST_ROW_CLEAR),
                     w.js(f"[scrollY, document.documentElement.scrollHeight, {LAST_ROW}?.getBoundingClientRect().bottom,"
                          " document.querySelector('.pos .cart').getBoundingClientRect().top]"))
        w.screenshot(os.path.join(opts.screenshots, "register-big-end-km-900.png"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
