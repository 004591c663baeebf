#!/usr/bin/env python3
"""Inventory and Products on a shop of thousands of products in the real window
(a folder the caller seeded with the demo and a big catalogue): the document
holds the rows near the screen only, whatever the catalogue; the search finds
the alphabetically last product and says when nothing matches; End reaches the
last product; rows fold and unfold by click and by key and Tab moves from row
to row; the alerts' "Open" on the last product shows its row in the middle of
the view with its batches. Screenshots of both lists in English and Khmer, wide
and at the window's narrowest.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

LAST = "Zzyzx balm 10 g"
END, TAB, ENTER = "\ue010", "\ue004", "\ue007"
# Rows a windowed list may hold: a screenful of the tallest window plus the rows drawn beyond each edge.
MOST_ROWS = 90


def rows(table):
    return f"[...document.querySelectorAll('.{table} tbody tr:not(.win-spacer)')]"


def row_named(table, name):
    return f"{rows(table)}.find(r => r.textContent.includes({json.dumps(name)}))"


def on_screen(element):
    """The element lies wholly inside the window's visible height."""
    return (f"(() => {{ const e = {element}; if (!e) return false; const r = e.getBoundingClientRect();"
            " return r.top >= 0 && r.bottom <= innerHeight; })()")


def search(w, text):
    w.type_into(".prod-bar input[type=search]", text)


def clear_search(w):
    w.js("(() => { const s = document.querySelector('.prod-bar input[type=search]');"
         " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, '');"
         " s.dispatchEvent(new Event('input', {bubbles: true})); return true; })()")


def to_end(w):
    """The End key with no field focused: the page scrolls to its bottom."""
    w.js("(document.activeElement && document.activeElement.blur(), true)")
    w.key(END)


def list_checks(w, checks, table, view, products):
    """What both lists share: a bounded document, the search, End."""
    checks.check(f"{view}: the document holds a bounded number of rows of {products}",
                 w.wait(f"{rows(table)}.length > 10 && {rows(table)}.length <= {MOST_ROWS}"), w.js(f"{rows(table)}.length"))
    checks.check(f"{view}: the page is as tall as every row",
                 w.js(f"document.documentElement.scrollHeight > {products} * 40"), w.js("document.documentElement.scrollHeight"))
    search(w, "zzyzx")
    checks.check(f"{view}: the search finds the alphabetically last product",
                 w.wait(f"{rows(table)}.length === 1 && !!{row_named(table, LAST)}"), w.js(f"{rows(table)}.map(r => r.innerText)"))
    search(w, "no such medicine")
    checks.check(f"{view}: a search that finds nothing says so",
                 w.wait(f"{rows(table)}.map(r => r.textContent).join() === 'Nothing matches that search.'"),
                 w.js(f"{rows(table)}.map(r => r.innerText)"))
    clear_search(w)
    checks.check(f"{view}: the whole list is back", w.wait(f"{rows(table)}.length > 10 && !{row_named(table, LAST)}"))
    to_end(w)
    checks.check(f"{view}: End shows the last product", w.wait(on_screen(row_named(table, LAST))),
                 w.js(f"[scrollY, {rows(table)}.slice(-2).map(r => r.innerText)]"))
    checks.check(f"{view}: at the end the document holds no more rows", w.js(f"{rows(table)}.length <= {MOST_ROWS}"),
                 w.js(f"{rows(table)}.length"))


def inventory_checks(w, checks, opts, products):
    last = row_named("inv-tbl", LAST)
    batch_rows = f"{rows('inv-tbl')}.filter(r => r.classList.contains('batch-rows')).length"
    w.click(".nav button", "Inventory")
    checks.check("Inventory opens", w.wait(f"{rows('inv-tbl')}.length > 10"))
    list_checks(w, checks, "inv-tbl", "Inventory", products)

    # Fold and unfold the last product by click, then by Enter on the focused row.
    w.js(f"({last}.click(), true)")
    checks.check("a click unfolds the last product's three batches",
                 w.wait(f"{last}.getAttribute('aria-expanded') === 'true' && {batch_rows} === 3"), w.js(batch_rows))
    w.js(f"({last}.focus(), true)")
    w.key(ENTER)
    checks.check("Enter on the row folds it", w.wait(f"{last}.getAttribute('aria-expanded') === 'false' && {batch_rows} === 0"))

    # Tab from a row's count button lands on the next product's row, drawn and on screen.
    w.js("(window.scrollTo(0, document.documentElement.scrollHeight / 2), true)")
    near_bottom = (f"{rows('inv-tbl')}.find(r => {{ const b = r.getBoundingClientRect();"
                   " return b.top > innerHeight - 150 && b.bottom <= innerHeight; })")
    w.wait(f"!!{near_bottom} && Number({near_bottom}.dataset.index) > 100")
    start = w.js(f"(() => {{ const r = {near_bottom}; r.querySelector('button').focus(); return Number(r.dataset.index); }})()")
    for _ in range(3):  # the next row, its count button, the row after it
        w.key(TAB)
    now = "document.activeElement?.closest('tr')"
    checks.check("Tab moves through the rows beyond the screen's edge",
                 w.wait(f"document.activeElement === {now} && Number({now}?.dataset.index) === {start} + 2 && {on_screen(now)}", 10),
                 w.js(f"[{start}, {now}?.dataset.index, {now}?.innerText]"))

    # The alerts' Open on the last product: its row in the middle, unfolded.
    w.click(".nav button", "Alerts")
    open_last = f"[...document.querySelectorAll('.alerts tr')].find(r => r.textContent.includes({json.dumps(LAST)}))?.querySelector('.rowbtn')"
    # The alerts' lists are drawn as seen too: the person scrolls down to the product.
    seek = f"(() => {{ if ({open_last}) return true; scrollBy(0, innerHeight * 0.8); return false; }})()"
    checks.check("the alerts list the last product below its reorder point", w.wait(seek, 60))
    w.js(f"({open_last}.click(), true)")
    # The last product's row cannot rise above the page's end: it is as near the middle as the page allows.
    centred = (f"(() => {{ const e = {last}; if (!e) return false; const r = e.getBoundingClientRect();"
               " const end = scrollY + innerHeight >= document.documentElement.scrollHeight - 2;"
               " return Math.abs((r.top + r.bottom) / 2 - innerHeight / 2) < 40 || (end && (r.top + r.bottom) / 2 > innerHeight / 2); })()")
    checks.check("the focus sent for the last product shows its row in the middle of the view",
                 w.wait(f"{centred} && {on_screen(last)} && {last}.getAttribute('aria-expanded') === 'true'", 30),
                 w.js(f"[innerHeight, scrollY, document.documentElement.scrollHeight, {last}?.getBoundingClientRect().top, {last}?.id]"))
    w.screenshot(os.path.join(opts.screenshots, "inventory-focus-last-en-1280.png"))
    checks.check("with its batches unfolded under it, on screen",
                 w.wait(f"{batch_rows} === 3 && {rows('inv-tbl')}.filter(r => r.classList.contains('batch-rows'))"
                        f".every(b => b.getBoundingClientRect().top > {last}.getBoundingClientRect().top && {on_screen('b')})"))


def products_checks(w, checks, products):
    w.click(".nav button", "Products")
    checks.check("Products opens", w.wait(f"{rows('prod-tbl')}.length > 10"))
    list_checks(w, checks, "prod-tbl", "Products", products)


def nav_to(w, place):
    """Opens the view at `place` in the side menu, whatever the language."""
    w.click(f".nav button:nth-child({place + 1})")


# Scrolls the list through from its top, a screenful at a time, noting each drawn row's height; then
# answers the list's height (its rows and the spacers standing for those not drawn) and their sum.
SCROLL_THROUGH = """(async () => {
  const body = document.querySelector(%s);
  const heights = new Map();
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  scrollTo(0, 0);
  for (let y = 0; ; y += innerHeight * 0.8) {
    scrollTo(0, y);
    await frame();
    await new Promise((r) => setTimeout(r, 30));
    await frame();
    for (const r of body.querySelectorAll(':scope > [data-index]')) heights.set(r.dataset.index, r.getBoundingClientRect().height);
    if (scrollY + innerHeight >= document.documentElement.scrollHeight - 1) break;
  }
  await new Promise((r) => setTimeout(r, 300));
  for (const r of body.querySelectorAll(':scope > [data-index]')) heights.set(r.dataset.index, r.getBoundingClientRect().height);
  return [body.getBoundingClientRect().height, [...heights.values()].reduce((a, b) => a + b, 0), heights.size];
})()"""


def end_once_checks(w, checks, opts, products):
    """In Khmer at the window's narrowest, End pressed once in each list opened afresh shows its last
    product whole; scrolled through, each is as tall as its rows."""
    menu = w.js("[...document.querySelectorAll('.nav button')].map(b => b.getAttribute('aria-label'))")
    w.session._value("POST", "/window/rect", {"width": 900, "height": 800})
    w.click(".lang-sw button", "ខ្មែរ")
    checks.check("the page turns Khmer at 900 px", w.wait("document.documentElement.lang === 'km' && innerWidth === 900"))
    for view, table in (("Inventory", "inv-tbl"), ("Products", "prod-tbl")):
        nav_to(w, menu.index("Register"))
        nav_to(w, menu.index(view))
        w.wait(f"{rows(table)}.length > 10")
        w.js("(scrollTo(0, 0), true)")
        w.at_rest()
        to_end(w)
        last = row_named(table, LAST)
        checks.check(f"{view}, Khmer, 900 px: one End shows the last product whole", w.wait(on_screen(last), 10) and w.at_rest()
                     and w.js(on_screen(last)),
                     w.js(f"[scrollY, document.documentElement.scrollHeight - innerHeight, {rows(table)}.slice(-1)[0]?.innerText,"
                          f" {rows(table)}.slice(-1)[0]?.getBoundingClientRect().bottom]"))
        w.screenshot(os.path.join(opts.screenshots, f"{view.lower()}-end-km-900.png"))
        total, whole, drawn = w.js(SCROLL_THROUGH % json.dumps(f".{table} tbody"), 300)
        checks.check(f"{view}, Khmer, 900 px: scrolled through, the list is as tall as its rows (within 2 px)",
                     drawn >= products and abs(total - whole) <= 2, [total, whole, drawn])
    w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
    w.click(".lang-sw button", "EN")


def shots(w, opts, widths):
    """Each list at the top, in English and in Khmer, at each width; views are
    chosen in English at full width, where the side menu names them."""
    for screen, label, table in (("inventory", "Inventory", "inv-tbl"), ("products", "Products", "prod-tbl")):
        for lang, button in (("en", "EN"), ("km", "ខ្មែរ")):
            w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
            w.click(".lang-sw button", "EN")
            w.click(".nav button", label)
            w.click(".lang-sw button", button)
            w.js("(window.scrollTo(0, 0), true)")
            for width in widths:
                w.session._value("POST", "/window/rect", {"width": width, "height": 800})
                w.wait(f"{rows(table)}.length > 5 && innerWidth <= {width}", 20)
                w.screenshot(os.path.join(opts.screenshots, f"{screen}-{lang}-{width}.png"))
    w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
    w.click(".lang-sw button", "EN")


def main():
    # The window's narrowest is 900 pixels (config/window.json).
    opts = driver_options(400, choices={"--products": ["3000"], "--widths": ["1280,900"]})
    products = int(opts.products)
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900") as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        checks.check("the owner signs in", w.sign_in("Sophea", "1234"))
        try:
            inventory_checks(w, checks, opts, products)
            products_checks(w, checks, products)
            end_once_checks(w, checks, opts, products)
            shots(w, opts, [int(x) for x in opts.widths.split(",")])
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
