#!/usr/bin/env python3
"""Ctrl+End and Ctrl+Home on a shop of thousands of products (a folder the caller
seeded with the demo and a big catalogue), in the real window.

--part lists: in Khmer at the window's narrowest, one Ctrl+End in Inventory,
Products and the register's grid, each opened afresh, shows the last product
whole, and one Ctrl+Home the first, as End and Home do; a search field keeps
Ctrl+End for its text.

--part reports: on the Reports tab, Ctrl+End and Ctrl+Home after a press in the
slow movers' frame move that frame and not the page; the expiry risk table fits
its card, drawn fresh, after a resize and after a language switch, in English
and Khmer at 1280 and 900 px, its figures each on one line. Screenshots of the
Reports tab at each.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from long_lists_desktop import LAST, nav_to, on_screen, row_named, rows, settled  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

CTRL, END, HOME = "\ue009", "\ue010", "\ue011"

# The register's grid: its first row of tiles, and its last once drawn (a spacer stands there before).
GRID_FIRST = "document.querySelector('.pos .prod-grid > .prod-row[data-index=\"0\"]')"
GRID_LAST = "document.querySelector('.pos .prod-grid').lastElementChild"
GRID_LAST_CLEAR = (f"(() => {{ const r = {GRID_LAST}; if (!r || !r.classList.contains('prod-row')) return false;"
                   " const b = r.getBoundingClientRect(); return b.top >= 0 && b.height > 0"
                   " && b.bottom <= document.querySelector('.pos .cart').getBoundingClientRect().top"
                   f" && [...r.querySelectorAll('.ptile .pn')].at(-1)?.textContent === {json.dumps(LAST)}; }})()")


def chord(w, key):
    """The key pressed with Ctrl held, as a person presses it."""
    w.session._value("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
        {"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": key},
        {"type": "keyUp", "value": key}, {"type": "keyUp", "value": CTRL}]}]})


def list_ends(w, checks, shots, menu, view, first, last, search):
    """The view opened afresh at its top: one Ctrl+End shows `last` whole, one Ctrl+Home `first`."""
    nav_to(w, menu.index("Dashboard"))
    nav_to(w, menu.index(view))
    checks.check(f"{view} opens in Khmer at 900 px", w.wait(f"!!{first} && innerWidth === 900 && document.documentElement.lang === 'km'", 30))
    w.js("(scrollTo(0, 0), document.activeElement?.blur(), true)")
    w.at_rest()
    where = "[scrollY, document.documentElement.scrollHeight - innerHeight, document.activeElement?.tagName]"
    chord(w, END)
    checks.check(f"{view}, Khmer, 900 px: one Ctrl+End shows the last product whole", settled(w, last), w.js(where))
    w.screenshot(os.path.join(shots, f"{view.lower()}-ctrl-end-km-900.png"))
    # At the end (by script too, so this check stands on its own).
    w.js("(scrollTo(0, document.documentElement.scrollHeight), true)")
    w.at_rest()
    chord(w, HOME)
    checks.check(f"{view}, Khmer, 900 px: one Ctrl+Home shows the first product whole at the page's top",
                 settled(w, f"scrollY === 0 && {on_screen(first)}"), w.js(where))
    if search:
        # Typed text that leaves the list long: Ctrl+End moves the caret to its end and the page stays.
        field = json.dumps(search)
        w.type_into(search, "mg")
        w.js(f"(() => {{ const f = document.querySelector({field}); f.focus(); f.setSelectionRange(0, 0); scrollTo(0, 0); return true; }})()")
        w.at_rest()
        chord(w, END)
        caret = f"document.querySelector({field}).selectionStart"
        checks.check(f"{view}: in the search field Ctrl+End moves the caret to the text's end, the page stays",
                     w.wait(f"{caret} === 2") and w.at_rest() and w.js("scrollY === 0"), w.js(f"[{caret}, scrollY]"))
        w.js(f"(() => {{ const f = document.querySelector({field});"
             " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, '');"
             " f.dispatchEvent(new Event('input', {bubbles: true})); f.blur(); return true; })()")


def lists_part(w, checks, shots):
    menu = w.js("[...document.querySelectorAll('.nav button')].map(b => b.getAttribute('aria-label'))")
    w.session._value("POST", "/window/rect", {"width": 900, "height": 800})
    w.click(".lang-sw button", "ខ្មែរ")
    checks.check("the page turns Khmer at 900 px", w.wait("document.documentElement.lang === 'km' && innerWidth === 900"))
    for view, table in (("Inventory", "inv-tbl"), ("Products", "prod-tbl")):
        first = f"document.querySelector('.{table} tbody tr[data-index=\"0\"]')"
        list_ends(w, checks, shots, menu, view, first, on_screen(row_named(table, LAST)), ".prod-bar input[type=search]")
    list_ends(w, checks, shots, menu, "Register", GRID_FIRST, GRID_LAST_CLEAR, ".pos .search-box input")


# What keeps the expiry risk table from fitting its card, drawn as it is: a list of findings, empty when it fits.
RISK_FIT = """(() => {
  const f = document.querySelector('.rep-risk');
  if (!f) return ['no expiry risk table'];
  const t = f.querySelector('table'), fr = f.getBoundingClientRect(), bad = [];
  if (t.offsetWidth > f.clientWidth + 1) bad.push(`columns of ${t.offsetWidth} px in a frame of ${f.clientWidth}`);
  if (f.scrollWidth > f.clientWidth + 1) bad.push(`the frame scrolls sideways: ${f.scrollWidth} px in ${f.clientWidth}`);
  const lines = (node) => {
    const r = document.createRange();
    r.selectNodeContents(node);
    const rects = [...r.getClientRects()].filter((x) => x.width > 0);
    return { tops: new Set(rects.map((x) => Math.round(x.top))).size, right: Math.max(...rects.map((x) => x.right)) };
  };
  const rows = [...f.querySelectorAll('tbody tr[data-index]')];
  if (rows.length === 0) bad.push('no rows drawn');
  for (const row of rows) {
    for (const c of row.cells) {
      if (c.scrollWidth > c.clientWidth + 1) bad.push(`${c.innerText.trim()}: ${c.scrollWidth} px in a cell of ${c.clientWidth}`);
    }
    // The quantity and the value: each one word, on one line, inside the frame.
    for (const c of [...row.cells].slice(-2)) {
      const l = lines(c);
      if (l.tops !== 1) bad.push(`${c.textContent} over ${l.tops} lines`);
      if (l.right > fr.left + f.clientLeft + f.clientWidth + 1) bad.push(`${c.textContent} runs ${Math.round(l.right - fr.right)} px past the frame`);
    }
    for (const part of row.querySelectorAll('.bdg > span')) {
      if (lines(part).tops !== 1) bad.push(`the badge's ${part.textContent} broken over lines`);
    }
  }
  return bad;
})()"""


def risk_fits(w, checks, shots, lang, width, how):
    checks.check(f"Reports, {lang}, {width} px, {how}: the expiry risk table fits its card, its figures whole",
                 w.wait(f"innerWidth === {width} && document.documentElement.lang === '{lang}' && {RISK_FIT}.length === 0", 10)
                 and w.at_rest() and w.js(f"{RISK_FIT}.length === 0"),
                 w.js(f"[innerWidth, {RISK_FIT}]"))
    w.js("(() => { const p = document.querySelector('.rep-risk').closest('.dash-pair');"
         " scrollTo(0, p.getBoundingClientRect().top + scrollY - 12); return true; })()")
    w.at_rest()
    w.screenshot(os.path.join(shots, f"reports-risk-{lang}-{width}.png"))


def open_reports(w, menu, tab):
    """The Reports tab opened afresh, whatever the language."""
    nav_to(w, menu.index("Register"))
    nav_to(w, menu.index("Dashboard"))
    w.click(f".dash-tabs button:nth-child({tab + 1})")
    return w.wait("!!document.querySelector('.rep-risk tbody tr[data-index]') && !!document.querySelector('.rep-frame tbody tr[data-index]')", 60)


def reports_part(w, checks, shots):
    menu = w.js("[...document.querySelectorAll('.nav button')].map(b => b.getAttribute('aria-label'))")
    w.click(".nav button", "Dashboard")
    tab = w.js("[...document.querySelectorAll('.dash-tabs button')].findIndex(b => b.textContent === 'Reports')")
    checks.check("Reports opens with its framed lists", open_reports(w, menu, tab))

    # A press in the slow movers' frame: Ctrl+End and Ctrl+Home move that frame, the page stays.
    frame = "document.querySelector('.rep-frame')"
    w.js(f"({frame}.scrollIntoView({{block: 'center'}}), true)")
    w.at_rest()
    w.click(".rep-frame tbody td.num")
    y = w.js("scrollY")
    count = f"Number({frame}.closest('.card').querySelector('.cnt').textContent.replace(/[^0-9]/g, ''))"
    # The last row drawn is the list's last, its text wholly inside the frame.
    last_in_frame = (f"(() => {{ const f = {frame}, fb = f.getBoundingClientRect();"
                     " const r = [...f.querySelectorAll('tbody tr[data-index]')].at(-1), text = document.createRange();"
                     " const walk = document.createTreeWalker(r, NodeFilter.SHOW_TEXT), rects = [];"
                     " while (walk.nextNode()) { text.selectNodeContents(walk.currentNode); rects.push(...text.getClientRects()); }"
                     f" return Number(r.dataset.index) === {count} - 1 && rects.length > 0 && rects.every(b =>"
                     " b.top >= fb.top + f.clientTop && b.bottom <= fb.top + f.clientTop + f.clientHeight); })()")
    where = (f"[scrollY, {y}, {frame}.scrollTop, {frame}.scrollHeight - {frame}.clientHeight, document.activeElement?.tagName,"
             f" {count}, (() => {{ const r = [...{frame}.querySelectorAll('tbody tr[data-index]')].at(-1);"
             f" return [r.dataset.index, r.getBoundingClientRect().top, r.getBoundingClientRect().bottom,"
             f" {frame}.getBoundingClientRect().top, {frame}.getBoundingClientRect().bottom]; }})()]")
    chord(w, END)
    checks.check("Reports: Ctrl+End after a press in the slow movers shows their last row, the page stays",
                 settled(w, f"{last_in_frame} && scrollY === {y}", 20), w.js(where))
    w.js(f"({frame}.scrollTo(0, {frame}.scrollHeight), true)")
    w.at_rest()
    chord(w, HOME)
    checks.check("Reports: Ctrl+Home then shows their first row, the page stays",
                 settled(w, f"{frame}.scrollTop === 0 && scrollY === {y}", 20), w.js(where))

    # The expiry risk table: drawn fresh at the narrowest in Khmer, resized, switched to English, narrowed,
    # switched back, and drawn fresh in English at the narrowest.
    for lang, width, how, step in (("km", 900, "drawn fresh", "open"), ("km", 1280, "after a resize", "size"),
                                   ("en", 1280, "after a language switch", "lang"), ("en", 900, "after a resize", "size"),
                                   ("km", 900, "after a language switch", "lang"), ("en", 900, "drawn fresh", "open")):
        if step in ("open", "size"):
            w.session._value("POST", "/window/rect", {"width": width, "height": 800})
            w.wait(f"innerWidth === {width}", 10)
        if step in ("open", "lang"):
            w.click(".lang-sw button", "ខ្មែរ" if lang == "km" else "EN")
            w.wait(f"document.documentElement.lang === '{lang}'", 10)
        if step == "open":
            open_reports(w, menu, tab)
        risk_fits(w, checks, shots, lang, width, how)


def main():
    # The window's narrowest is 900 pixels (config/window.json).
    opts = driver_options(240, choices={"--part": ["lists", "reports"]})
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900") as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        checks.check("the owner signs in", w.sign_in("Sophea", "1234"))
        try:
            {"lists": lists_part, "reports": reports_part}[opts.part](w, checks, opts.screenshots)
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
