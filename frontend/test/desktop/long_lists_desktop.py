#!/usr/bin/env python3
"""Inventory and Products on a shop of thousands of products in the real window
(a folder the caller seeded with the demo and a big catalogue): the document
holds the rows near the screen only, whatever the catalogue; the search finds
the alphabetically last product and says when nothing matches; End reaches the
last product, also when rows measure otherwise once the page came to rest, and a
scroll back up keeps its place; the table's heads stay at the top of the view as
it scrolls; rows fold and unfold by click and by key and Tab moves from row to
row; the alerts' "Open" on the last product shows its row in the middle of the
view with its batches. Back from the product editor (cancelled, saved, a product
renamed so it moves, a new one) and from a count, the list shows the row it
left, with its folds. The Reports tab's slow movers in a frame of their own
height. Screenshots of both lists and the Reports tab in English and Khmer, wide
and at the window's narrowest, and of each list coming back.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

LAST = "Zzyzx balm 10 g"
END, TAB, ENTER, HOME, PAGE_UP = "\ue010", "\ue004", "\ue007", "\ue011", "\ue00e"
# Rows a windowed list may hold: a screenful of the tallest window plus the rows drawn beyond each edge.
MOST_ROWS = 90


def settled(w, expression, timeout=10):
    """The expression holds once the page's scroll has come to rest (False when either never does)."""
    return bool(w.wait(expression, timeout) and w.at_rest() and w.js(expression))


def rows(table):
    return f"[...document.querySelectorAll('.{table} tbody tr:not(.win-spacer)')]"


def row_named(table, name):
    return f"{rows(table)}.find(r => r.textContent.includes({json.dumps(name)}))"


def on_screen(element):
    """The element lies wholly inside the window's visible height, to the pixel: WebKit scrolls an element
    into view by whole pixels, so a row whose edge lies at a fraction of one can stand a fifth of a pixel
    past the window's edge, whole to the eye."""
    return (f"(() => {{ const e = {element}; if (!e) return false; const r = e.getBoundingClientRect();"
            " return r.top > -1 && r.bottom < innerHeight + 1; })()")


def head_stays(table):
    """The table's heads at the top of the view, the page scrolled well past the table's top."""
    return (f"(() => {{ const h = document.querySelector('.{table} thead th').getBoundingClientRect();"
            f" const t = document.querySelector('.{table}').getBoundingClientRect();"
            " return scrollY > 2000 && Math.abs(h.top) <= 1 && t.top < -2000; })()")


def head_report(table):
    return (f"[scrollY, document.querySelector('.{table} thead th').getBoundingClientRect().top,"
            f" document.querySelector('.{table}').getBoundingClientRect().top]")


def head_widths(table):
    """The widths of the table's columns, to the pixel."""
    return f"[...document.querySelector('.{table} thead tr').cells].map(c => Math.round(c.getBoundingClientRect().width))"


def same_widths(was, now):
    """Columns laid out again from a first screenful of a row or two more or less: a few pixels at most."""
    return len(was) == len(now) and all(abs(a - b) <= 5 for a, b in zip(was, now))


def search(w, text):
    w.type_into(".prod-bar input[type=search]", text)


def set_field(w, selector, text):
    """A field's whole text replaced, the way React notices (a driver's clear does not reach React)."""
    w.js(f"(() => {{ const s = document.querySelector({json.dumps(selector)});"
         " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, "
         f"{json.dumps(text)}); s.dispatchEvent(new Event('input', {{bubbles: true}})); return true; }})()")


def clear_search(w):
    set_field(w, ".prod-bar input[type=search]", "")


def to_end(w):
    """The End key with no field focused: the page scrolls to its bottom."""
    w.js("(document.activeElement && document.activeElement.blur(), true)")
    w.key(END)


def at_end(w, table):
    """The last product on screen, by End pressed again if the first stopped short, as a person would."""
    for _ in range(4):
        to_end(w)
        if w.wait(on_screen(row_named(table, LAST)), 10):
            return True
    return False


def list_checks(w, checks, opts, table, view, products):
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
    checks.check(f"{view}: the table's heads stay at the top of the view at the end", w.wait(head_stays(table), 10),
                 w.js(head_report(table)))
    w.screenshot(os.path.join(opts.screenshots, f"{view.lower()}-head-end-en-1280.png"))
    w.js("(window.scrollTo(0, document.documentElement.scrollHeight / 2), true)")
    checks.check(f"{view}: and half way down", w.wait(head_stays(table), 10), w.js(head_report(table)))
    at_end(w, table)


def inventory_checks(w, checks, opts, products):
    last = row_named("inv-tbl", LAST)
    batch_rows = f"{rows('inv-tbl')}.filter(r => r.classList.contains('batch-rows')).length"
    w.click(".nav button", "Inventory")
    checks.check("Inventory opens", w.wait(f"{rows('inv-tbl')}.length > 10"))
    list_checks(w, checks, opts, "inv-tbl", "Inventory", products)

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
                 w.js(f"[{start}, {now}?.dataset.index, {now}?.innerText, {now}?.getBoundingClientRect().top,"
                      f" {now}?.getBoundingClientRect().bottom, innerHeight, scrollY]"))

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


def products_checks(w, checks, opts, products):
    w.click(".nav button", "Products")
    checks.check("Products opens", w.wait(f"{rows('prod-tbl')}.length > 10"))
    list_checks(w, checks, opts, "prod-tbl", "Products", products)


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


def end_once_checks(w, checks, opts, products, views=(("Inventory", "inv-tbl"), ("Products", "prod-tbl"))):
    """In Khmer at the window's narrowest, End pressed once in each list opened afresh shows its last
    product whole; scrolled through, each is as tall as its rows."""
    menu = w.js("[...document.querySelectorAll('.nav button')].map(b => b.getAttribute('aria-label'))")
    w.session._value("POST", "/window/rect", {"width": 900, "height": 800})
    w.click(".lang-sw button", "ខ្មែរ")
    checks.check("the page turns Khmer at 900 px", w.wait("document.documentElement.lang === 'km' && innerWidth === 900"))
    for view, table in views:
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


# Rows that measure other than they did once the page has come to rest (a wrapped name, a picture that
# arrived late): every row, the drawn row just above the screen, the one just below it and the list's last
# row, each given `px` more than a row's own 9 px of padding below by a rule of its own, which stays as the
# list draws the row again. Answers the rows it found.
GROW = """((table, every, above, below, last) => {
  let sheet = document.getElementById('late-rows');
  if (!sheet) { sheet = document.createElement('style'); sheet.id = 'late-rows'; document.head.append(sheet); }
  const rows = [...document.querySelectorAll(`.${table} tbody > tr[data-index]`)];
  const up = rows.filter((r) => r.getBoundingClientRect().bottom < 0).at(-1);
  const down = rows.find((r) => r.getBoundingClientRect().top > innerHeight);
  const rule = (which, px) => `.${table} tbody > tr${which} > td { padding-bottom: ${9 + px}px !important; }\\n`;
  if (every) sheet.textContent += rule('[data-index]', every);
  if (above && up) sheet.textContent += rule(`[data-index="${up.dataset.index}"]`, above);
  if (below && down) sheet.textContent += rule(`[data-index="${down.dataset.index}"]`, below);
  // The list's last row: the one no spacer follows, whenever it is drawn.
  if (last) sheet.textContent += rule('[data-index]:last-child', last);
  return [up?.dataset.index, down?.dataset.index];
})"""


def grow(w, table, every=0, above=0, below=0, last=0):
    return w.js(f"{GROW}({json.dumps(table)}, {every}, {above}, {below}, {last})")


def late_rows_checks(w, checks, opts):
    """Products opened afresh at its top, End pressed once: rows that measure otherwise once the page has
    come to rest, above the screen and at the list's end, leave the last product whole at the page's bottom,
    also after End stopped short of a last row drawn taller than its estimate. Back up by Page Up or Home,
    rows growing above and below the screen leave the rows the person sees where they are."""
    table = "prod-tbl"
    last = row_named(table, LAST)
    bottom = "document.documentElement.scrollHeight - innerHeight"
    at_end = f"scrollY >= {bottom} - 2 && {on_screen(last)}"
    where = (f"[scrollY, {bottom}, {last}?.getBoundingClientRect().bottom, innerHeight,"
             " document.getElementById('late-rows')?.textContent]")
    w.click(".nav button", "Products")
    checks.require("Products opens", w.wait(f"{rows(table)}.length > 10"))

    def afresh():
        w.js("(document.getElementById('late-rows')?.remove(), scrollTo(0, 0), true)")
        w.at_rest()

    # [what, each row's and the last row's extra padding from the start, the row above's and the last's after the rest]
    for what, every, drawn, above, after in (
            ("a row above the screen 40 px taller and the last row 60 px once the page stood still at its end", 0, 0, 40, 60),
            ("End stopped short of a last row drawn 400 px taller than its estimate, then a row above the screen"
             " 40 px taller and the last row 60 px more", 0, 400, 40, 460),
            ("every row 20 px taller from the start, then a row above the screen 13 px shorter and the last row 60 px"
             " taller once the page stood still", 20, 0, -13, 80)):
        afresh()
        grow(w, table, every=every, last=drawn)
        to_end(w)
        checks.require(f"Products, {what}: one End shows the last product", settled(w, on_screen(last), 30), w.js(where))
        found = grow(w, table, above=every + above, last=after)
        checks.check(f"Products, {what}: the last product stays whole at the page's bottom", settled(w, at_end, 20), [found, w.js(where)])
    w.screenshot(os.path.join(opts.screenshots, "products-late-rows-end-en-1280.png"))

    # Back from the end, the person's place is theirs: the rows they see stay where they are.
    first_seen = (f"{rows(table)}.find(r => r.getBoundingClientRect().top >="
                  f" document.querySelector('.{table} thead th').getBoundingClientRect().bottom)")
    for key, name in ((PAGE_UP, "Page Up"), (HOME, "Home")):
        afresh()
        to_end(w)
        checks.require(f"Products: End before {name} shows the last product", settled(w, on_screen(last), 30), w.js(where))
        w.key(key)
        w.at_rest()
        seen = w.js(f"[{first_seen}?.dataset.index, {first_seen}?.getBoundingClientRect().top, scrollY]")
        found = grow(w, table, above=40, below=60, last=60)
        stays = (f"(() => {{ const r = document.querySelector('.{table} tbody > tr[data-index=\"{seen[0]}\"]');"
                 f" return !!r && Math.abs(r.getBoundingClientRect().top - {seen[1]}) <= 1 && scrollY < {bottom} - 200; }})()")
        checks.check(f"Products: back up by {name}, rows growing above and below the screen leave the rows on it where they are",
                     w.wait("document.getElementById('late-rows')") and w.at_rest() and w.js(stays),
                     [seen, found, w.js(f"[{first_seen}?.dataset.index, {first_seen}?.getBoundingClientRect().top, scrollY, {bottom}]")])


def products_way_back(w, checks, opts):
    """Back from the editor near the list's end: cancelled, saved, renamed (it moves), a new product.
    Each step stands on the one before: a step that fails ends the share."""
    table, edit = "prod-tbl", ".prod-edit"
    near_end = f"{rows(table)}.at(-2)?.querySelector('.prod-cell b')?.textContent"
    shown = f"[scrollY, document.activeElement?.outerHTML.slice(0, 80), document.querySelector('.toast')?.innerText]"
    editor = "document.querySelector('.medform')"

    def open_editor(name):
        """The editor of a product on screen, whole: what a person waits for before pressing Save."""
        w.js(f"({row_named(table, name)}.querySelector({json.dumps(edit)}).click(), true)")
        checks.require(f"Products: the editor of {name} opens and reads what it shows",
                       w.wait(f"document.querySelector('.medform #mf-name')?.value === {json.dumps(name)}", 60) and w.whole(".medform"),
                       w.js(f"[{editor}?.getAttribute('aria-busy'), document.querySelector('#mf-name')?.value]"))

    def save(name):
        """Save pressed; the editor gone and the list back, or the share ends."""
        checks.require("Products: the editor offers Save", w.click(".medform .mf-pv-actions .btn-pri:not([disabled])", "Save medicine"))
        checks.require(f"Products: the save of {name} closes the editor", w.wait(f"!{editor}", 30),
                       w.js("document.querySelector('.toast')?.innerText ?? document.querySelector('main')?.innerText.slice(0, 300)"))
        return w.wait(on_screen(row_named(table, name)), 60)

    w.click(".nav button", "Products")
    checks.require("Products: the list opens", w.wait(f"{rows(table)}.length > 10"))
    checks.require("Products: End reaches the last product", at_end(w, table))
    widths = w.js(head_widths(table))
    open_editor(LAST)
    checks.check("Products: the editor of the last product opens at its top", w.wait("scrollY === 0"), w.js("scrollY"))
    checks.require("Products: Back to products is pressed", w.click(".medform-title .btn-ghost", "Back to products"))
    checks.check("Products: back from the editor (cancelled), the last product's row shows",
                 w.wait(on_screen(row_named(table, LAST)), 60), w.js(shown))
    checks.check("Products: with the focus on its Edit button",
                 w.wait(f"document.activeElement === {row_named(table, LAST)}?.querySelector({json.dumps(edit)})"))
    now = w.js(head_widths(table))
    checks.check("Products: back, its columns are as wide as they were", same_widths(widths, now), [widths, now])
    w.screenshot(os.path.join(opts.screenshots, "products-back-en-1280.png"))

    open_editor(LAST)
    checks.check("Products: saved, the last product's row shows", save(LAST), w.js(shown))

    # Renamed far down the list so it moves to its top: the way back must find its new place. The list at
    # its top would show the row too, but the focus would not be on it.
    checks.require("Products: End reaches the last product again", at_end(w, table))
    name = w.js(near_end)
    checks.require("Products: a product near the end is drawn", isinstance(name, str) and name != "", name)
    open_editor(name)
    set_field(w, "#mf-name", "Aardvark cream 1 g")
    renamed = row_named(table, "Aardvark cream 1 g")
    checks.check("Products: a product renamed so it moves to the top shows where it now is, first in the list, its Edit focused",
                 save("Aardvark cream 1 g") and w.wait(f"{renamed}?.dataset.index === '0'"
                                                       f" && document.activeElement === {renamed}.querySelector({json.dumps(edit)})"),
                 w.js(f"[{renamed}?.dataset.index, {shown}]"))

    checks.require("Products: End reaches the last product once more", at_end(w, table))
    checks.require("Products: Add medicine is pressed", w.click(".prod-bar .btn-pri"))
    checks.require("Products: the new product's editor opens, whole", w.whole(".medform"))
    set_field(w, "#mf-name", "Nnew product 5 mg")
    w.choose("#mf-unit", "tablet")
    set_field(w, "#mf-price", "1.25")
    checks.check("Products: a new product, once saved, shows where it is in the order", save("Nnew product 5 mg"), w.js(shown))


def inventory_way_back(w, checks, opts):
    """A count opened near the end of the Inventory, closed: the row it left, the folds as they were."""
    table = "inv-tbl"
    last = row_named(table, LAST)
    w.click(".nav button", "Inventory")
    checks.require("Inventory: the list opens", w.wait(f"{rows(table)}.length > 10"))
    checks.require("Inventory: End reaches the last product again", at_end(w, table))
    before = f"{rows(table)}.filter(r => r.classList.contains('inv-row')).at(-2)"
    unfolded = w.js(f"(() => {{ const r = {before}; r.click(); return r.id; }})()")
    checks.require("Inventory: the product before the last unfolds",
                   w.wait(f"document.getElementById({json.dumps(unfolded)})?.getAttribute('aria-expanded') === 'true'"), unfolded)
    # The columns as the person leaves them: a batch's buttons may have widened theirs.
    w.at_rest()
    widths = w.js(head_widths(table))
    w.js(f"({last}.querySelector('.btn-out').click(), true)")
    checks.require("Inventory: the count opens at its top", w.wait("!!document.querySelector('.count-view') && scrollY === 0"),
                   w.js("scrollY"))
    checks.require("Inventory: the count's Back is pressed", w.click(".count-head .btn-ghost"))
    checks.check("Inventory: back from the count, the counted product's row shows",
                 w.wait(f"!document.querySelector('.count-view') && {on_screen(last)}", 60),
                 w.js(f"[scrollY, {last}?.getBoundingClientRect().top]"))
    checks.check("Inventory: the product unfolded before the count still is",
                 w.js(f"document.getElementById({json.dumps(unfolded)})?.getAttribute('aria-expanded') === 'true'"))
    now = w.js(head_widths(table))
    checks.check("Inventory: back, its columns are as wide as they were", same_widths(widths, now), [widths, now])
    w.screenshot(os.path.join(opts.screenshots, "inventory-back-en-1280.png"))


def reports_checks(w, checks, opts, widths):
    """The Reports tab on the big shop: the slow movers and the expiry risk each in a frame of its own
    height, their heads staying as they scroll, their counts whole; the export card reached by a page's
    scroll and nothing above it moving as the page scrolls there."""
    frame = "document.querySelector('.rep-frame')"
    w.click(".nav button", "Dashboard")
    w.click(".dash-tabs button", "Reports")
    checks.require("Reports: the slow movers stand in a frame of their own height, every product counted",
                 w.wait(f"{frame} && {frame}.clientHeight > 200 && {frame}.clientHeight <= 640"
                        f" && {frame}.scrollHeight > 20 * {frame}.clientHeight"
                        f" && Number({frame}.closest('.card').querySelector('.cnt').textContent.replace(/,/g, '')) >= 3000", 60),
                 w.js(f"[{frame}?.clientHeight, {frame}?.scrollHeight, {frame}?.closest('.card').querySelector('.cnt')?.textContent]"))
    exports = "(document.querySelector('.rep-exports').getBoundingClientRect().top + scrollY)"
    at = w.js(exports)
    checks.check("Reports: the page is a few screens tall, the export card below the lists",
                 w.js("document.documentElement.scrollHeight < 6000") and at > w.js(f"{frame}.getBoundingClientRect().bottom + scrollY"),
                 w.js("document.documentElement.scrollHeight"))
    w.js("(() => { let y = 0; const step = () => { y += 300; scrollTo(0, y); if (y < document.documentElement.scrollHeight) requestAnimationFrame(step); }; step(); return true; })()")
    checks.check("Reports: scrolled to the export card, it stands where it stood",
                 w.wait(f"scrollY + innerHeight >= document.documentElement.scrollHeight - 2 && Math.abs({exports} - {at}) <= 1", 20),
                 w.js(f"[{at}, {exports}]"))
    w.js(f"({frame}.scrollIntoView({{block: 'center'}}), {frame}.scrollTo(0, {frame}.scrollHeight), true)")
    last_in_frame = (f"(() => {{ const f = {frame}; const r = [...f.querySelectorAll('tbody tr:not(.win-spacer)')].at(-1);"
                     " const b = r.getBoundingClientRect(), fb = f.getBoundingClientRect();"
                     " const n = Number(f.closest('.card').querySelector('.cnt').textContent.replace(/,/g, ''));"
                     " return f.scrollTop > 0 && f.scrollTop + f.clientHeight >= f.scrollHeight - 2 && Number(r.dataset.index) === n - 1"
                     " && b.top >= fb.top && b.bottom <= fb.bottom + 1"
                     " && Math.abs(f.querySelector('thead th').getBoundingClientRect().top - fb.top - 1) <= 1; })()")
    checks.check("Reports: at the slow movers' end, their last row shows under the frame's head", w.wait(last_in_frame, 20),
                 w.js(f"[{frame}.scrollTop, {frame}.scrollHeight, {frame}.querySelector('thead th').getBoundingClientRect().top,"
                      f" {frame}.getBoundingClientRect().top]"))
    w.screenshot(os.path.join(opts.screenshots, "reports-big-frame-end-en-1280.png"))
    for lang, button in (("en", "EN"), ("km", "ខ្មែរ")):
        w.click(".lang-sw button", button)
        for width in widths:
            w.session._value("POST", "/window/rect", {"width": width, "height": 800})
            w.wait(f"innerWidth <= {width} && !!{frame}", 20)
            # Laid out at the width before, its columns would run past the frame's side.
            fits = f"{frame}.querySelector('table').offsetWidth <= {frame}.clientWidth + 1"
            checks.check(f"Reports, {lang}, {width} px: the slow movers' columns fit their frame", w.wait(fits, 10),
                         w.js(f"[{frame}.querySelector('table').offsetWidth, {frame}.clientWidth]"))
            w.js(f"({frame}.closest('.dash-pair').scrollIntoView({{block: 'start'}}), true)")
            w.screenshot(os.path.join(opts.screenshots, f"reports-big-{lang}-{width}.png"))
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
    # --part runs one share of the checks, each in a program of its own, so
    # each share fits its test case's time on a slow machine.
    opts = driver_options(270, choices={"--products": ["3000"], "--widths": ["1280,900"],
                                        "--part": ["all", "lists", "end-inventory", "end-products", "late", "back"]})
    products = int(opts.products)
    widths = [int(x) for x in opts.widths.split(",")]
    part = lambda name: opts.part in ("all", name)  # noqa: E731
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900") as w:
        try:
            w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
            checks.require("the owner signs in", w.sign_in("Sophea", "1234"))
            if part("lists"):
                inventory_checks(w, checks, opts, products)
                products_checks(w, checks, opts, products)
            if opts.part == "all":
                end_once_checks(w, checks, opts, products)
            elif opts.part.startswith("end-"):
                table = {"end-inventory": ("Inventory", "inv-tbl"), "end-products": ("Products", "prod-tbl")}[opts.part]
                end_once_checks(w, checks, opts, products, (table,))
            if part("late"):
                late_rows_checks(w, checks, opts)
            if part("back"):
                products_way_back(w, checks, opts)
                inventory_way_back(w, checks, opts)
                reports_checks(w, checks, opts, widths)
            if part("lists"):
                shots(w, opts, widths)
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
