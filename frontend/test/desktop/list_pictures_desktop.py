#!/usr/bin/env python3
"""The product pictures of the long lists in the real window, on a folder the
caller seeded with the demo and a big catalogue (`seedBigShop`: product number
i carries a picture when i is a multiple of 7, the (i / 7)th of --pictures in
turn). Each row on screen shows its own product's picture; the pictures read
through the bridge are those of rows near the screen, each once, and the
barcode view, which shows none, reads none. Reads are counted as the bridge's
answers reach the page, whichever query asked for them.
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

# Every answer the bridge parses: the ids of the rows that carry a picture.
COUNT_READS = """(() => {
  if (window.__picturesRead) return true;
  const parse = JSON.parse;
  window.__picturesRead = [];
  JSON.parse = function (text, reviver) {
    const value = parse.call(this, text, reviver);
    if (Array.isArray(value))
      for (const row of value)
        if (row && typeof row.image === 'string' && row.image !== '') window.__picturesRead.push(row.id);
    return value;
  };
  return true;
})()"""
READS = "window.__picturesRead"


def rows(table):
    return f"[...document.querySelectorAll('.{table} tbody tr:not(.win-spacer)')]"


def on_screen_rows(table, pictures):
    """The generated products' rows on screen: number, picture shown, picture expected."""
    return (f"{rows(table)}.flatMap(r => {{"
            " const name = r.querySelector('.clamp2')?.title ?? '';"
            " const m = /^\\S+ (\\d{5}) /.exec(name); const b = r.getBoundingClientRect();"
            " if (!m || b.bottom <= 0 || b.top >= innerHeight) return [];"
            f" const i = Number(m[1]), pics = {json.dumps(pictures)};"
            " const want = i % 7 === 0 ? pics[Math.floor(i / 7) % pics.length] : null;"
            " return [{ name, id: r.id, got: r.querySelector('img.pthumb')?.getAttribute('src') ?? null, want }]; })")


def own_pictures(w, checks, view, table, pictures, least):
    """Every generated product on screen shows its own picture, or none when it has none;
    answers how many of them have one."""
    seen = on_screen_rows(table, pictures)
    mismatched = f"{seen}.filter(r => r.got !== r.want)"
    pictured = f"{seen}.filter(r => r.want).length"
    checks.check(f"{view}: each product on screen shows its own picture",
                 w.wait(f"{seen}.length >= 5 && {mismatched}.length === 0 && {pictured} >= {least}", 30),
                 w.js(f"[{pictured}, {mismatched}.map(r => [r.name, r.id, (r.got ?? 'none').slice(-24)])]"))
    return w.js(pictured) or 0


def reads_settled(w):
    """The reads counted so far, once none came for a second and a half."""
    seen, since = -1, time.monotonic()
    while time.monotonic() - since < 1.5:
        n = w.js(f"{READS}.length")
        if n != seen:
            seen, since = n, time.monotonic()
        time.sleep(0.25)
    return w.js(READS)


def main():
    opts = driver_options(270, extra=[("--pictures", "the big shop's pictures, a JSON list of data URLs")])
    pictures = json.loads(opts.pictures)
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900") as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        checks.check("the owner signs in", w.sign_in("Sophea", "1234"))
        try:
            w.js(COUNT_READS)

            # Products first, with no picture read yet on the page.
            w.click(".nav button", "Products")
            own_pictures(w, checks, "Products", "prod-tbl", pictures, 1)
            read = reads_settled(w)
            drawn_pictured = w.js(f"{rows('prod-tbl')}.filter(r => {{ const m = /^\\S+ (\\d{{5}}) /.exec("
                                  "r.querySelector('.clamp2')?.title ?? ''); return m && Number(m[1]) % 7 === 0; }).length")
            checks.check("Products: the pictures near the screen are read, no others, each once",
                         0 < len(read) <= drawn_pictured and len(set(read)) == len(read),
                         {"read": len(read), "distinct": len(set(read)), "drawn rows with a picture": drawn_pictured})

            # Inventory's top rows are the ones Products read; further down, its own.
            w.click(".nav button", "Inventory")
            shown = own_pictures(w, checks, "Inventory", "inv-tbl", pictures, 1)
            for part, at in (("a third", 1 / 3), ("two thirds", 2 / 3)):
                reads_settled(w)
                w.js(f"({READS}.length = 0, window.scrollTo(0, document.documentElement.scrollHeight * {at}), true)")
                shown += own_pictures(w, checks, f"Inventory {part} down", "inv-tbl", pictures, 0)
                read = reads_settled(w)
                drawn = w.js(f"{rows('inv-tbl')}.map(r => Number(r.id.replace('inv-row-', '')))")
                checks.check(f"Inventory {part} down: the pictures read are those of rows drawn, each once",
                             set(read) <= set(drawn) and len(set(read)) == len(read), {"read": read, "drawn": drawn})
            checks.check("Inventory: several products with a picture were on screen", shown >= 3, shown)
            w.screenshot(os.path.join(opts.screenshots, "inventory-pictures-en-1280.png"))

            reads_settled(w)
            w.js(f"({READS}.length = 0, window.scrollTo(0, 0), true)")
            w.click(".nav button", "Barcodes")
            w.wait(f"{rows('bc-tbl')}.length > 10")
            read = reads_settled(w)
            checks.check("the barcode view reads no picture", read == [], len(read))
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
