#!/usr/bin/env python3
"""The Inventory of a shop of thousands of products in the real window, searched as a person types: a
search that narrows the list to a few products leaves a page that no longer scrolls, and the main column,
the list's frame and its columns' outer edges stay where they stood over the whole list, at every key.
The same few products in a window too short for them (the page's bar back) keep every column where it
was, to the pixel; cleared, the whole list comes back as it was. In English and Khmer, at 1280 px and at
the window's narrowest, with screenshots before and after the search.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options, wait_until  # noqa: E402

SEARCH = ".prod-bar input[type=search]"
# Typed key by key: the list stays long (drawn as seen) up to "acetyl 00" (40 products, taller than the
# window), and the last key leaves four.
TYPED, FOUND = "acetyl 001", 4
# Eleven products: taller than the window at 800 px, shorter at 1200, in both languages and widths.
MIDDLING = "00125"
HEIGHT, TALL = 800, 1200

# Where the frame and the list stand, each box as [left, width] to a tenth of a pixel, and whether the page
# scrolls.
GEOMETRY = """(() => {
  const at = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left * 10) / 10, Math.round(r.width * 10) / 10]; };
  const table = document.querySelector('.inv-tbl');
  return {scrolls: document.documentElement.scrollHeight > innerHeight, main: at(document.querySelector('main')),
          frame: at(table.closest('.tbl-wrap')), heads: [...table.tHead.rows[0].cells].map(at),
          products: table.querySelectorAll('tbody tr.inv-row').length};
})()"""


def near(a, b):
    return abs(a - b) <= 0.5


def same_place(was, now):
    """The main column and the list's frame as they were, and the columns' outer edges: the first's left,
    the last's right. The columns between are laid out from the rows shown and may differ."""
    edges = lambda g: (g["heads"][0][0], g["heads"][-1][0] + g["heads"][-1][1])  # noqa: E731
    return all(near(a, b) for a, b in zip(was["main"] + was["frame"] + list(edges(was)), now["main"] + now["frame"] + list(edges(now))))


def same_columns(was, now):
    return len(was["heads"]) == len(now["heads"]) and all(near(a, b) for x, y in zip(was["heads"], now["heads"]) for a, b in zip(x, y))


def close_widths(was, now):
    """The whole list's columns laid out again from a first screenful of a row or two more or less."""
    return len(was["heads"]) == len(now["heads"]) and all(abs(x[1] - y[1]) <= 5 for x, y in zip(was["heads"], now["heads"]))


def settled(w, timeout=15):
    """The geometry once it has read the same for half a second (the list's columns are laid out a frame
    after its rows), or the last read when it never does."""
    last = [None]

    def still():
        now = w.js(GEOMETRY)
        if now is not None and now == last[0]:
            return now
        last[0] = now
        time.sleep(0.5)
        return None

    return wait_until(still, timeout=timeout, step=0, what="the Inventory's geometry to stand still") or last[0]


def set_search(w, text):
    """The field's whole text replaced, the way React notices."""
    w.js(f"(() => {{ const s = document.querySelector({json.dumps(SEARCH)});"
         " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, "
         f"{json.dumps(text)}); s.dispatchEvent(new Event('input', {{bubbles: true}})); return true; }})()")


def window(w, width, height):
    w.session._value("POST", "/window/rect", {"width": width, "height": height})
    return w.wait(f"innerWidth === {width} && innerHeight === {height}", 20)


def search_checks(w, checks, opts, lang, width):
    case = f"{lang}, {width} px"
    checks.require(f"{case}: the window takes its size", window(w, width, HEIGHT), w.js("[innerWidth, innerHeight]"))
    set_search(w, "")
    w.js("(scrollTo(0, 0), true)")
    w.wait("document.querySelectorAll('.inv-tbl tbody tr.inv-row').length > 10")
    before = settled(w)
    checks.require(f"{case}: the whole list scrolls the page", before and before["scrolls"], before)
    w.screenshot(os.path.join(opts.screenshots, f"inventory-search-before-{lang}-{width}.png"))

    field = w.element(SEARCH)
    seen, moved = [], []
    for k in range(1, len(TYPED) + 1):
        w.session._value("POST", f"/element/{field}/value", {"text": TYPED[k - 1]})
        w.wait(f"document.querySelector({json.dumps(SEARCH)}).value === {json.dumps(TYPED[:k])}", 5)
        now = settled(w)
        seen.append((TYPED[:k], now["scrolls"], now["products"]))
        if not same_place(before, now):
            moved.append(f"{TYPED[:k]!r}: main {now['main']}, frame {now['frame']}, columns {now['heads']}")
    checks.require(f"{case}: typed key by key, the search leaves {FOUND} products on a page that no longer scrolls",
                   seen[-1][1:] == (False, FOUND), seen)
    checks.check(f"{case}: as the search narrows the list, the main column, the list's frame and its columns' outer edges stay put",
                 not moved, "\n".join([f"before: main {before['main']}, frame {before['frame']}, columns {before['heads']}"] + moved))
    w.screenshot(os.path.join(opts.screenshots, f"inventory-search-{lang}-{width}.png"))

    # The same products in a page that fits the window and in one that scrolls: the columns to the pixel.
    set_search(w, MIDDLING)
    checks.require(f"{case}: a window {TALL} px high holds the products {MIDDLING!r} finds",
                   window(w, width, TALL) and w.wait("document.documentElement.scrollHeight <= innerHeight", 10),
                   w.js("[innerHeight, document.documentElement.scrollHeight]"))
    fits = settled(w)
    checks.require(f"{case}: at {HEIGHT} px high they scroll the page", window(w, width, HEIGHT) and w.wait(
        "document.documentElement.scrollHeight > innerHeight", 10), w.js("[innerHeight, document.documentElement.scrollHeight]"))
    scrolls = settled(w)
    checks.check(f"{case}: the same products keep every column where it was when the page starts to scroll",
                 same_columns(fits, scrolls) and same_place(fits, scrolls),
                 f"fitting: main {fits['main']}, columns {fits['heads']}\nscrolling: main {scrolls['main']}, columns {scrolls['heads']}")

    set_search(w, "")
    w.wait("document.querySelectorAll('.inv-tbl tbody tr.inv-row').length > 10")
    after = settled(w)
    checks.check(f"{case}: cleared, the whole list comes back in the frame and columns it had",
                 after["scrolls"] and same_place(before, after) and close_widths(before, after),
                 f"before: main {before['main']}, columns {before['heads']}\nafter: main {after['main']}, columns {after['heads']}")


def main():
    # The window's narrowest is 900 pixels (config/window.json).
    opts = driver_options(270)
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size=f"1400x{TALL + 100}") as w:
        try:
            window(w, 1280, HEIGHT)
            checks.require("the owner signs in", w.sign_in("Sophea", "1234"))
            w.click(".nav button", "Inventory")
            checks.require("Inventory opens", w.wait("document.querySelectorAll('.inv-tbl tbody tr.inv-row').length > 10", 60))
            for lang, button in (("en", "EN"), ("km", "ខ្មែរ")):
                w.click(".lang-sw button", button)
                checks.require(f"the page turns {lang}", w.wait(f"document.documentElement.lang === {json.dumps(lang)}"))
                for width in (1280, 900):
                    search_checks(w, checks, opts, lang, width)
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
