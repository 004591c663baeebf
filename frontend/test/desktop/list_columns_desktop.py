#!/usr/bin/env python3
"""Every column of the lists that grow with the shop, whole, in the real window
on a shop of thousands of products (a folder the caller seeded with the demo, a
big catalogue and what a real shop holds far from a list's top): each list,
opened afresh in English and in Khmer at 1280 px and in Khmer at 900 px (the
barcodes' list in English too), walked from its top to its end (the page, and a
frame that scrolls on its own), shows no cell wider than its column; at 1280 px
no table is wider than its frame either, where at 900 px one may scroll
sideways in it. The barcodes' list also with labels queued, the sheet's
preview below it; in English, a column widened for a
product further down grows to what it needs, the others giving the room, and
the list opened again shows its columns as they were left. Screenshots of each
list at its top, and of the barcodes' list where it offers labels.

--lists picks the share: inventory, products, barcodes, or the others
(Alerts, Purchasing, Suppliers).
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from list_language_desktop import switch  # noqa: E402
from long_lists_desktop import nav_to  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

LISTS = {"inventory": ["Inventory"], "products": ["Products"], "barcodes": ["Barcodes"], "others": ["Alerts", "Purchasing", "Suppliers"]}
# Each list in English and Khmer at 1280 px, and in Khmer (the longer words) at the window's narrowest;
# the barcodes' list, where the fault was met, in English there too.
SHOWN = (("en", 1280), ("km", 1280), ("km", 900))
SHOWN_BARCODES = SHOWN + (("en", 900),)
# Where a view's tables stand, once it has read what it shows.
TABLES = "[...document.querySelectorAll('main .tbl-wrap > table')]"
with open(os.path.join(HERE, "columns_whole.js")) as f:
    WALK = f.read()


def shot(view):
    """A screenshot's name: the barcodes' view by its own, the other lists apart from their own drivers' shots."""
    return "barcodes" if view == "Barcodes" else f"{view.lower()}-columns"


def opened(w, menu, view, lang, width):
    """The view opened afresh in `lang` at `width`, its tables drawn in the page's fonts, the page at rest."""
    w.session._value("POST", "/window/rect", {"width": width, "height": 800})
    switch(w, lang)
    nav_to(w, menu.index("Register"))
    nav_to(w, menu.index(view))
    return (w.wait(f"document.documentElement.lang === {json.dumps(lang)} && innerWidth <= {width}"
                   f" && {TABLES}.length > 0 && {TABLES}.every(t => t.tBodies[0]?.rows.length > 0)"
                   " && document.fonts.status === 'loaded'", 60)
            and w.at_rest())


def walked(w, checks, at, wide_allowed):
    """The view walked through: no cell wider than its column, and at a wide window no table wider than its frame."""
    seen = w.js(WALK, 240)
    checks.require(f"{at}: the walk reads its tables", isinstance(seen, dict) and seen["rows"] > 0, seen)
    checks.check(f"{at}: every cell of {', '.join(seen['tables'])} whole in its column ({seen['rows']} rows)",
                 not seen["cut"], seen["cut"][:8])
    if not wide_allowed:
        checks.check(f"{at}: every table within its frame", not seen["wide"], seen["wide"])


# The barcodes' list's frame scrolled down until `n` products offering labels are drawn, those pressed
# when `queue`; its columns' widths before and once they were drawn.
OFFERED = """(async (n, queue) => {
  const frame = document.querySelector('.bc-products .tbl-wrap');
  const heads = () => [...frame.querySelectorAll('thead th')].map((h) => h.getBoundingClientRect().width);
  const offered = () => [...frame.querySelectorAll('tbody tr[data-index] button')].filter((b) => !b.disabled && b.querySelector('svg'));
  const before = heads();
  while (offered().length < n && frame.scrollTop < frame.scrollHeight - frame.clientHeight - 1) {
    frame.scrollBy(0, frame.clientHeight);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }
  const found = offered().slice(0, n);
  const after = heads();
  // What the first one's cell needs: its button and the cell's padding.
  const cell = found[0]?.closest('td');
  const need = cell ? found[0].getBoundingClientRect().width + parseFloat(getComputedStyle(cell).paddingLeft) + parseFloat(getComputedStyle(cell).paddingRight) : 0;
  if (queue) found.forEach((b) => b.click());
  // The first of them brought into the frame's view, for the screenshot.
  if (found[0]) {
    frame.scrollTop += found[0].getBoundingClientRect().top - frame.getBoundingClientRect().top - frame.clientHeight / 3;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }
  return { found: found.length, before, after, need };
})"""
HEADS = "[...document.querySelectorAll('.bc-tbl thead th')].map(h => h.getBoundingClientRect().width)"


def near(a, b):
    return len(a) == len(b) and all(abs(x - y) <= 1 for x, y in zip(a, b))


def widened_in_place(w, checks, at):
    """The first product that offers labels, drawn below products that offer none: its column widens to
    what the button needs and no more, the room taken from the other columns, the names' the most."""
    seen = w.js(f"{OFFERED}(1, false)", 60)
    checks.require(f"{at}: a product offering labels is drawn", seen and seen["found"] == 1, seen)
    (name0, code0, labels0), (name1, code1, labels1) = seen["before"], seen["after"]
    checks.check(f"{at}: the labels' column widens to what its button needs, the room taken from the others, the names' the most",
                 labels0 + 5 < labels1 <= seen["need"] + 2 and name0 - name1 >= code0 - code1 >= 0, seen)


def opened_again(w, checks, menu, at, lang, width):
    """Left for another view and opened again: its columns as the person left them, whichever rows show first."""
    left = w.js(HEADS)
    checks.require(f"{at}: opens again", opened(w, menu, "Barcodes", lang, width))
    checks.check(f"{at}: opened again, its columns are as they were left", near(left, w.js(HEADS)), [left, w.js(HEADS)])


def queue_labels(w):
    """Three products' labels queued: the sheet's preview below the list makes the page scroll."""
    return w.js(f"{OFFERED}(3, true)", 60)["found"] == 3 and \
        w.wait("document.documentElement.scrollHeight > innerHeight + 100 && document.querySelectorAll('.print-sheet .bc-label').length === 3")


def main():
    # The window's narrowest is 900 pixels (config/window.json).
    opts = driver_options(270, choices={"--lists": list(LISTS)})
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900") as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        try:
            checks.require("the owner signs in", w.sign_in("Sophea", "1234"))
            menu = w.js("[...document.querySelectorAll('.nav button')].map(b => b.getAttribute('aria-label'))")
            for view in LISTS[opts.lists]:
                for lang, width in SHOWN_BARCODES if view == "Barcodes" else SHOWN:
                    at = f"{view}, {lang}, {width} px"
                    checks.require(f"{at}: opens", opened(w, menu, view, lang, width),
                                   w.js(f"[document.documentElement.lang, innerWidth, {TABLES}.map(t => t.className)]"))
                    w.screenshot(os.path.join(opts.screenshots, f"{shot(view)}-{lang}-{width}.png"))
                    # The barcodes' list at 1280 px: as it opens in English, and in both languages with
                    # labels queued and the sheet's preview below it.
                    if view == "Barcodes" and width == 1280:
                        if lang == "en":
                            widened_in_place(w, checks, at)
                            w.screenshot(os.path.join(opts.screenshots, f"barcodes-labels-{lang}-{width}.png"))
                            walked(w, checks, at, False)
                            opened_again(w, checks, menu, at, lang, width)
                        checks.require(f"{at}: labels queued, the page scrolls", queue_labels(w))
                        at += ", the page scrolling"
                        # The frame where the labels were queued, the sheet's preview below.
                        w.screenshot(os.path.join(opts.screenshots, f"barcodes-queued-{lang}-{width}.png"))
                    walked(w, checks, at, width < 1280)
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
