#!/usr/bin/env python3
"""The long lists in the real window, on the one-year shop at several catalogue sizes in one run.

For each size (200, 3,000 and 10,000 products unless --products says otherwise) the bench's
generator makes the one-year shop once (`bench/run.sh --products N --data-only`, cached in
build-bench/data/), and build/quenby-automation starts on a copy of it under Xvfb at 1280x800 with
WebKitWebDriver, signed in as Vanna (the bench's pharmacist, no PIN), once for each part (the
Inventory, Products, the Register, the alerts' Open, the owner's Reports tab, the way back; --parts picks
some), so a view that never shows costs only its part's figures. Each interaction is a real
input sent through the driver (a key through its actions, a click on an element) and is timed in
the page: from the input event's time stamp to the frame after the one in which the page first
shows the result, as a person would see it (the expected row, tile or cart line on screen, the
pictures on screen loaded), watched by a requestAnimationFrame loop armed before the input.
Medians of --runs runs; a wait longer than --cap seconds is written "> N s" and that
interaction is not run again on that size. Also the page process's resident memory after the
first and the sixth open of the Inventory, and the document's elements with the Inventory open.
Two parts measure places rather than times (each in its window, in English and Khmer, at 1280 px and at
the window's narrowest, 900 px): `end` presses End once in the Inventory, Products and the Register, each
opened afresh at its top (the Register put back at its top), and notes how far the page stops short of
the last product once it rests (0 when its row is whole on screen, above the Register's cart bar where
that is fixed); `wheel` turns the wheel back up the Register's grid from its end a notch at a time (a
real button-4 click through the X server, `xdotool`), and notes the largest difference between how far
the tiles moved on screen for a notch and how far a notch moves them. The worst of the runs of each.
The way back ("back"): a product near the list's end opened in the editor and cancelled or saved,
and a count opened near the Inventory's end and closed; how long until that row shows again, and
which row shows (a wait past --back-cap seconds, 10, is written "> N s").
A report, in no test, with no goal:

    python3 bench/lists.py [--products 200,3000,10000] [--runs 5] [--cap 60] [--back-cap 10]
                           [--parts inventory,products,register,alerts,reports,back,end,wheel]
                           [--markdown FILE]
"""
import argparse
import itertools
import json
import os
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "bench"), os.path.join(ROOT, "frontend", "test", "desktop"),
                os.path.join(ROOT, "tests", "shell")]
from desktop_window import DesktopWindow  # noqa: E402
from paint import REGISTER_SHOWN, USER  # noqa: E402
from shops import on_copies, shop_home, write_markdown  # noqa: E402
from webdriver_test import (accept_terms, arm_time_limit, page_processes, processes_with, resident_kib,  # noqa: E402
                            set_aside_greetings, wait_until)

SIZE = "1280x800"
CTRL, BACKSPACE = "\ue009", "\ue003"
FIRST, SOUGHT = "Medicine 0001", "Medicine 0042"
KEY = "6"  # in no field of the first products (names, generics, brands, barcodes): the list narrows
CATEGORY, CATEGORY_FIRST = "Category 5", "Medicine 0004"  # products 4, 16, 28...
OPENS = 6  # Inventory opens: the memory after the first and the last

# Page helpers, put before each probe: whether an element is on screen, the first list row, whether
# every picture on screen has loaded.
HELPERS = """const on = (e) => { if (!e) return false; const r = e.getBoundingClientRect();
    return r.height > 0 && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth; };
  const first = (s) => document.querySelector(s);
  const name = (s) => first(s)?.textContent.trim() ?? null;
  const name2 = (row) => row.querySelector('b')?.textContent.trim() ?? null;
  const pictures = () => [...document.querySelectorAll('img')].filter(on).every((i) => i.complete)
    && ![...document.querySelectorAll('.pimg-wait')].some(on);"""

INV_ROW, INV_NAME = ".inv-row", ".inv-row b"
PROD_ROW = ".prod-tbl tbody tr:not(:has(> td.empty))"
LIST_ROWS = {"products": (".prod-tbl tbody tr[data-index]", ".prod-cell b"), "inventory": (".inv-row", ".prod-cell b")}
PROD_NAME = ".prod-tbl tbody .prod-cell b"
TILE_NAME = ".pos .ptile .pn"


def top_is(row, name_sel, want):
    """The list's first row on screen and named `want` (None: named anything but FIRST)."""
    test = f"=== {json.dumps(want)}" if want else f"!== {json.dumps(FIRST)}"
    return f"on(first({json.dumps(row)})) && name({json.dumps(name_sel)}) {test} && pictures()"


PROBES = {
    "inventory": top_is(INV_ROW, INV_NAME, FIRST),
    "products": top_is(PROD_ROW, PROD_NAME, FIRST),
    "register": f"{REGISTER_SHOWN} && name({json.dumps(TILE_NAME)}) === {json.dumps(FIRST)} && pictures()",
    "unfolded": "first('#inv-row-2')?.getAttribute('aria-expanded') === 'true'"
                " && [...document.querySelectorAll('.batch-rows')].some(on)",
    "folded": "first('#inv-row-2')?.getAttribute('aria-expanded') === 'false' && !first('.batch-rows')",
}

# The Reports tab whole: its figures, and the first rows of the slow movers and the expiry risk drawn.
OWNER = "Sophea"  # the bench's owner, no PIN: the dashboard is hers
REPORTS_WHOLE = ("!!first('.dash-body .rep-bar') && !!first('.dash-body .stat-row .val')"
                 " && [...document.querySelectorAll('.dash-body .dash-pair .dash-tbl tbody')]"
                 ".filter((b) => b.querySelector('tr:not(.win-spacer)')).length === 2")

# The view whole: its last read's figure shown too, where the reads came one after the other (the
# Inventory's stock value, the products' categories).
WHOLE = {
    "inventory": "(() => { const v = first('.inv-value b'); return !!v && v.textContent.trim() !== '$0.00'; })()",
    "products": "!!first('.prod-tbl tbody tr:not(.win-spacer):not(:has(> td.empty))')?.children[2]?.textContent.trim()",
}

# Arms the watch before the input: the first key, pointer or wheel event after it gives the start
# (its time stamp, on the page's clock), and each frame after that checks the probe; the frame
# after the first one that shows the result gives the end. False when the result already shows.
ARM = """(() => {
  %s
  const probe = () => (%s);
  const whole = () => (%s);
  if (probe()) return false;
  const w = window.__lists = {t0: null, t1: null, t2: null};
  const types = ['keydown', 'pointerdown', 'mousedown', 'wheel'];
  const take = (e) => {
    if (w.t0 !== null) return;
    const now = performance.now();
    w.t0 = e.timeStamp > now - 600000 && e.timeStamp <= now ? e.timeStamp : now;
    types.forEach((t) => removeEventListener(t, take, true));
  };
  types.forEach((t) => addEventListener(t, take, true));
  let shown = false, done = false;
  const tick = () => {
    if (window.__lists !== w) return;
    if (w.t0 !== null && !shown && probe()) {
      shown = true;
      requestAnimationFrame(() => { w.t1 = performance.now(); });
    }
    if (w.t0 !== null && !done && whole()) {
      done = true;
      requestAnimationFrame(() => { w.t2 = performance.now(); });
    }
    if (!shown || !done) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;
})()"""

# The alerts' rows that offer "Open", from the top of the page to its end, each name with the scroll where it
# first showed: the lists are drawn as seen, so the page is walked a screenful at a time. From `start` when given.
ALERTS_WALK = """(async (start, want) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const seen = new Map();
  scrollTo(0, start); await frame();
  for (;;) {
    for (const tr of document.querySelectorAll('.alerts tbody tr')) {
      const open = [...tr.querySelectorAll('.rowbtn')].some((b) => b.textContent.trim() === 'Open');
      const name = tr.querySelector('b')?.textContent.trim();
      if (open && name && !seen.has(name)) seen.set(name, scrollY);
    }
    if (want !== null && seen.has(want)) break;
    const bottom = document.documentElement.scrollHeight - innerHeight;
    if (scrollY >= bottom - 2) break;
    scrollTo(0, Math.min(bottom, scrollY + innerHeight * 0.8)); await frame();
  }
  return [...seen];
})(%s, %s)"""


def opened_probe(name):
    """The Inventory with `name`'s row about the middle of the view (as near as the page's end allows),
    unfolded with its batches under it on screen, the pictures on screen loaded."""
    return (f"(() => {{ const r = [...document.querySelectorAll('.inv-row')].find((e) => name2(e) === {json.dumps(name)});"
            " if (!on(r) || r.getAttribute('aria-expanded') !== 'true' || !r.nextElementSibling?.classList.contains('batch-rows')"
            " || !on(r.nextElementSibling)) return false; const b = r.getBoundingClientRect(), mid = (b.top + b.bottom) / 2;"
            " const end = scrollY + innerHeight >= document.documentElement.scrollHeight - 2;"
            " return (Math.abs(mid - innerHeight / 2) < 40 || (end && mid > innerHeight / 2)) && pictures(); })()")


DONE = ("window.__lists && window.__lists.t1 !== null && window.__lists.t2 !== null"
        " ? [window.__lists.t1 - window.__lists.t0, window.__lists.t2 - window.__lists.t0] : null")


class Slow(Exception):
    """A wait past the cap."""


class Lists:
    """One started window on one size's shop, and the figures taken on it."""

    def __init__(self, w, cap):
        self.w, self.cap = w, cap

    def js(self, expression, timeout=None):
        """A page expression's value; None while the page is too busy to answer in `timeout`."""
        try:
            return self.w.session.run(expression, timeout or self.cap).get("ok")
        except Exception:  # noqa: BLE001 - a script time-out: the page is still busy
            return None

    def settle(self, probe, what, timeout=600):
        """Waits, untimed, for a state before the next step."""
        if not wait_until(lambda: self.js(f"(() => {{ {HELPERS} return ({probe}); }})()"), timeout=timeout, step=0.2):
            raise RuntimeError(f"{what} did not show in {timeout} s")

    def mark(self, selector, text=None, exact=False):
        """Marks the first match of `selector` holding `text` (equal to it when `exact`) for a driver click."""
        match = "true" if text is None else (f"e.textContent.trim() === {json.dumps(text)}" if exact
                                             else f"e.textContent.includes({json.dumps(text)})")
        ok = self.js(f"(() => {{ const e = [...document.querySelectorAll({json.dumps(selector)})].find((e) => {match});"
                     " document.querySelectorAll('[data-wd]').forEach((x) => x.removeAttribute('data-wd'));"
                     " if (!e) return false; e.setAttribute('data-wd', '1'); return true; })()", 60)
        if not ok:
            raise RuntimeError(f"no {selector} {text or ''} to click")
        return self.w.element("[data-wd]")

    def timed(self, probe, send, whole=None):
        """Arms the watch for `probe`, sends the input, and answers its ms (Slow past the cap); with `whole`,
        [ms, ms until `whole` shows too]."""
        if self.js(ARM % (HELPERS, probe, whole or probe), 60) is not True:
            raise RuntimeError(f"the result already showed before the input: {probe[:120]}")
        send()
        both = wait_until(lambda: self.js(DONE, 5), timeout=self.cap, step=0.05)
        if both is None:
            raise Slow()
        return [both[0], max(both)] if whole else both[0]

    def click(self, element):
        return lambda: self.w.session._value("POST", f"/element/{element}/click", {}, timeout=self.cap + 600)

    def keys(self, *sequence):
        """Keys as one driver action: each a key pressed and let go, or a (modifier, key) chord."""
        acts = []
        for k in sequence:
            if isinstance(k, tuple):
                acts += [{"type": "keyDown", "value": k[0]}, {"type": "keyDown", "value": k[1]},
                         {"type": "keyUp", "value": k[1]}, {"type": "keyUp", "value": k[0]}]
            else:
                acts += [{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}]
        body = {"actions": [{"type": "key", "id": "kb", "actions": acts}]}
        return lambda: self.w.session._value("POST", "/actions", body, timeout=self.cap + 600)

    def go(self, view, probe, what):
        """Opens a view from the menu, untimed, once its page has settled."""
        element = self.mark(f"nav.nav button[aria-label='{view}']")
        self.click(element)()
        self.settle(probe, what)

    def search(self, field, text):
        """Puts `text` in the search field at once (no key by key), the way React notices, focused, at the top."""
        self.js(f"(() => {{ const s = document.querySelector({json.dumps(field)});"
                " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, "
                f"{json.dumps(text)}); s.dispatchEvent(new Event('input', {{bubbles: true}}));"
                " document.scrollingElement.scrollTo(0, 0); s.focus(); return true; })()", 600)

    def to_end(self, rows):
        """Untimed, the page at its bottom with the list's last row on screen; answers the name and the place
        (from 1) of the product row second from the end on screen, and the rows in the list."""
        sel, name = LIST_ROWS[rows]
        at_end = (f"(() => {{ scrollTo(0, document.documentElement.scrollHeight); const r = [...document.querySelectorAll("
                  f"{json.dumps(sel)})]; return scrollY + innerHeight >= document.documentElement.scrollHeight - 2"
                  " && r.length > 2 && on(r.at(-1)) && !r.at(-1).nextElementSibling; })()")
        self.settle(at_end, f"the end of {rows}")
        return self.js(f"(() => {{ {HELPERS} const r = [...document.querySelectorAll({json.dumps(sel)})].filter(on);"
                       f" const e = r.at(-2); return [e.querySelector({json.dumps(name)}).textContent.trim(),"
                       " Number(e.dataset.index) + 1]; })()", 60)

    def mark_in(self, rows, name, inner):
        """Marks `inner` in the list's row named `name` for a driver click."""
        sel, name_sel = LIST_ROWS[rows]
        ok = self.js(f"(() => {{ const r = [...document.querySelectorAll({json.dumps(sel)})].find((e) =>"
                     f" e.querySelector({json.dumps(name_sel)})?.textContent.trim() === {json.dumps(name)});"
                     " document.querySelectorAll('[data-wd]').forEach((x) => x.removeAttribute('data-wd'));"
                     f" const e = r?.querySelector({json.dumps(inner)}); if (!e) return false;"
                     " e.setAttribute('data-wd', '1'); return true; })()", 60)
        if not ok:
            raise RuntimeError(f"no {inner} in the row of {name}")
        return self.w.element("[data-wd]")

    def page_kib(self, program):
        return sum(resident_kib(p) or 0 for p in page_processes(program))


# The views End is pressed in: the list's rows' parent (its last child is its last product's row, or
# the spacer standing for the rows below the screen) and the menu entry that opens it.
END_VIEWS = (("inventory", "Inventory", ".inv-tbl tbody"), ("products", "Products", ".prod-tbl tbody"),
             ("register", "Register", ".pos .prod-grid"))
END_LANGS = (("en", "EN"), ("km", "ខ្មែរ"))
END_WIDTHS = (1280, 900)
WHEEL_NOTCHES = 30

# How far below the screen's visible foot (above the register's cart bar where it is fixed) the list
# ends: the last product's row when it is drawn, else the spacer standing for the rows not drawn.
SHORT = """(() => {
  const list = document.querySelector(%s);
  const last = list && list.lastElementChild;
  if (!last) return null;
  const bar = document.querySelector('.pos .cart');
  const shown = bar && bar.getClientRects().length > 0 && getComputedStyle(bar).position === 'fixed';
  const foot = shown ? bar.getBoundingClientRect().top : innerHeight;
  return Math.round(last.getBoundingClientRect().bottom - foot);
})()"""

# The tile nearest the screen's middle: its name and where it stands on screen.
MIDDLE_TILE = """(() => {
  const tiles = [...document.querySelectorAll('.pos .ptile')].map((t) => [t, t.getBoundingClientRect()])
    .filter(([, r]) => r.height > 0 && r.bottom > 0 && r.top < innerHeight);
  tiles.sort((a, b) => Math.abs(a[1].top - innerHeight / 2) - Math.abs(b[1].top - innerHeight / 2));
  return tiles.length ? [tiles[0][0].querySelector('.pn').textContent, tiles[0][1].top] : null;
})()"""


def tile_top(name):
    return (f"(() => {{ const t = [...document.querySelectorAll('.pos .ptile')].find((t) => "
            f"t.querySelector('.pn').textContent === {json.dumps(name)}); return t ? t.getBoundingClientRect().top : null; }})()")


def display_of(pid):
    """The X display the program runs on (its environment's DISPLAY)."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    return env[b"DISPLAY"].decode()


def median_or_slow(times, cap):
    """The median ms, or "> cap s" when a run passed the cap."""
    if times is None:
        return None
    return {"slow": cap} if "slow" in times else statistics.median(times)


def row_shows(rows, name):
    """The list's row named `name` wholly on screen, its pictures loaded."""
    sel, name_sel = LIST_ROWS[rows]
    return (f"(() => {{ const e = [...document.querySelectorAll({json.dumps(sel)})].find((r) =>"
            f" r.querySelector({json.dumps(name_sel)})?.textContent.trim() === {json.dumps(name)});"
            " if (!e) return false; const b = e.getBoundingClientRect();"
            " return b.top >= 0 && b.bottom <= innerHeight && pictures(); })()")


def first_shown(rows):
    """The place (from 1) of the first row wholly on screen."""
    sel, _ = LIST_ROWS[rows]
    return (f"(() => {{ const e = [...document.querySelectorAll({json.dumps(sel)})].find((r) =>"
            " { const b = r.getBoundingClientRect(); return b.top >= 0 && b.bottom <= innerHeight; });"
            " return e ? Number(e.dataset.index) + 1 : null; })()")


def measure(program, home, runs, cap, parts, say, back_cap=10):
    """The figures on one size: {interaction: median ms or {"slow": cap}}, memory and elements, and
    what broke. The Inventory, Products and the Register each have a window started afresh, so a
    view that never shows costs the figures of its own part only."""
    out, times, broken = {}, {}, []
    lists = None

    def run(key, probe, send, after=None, whole=None):
        """One timed run of an interaction, unless one already passed the cap; with `whole`, also the time
        until the view shows whole, as `key`_whole."""
        times.setdefault(key, [])
        if "slow" in times[key]:
            return
        try:
            ms = lists.timed(probe, send(), whole)
            if whole:
                ms, ms_whole = ms
                times.setdefault(f"{key}_whole", []).append(ms_whole)
            times[key].append(ms)
        except Slow:
            times[key].append("slow")
            if whole:
                times.setdefault(f"{key}_whole", []).append("slow")
            say(f"    {key}: past {cap} s, not run again")
        if after:
            after()

    def search_pair(view, field, row, name_sel, whole):
        """Clears a search for one product (Ctrl+A, Backspace), then a key into the empty field."""
        sought = top_is(row, name_sel, SOUGHT)
        for _ in range(runs):
            lists.search(field, SOUGHT)
            lists.settle(sought, f"{view}: {SOUGHT}")
            run(f"clear_{view}", whole, lambda: lists.keys((CTRL, "a"), BACKSPACE),
                after=lambda: lists.settle(whole, f"{view}: every product"))
            lists.search(field, "")
            lists.settle(whole, f"{view}: every product")
            run(f"key_{view}", top_is(row, name_sel, None), lambda: lists.keys(KEY),
                after=lambda: lists.settle(top_is(row, name_sel, None), f"{view}: the search"))
            lists.search(field, "")
            lists.settle(whole, f"{view}: every product")

    def inventory(pid):
        # Opened six times from the Register, the memory after the first and the last.
        for i in range(OPENS):
            run("open_inventory", PROBES["inventory"], lambda: lists.click(lists.mark("nav.nav button[aria-label='Inventory']")),
                whole=f"{PROBES['inventory']} && {WHOLE['inventory']}")
            lists.settle(PROBES["inventory"], "the Inventory")
            time.sleep(1)  # its pictures and last reads settle
            if i == 0:
                out["kib_first"] = lists.page_kib(pid)
                out["elements"] = lists.js("document.getElementsByTagName('*').length", 600)
            if i == OPENS - 1:
                out["kib_sixth"] = lists.page_kib(pid)
            if i == OPENS - 1 or "slow" in times["open_inventory"]:
                break  # on the Inventory, for what follows
            lists.go("Register", PROBES["register"], "the register")
        lists.js("(document.scrollingElement.scrollTo(0, 0), true)")
        for _ in range(runs):
            run("unfold", PROBES["unfolded"], lambda: lists.click(lists.mark("#inv-row-2 > td:nth-child(2)")),
                after=lambda: lists.settle(PROBES["unfolded"], "the batches"))
            run("fold", PROBES["folded"], lambda: lists.click(lists.mark("#inv-row-2 > td:nth-child(2)")),
                after=lambda: lists.settle(PROBES["folded"], "the folded row"))
        search_pair("inventory", ".inv-view .search-box input", INV_ROW, INV_NAME, PROBES["inventory"])

    def products(_pid):
        for i in range(runs):
            if i:
                lists.go("Register", PROBES["register"], "the register")
            run("open_products", PROBES["products"], lambda: lists.click(lists.mark("nav.nav button[aria-label='Products']")),
                whole=f"{PROBES['products']} && {WHOLE['products']}")
            lists.settle(PROBES["products"], "Products")
        search_pair("products", ".prod-bar .search-box input", PROD_ROW, PROD_NAME, PROBES["products"])

    def back(_pid):
        # A product near the end opened and left again, and a count near the Inventory's end closed:
        # how long until the row shows, and which row shows. A list that never finds its way back
        # stops the wait at back_cap rather than the cap, and every run is made.
        lists.cap = min(cap, back_cap)
        # The editor is whole once its name field holds the product's name (a save before that saves nothing).
        editor = lambda name: f"first('#mf-name')?.value === {json.dumps(name)}"  # noqa: E731
        count = lambda _name: "!!first('.count-view .count-in')"  # noqa: E731
        for key, view, probe, rows, opener, opened, gone, closer in (
                ("back_cancel", "Products", PROBES["products"], "products", "td:last-child button", editor, "#mf-name",
                 (".medform-title .btn-ghost", None)),
                ("back_save", "Products", PROBES["products"], "products", "td:last-child button", editor, "#mf-name",
                 (".medform button", "Save medicine")),
                ("back_count", "Inventory", PROBES["inventory"], "inventory", "td:last-child .btn-out", count, ".count-view",
                 (".count-head .btn-ghost", None))):
            lists.js("(document.scrollingElement.scrollTo(0, 0), true)")  # the view's first rows, as go() waits for
            lists.go(view, probe, view)
            waits, shown = [], []
            for _ in range(runs):
                name, place = lists.to_end(rows)
                lists.click(lists.mark_in(rows, name, opener))()
                lists.settle(opened(name), f"the {key} view")
                try:
                    waits.append(lists.timed(row_shows(rows, name), lists.click(lists.mark(*closer))))
                except Slow:
                    waits.append(None)
                lists.settle(f"!first({json.dumps(gone)})", f"{view} again", 120)
                time.sleep(1)
                shown.append((bool(lists.js(f"(() => {{ {HELPERS} return {row_shows(rows, name)}; }})()")),
                              lists.js(first_shown(rows)), place))
            out[key] = {"slow": lists.cap} if None in waits else statistics.median(waits)
            out[f"which_{key}"] = shown
        lists.cap = cap

    def register(_pid):
        search_pair("register", ".pos .search-box input", ".pos .ptile", TILE_NAME, PROBES["register"])
        in_category = f"name({json.dumps(TILE_NAME)}) === {json.dumps(CATEGORY_FIRST)} && pictures()"
        for _ in range(runs):
            run("category", in_category, lambda: lists.click(lists.mark(".pos .chips .chip", CATEGORY, exact=True)),
                after=lambda: lists.settle(in_category, CATEGORY))
            run("all", PROBES["register"], lambda: lists.click(lists.mark(".pos .chips .chip", "All", exact=True)),
                after=lambda: lists.settle(PROBES["register"], "every product"))
        for k in range(runs):
            name = f"Medicine {3 * (k + 1):04d}"  # no pack: a tap puts it in the cart
            in_cart = f"[...document.querySelectorAll('.cline .cn')].some((e) => e.textContent.includes({json.dumps(name)}) && on(e))"
            run("add_tile", in_cart, lambda: lists.click(lists.mark(".pos .ptile", name)),
                after=lambda: lists.settle(in_cart, f"{name} in the cart"))

    def set_width(width):
        lists.w.session._value("POST", "/window/rect", {"width": width, "height": 800})
        lists.settle(f"innerWidth === {width}", f"a window {width} px wide")

    def nav(menu, view):
        """Opens a view by its place in the menu, whatever the language."""
        lists.click(lists.w.element(f"nav.nav button:nth-child({menu.index(view) + 1})"))()

    def end(_pid):
        # End pressed once in each list, opened afresh at the top (the register, which stays open
        # behind the others, put back at its top), in each language and width: how far the page
        # stops short of the last product once it rests.
        menu = lists.js("[...document.querySelectorAll('nav.nav button')].map((b) => b.getAttribute('aria-label'))")
        for lang, button in END_LANGS:
            lists.click(lists.mark(".lang-sw button", button))()
            lists.settle(f"document.documentElement.lang === {json.dumps(lang)}", f"the page in {lang}")
            for width in END_WIDTHS:
                set_width(width)
                for (key, view, parent), _ in itertools.product(END_VIEWS, range(runs)):
                    nav(menu, "Register" if key != "register" else "Inventory")
                    lists.settle("!!document.querySelector('.content')", "a view")
                    nav(menu, view)
                    lists.settle(f"document.querySelectorAll({json.dumps(parent + ' > [data-index]')}).length > 5",
                                 f"{view}'s rows")
                    lists.js("(document.scrollingElement.scrollTo(0, 0), document.activeElement?.blur(), true)")
                    lists.w.at_rest()
                    lists.keys("\ue010")()
                    lists.w.at_rest()
                    times.setdefault(f"end_{key}_{lang}_{width}", []).append(max(0, lists.js(SHORT % json.dumps(parent)) or 0))
        set_width(1280)

    def wheel(pid):
        # The wheel turned back up the register's grid from its end, a notch at a time (a real
        # button-4 click through the X server): the largest difference between how far the tiles
        # moved on screen for a notch and how far a notch moves them.
        display = display_of(pid)
        for lang, button in END_LANGS:
            lists.click(lists.mark(".lang-sw button", button))()
            lists.settle(f"document.documentElement.lang === {json.dumps(lang)}", f"the page in {lang}")
            for width in END_WIDTHS:
                set_width(width)
                lists.js("(document.scrollingElement.scrollTo(0, 0), document.activeElement?.blur(), true)")
                lists.w.at_rest()
                lists.keys("\ue010")()
                lists.w.at_rest()
                moved = []
                for _ in range(WHEEL_NOTCHES):
                    name, top = lists.js(MIDDLE_TILE)
                    subprocess.run(["xdotool", "mousemove", str(width // 2), "400", "click", "4"],
                                   env={**os.environ, "DISPLAY": display}, check=True)
                    lists.w.at_rest(10)
                    after = lists.js(tile_top(name))
                    if after is not None:
                        moved.append(after - top)
                notch = statistics.median(moved)
                say(f"    the wheel, {lang}, {width} px: a notch moves the tiles {notch:.0f} px; each notch: "
                    + " ".join(f"{m:.0f}" for m in moved))
                times.setdefault(f"wheel_{lang}_{width}", []).append(max(abs(m - notch) for m in moved))
        set_width(1280)

    def alerts(_pid):
        # The alerts' Open on the product the Inventory lists last among those the alerts offer to open (the
        # catalogue's last product on 3,000 and 10,000, a slow mover): Inventory, its row centred and unfolded.
        # The alerts are walked once to find it, untimed; each run finds its row again from a little above
        # where it showed.
        def to_alerts():
            lists.go("Alerts", "!!first('.alerts .alert-sec') && document.querySelectorAll('.alerts .alert-sec').length === 4",
                     "the alerts")

        def walk(start, want):
            found = lists.js(ALERTS_WALK % (json.dumps(start), json.dumps(want)), 900)
            return dict(found or [])

        to_alerts()
        time.sleep(2)  # the alerts' reads all in
        seen = walk(0, None)
        if not seen:
            raise RuntimeError("the alerts offer no product to open")
        target = max(seen)  # the Inventory's order: by name, in bytes
        out["alerts_target"] = target
        for i in range(runs):
            if i:
                to_alerts()
                time.sleep(2)
            if target not in walk(max(0, seen[target] - 2000), target) and target not in walk(0, target):
                raise RuntimeError(f"{target} is no longer in the alerts")
            row = f"[...document.querySelectorAll('.alerts tbody tr')].find((r) => name2(r) === {json.dumps(target)})"
            button = lists.js(f"(() => {{ {HELPERS} const r = {row}; const b = r && [...r.querySelectorAll('.rowbtn')]"
                              ".find((b) => b.textContent.trim() === 'Open'); if (!b) return false;"
                              " document.querySelectorAll('[data-wd]').forEach((x) => x.removeAttribute('data-wd'));"
                              " b.setAttribute('data-wd', '1'); b.scrollIntoView({block: 'center'}); return true; })()", 60)
            if not button:
                raise RuntimeError(f"no Open for {target}")
            run("alerts_open", opened_probe(target), lambda: lists.click(lists.w.element("[data-wd]")),
                after=lambda: lists.settle(opened_probe(target), f"{target}'s row opened from the alerts", cap),
                whole=f"{opened_probe(target)} && {WHOLE['inventory']}")

    def reports(_pid):
        # The owner's Reports tab, from the overview: this month's figures and its two long tables drawn.
        for _ in range(runs):
            lists.click(lists.mark(".dash-tabs button", "Overview", exact=True))()
            lists.settle("!!first('.dash .stat-row') && !first('.dash-body .rep-bar')", "the overview")
            run("open_reports", REPORTS_WHOLE, lambda: lists.click(lists.mark(".dash-tabs button", "Reports", exact=True)))

    out["load"] = os.getloadavg()[0]
    for part in [p for p in (inventory, products, register, alerts, reports, back, end, wheel) if p.__name__ in parts]:
        with DesktopWindow(program, home, size=SIZE) as w:
            lists = Lists(w, cap)
            pid = processes_with(w.scratch)[0]
            try:
                accept_terms(w, 240)
                w.wait("!!document.querySelector('.user-tile') && !document.querySelector('.backup-line .backup-spin')", 600)
                owner = part is reports
                lists.click(lists.mark(".user-tile", OWNER if owner else USER))()
                lists.settle("!!first('.dash .dash-tabs')" if owner else PROBES["register"], "the first view")
                set_aside_greetings(w, w.escape, first_wait=3)
                out.setdefault("view", lists.js("[innerWidth, innerHeight]"))
                part(pid)
            except Exception as e:  # noqa: BLE001 - the other parts are still measured
                pages = {p: resident_kib(p) for p in page_processes(pid)}
                broken.append(f"{part.__name__}: {e} (page processes then, KiB resident: {pages or 'none'})")
                say(f"    {broken[-1]}")
    out["load_end"] = os.getloadavg()[0]
    out["broken"] = broken
    out.update({k: median_or_slow(v, cap) for k, v in times.items()})
    # Where the page stops and how far the tiles jump: the worst of the runs, as a person meets it.
    out.update({k: max(v) for k, v in times.items() if k.startswith(("end_", "wheel_"))})
    return out


ROWS = [("open_inventory", "opens Inventory from the menu (first rows shown)"),
        ("open_inventory_whole", "… Inventory whole (its stock value shown)"),
        ("clear_inventory", "clears the Inventory's search (Ctrl+A, Backspace)"),
        ("open_products", "opens Products from the menu"),
        ("open_products_whole", "… Products whole (the first row's category shown)"),
        ("clear_products", "clears the Products' search"),
        ("unfold", "unfolds a product's batches (Inventory)"),
        ("fold", "folds it"),
        ("key_inventory", "a search key in Inventory"),
        ("key_products", "a search key in Products"),
        ("clear_register", "clears the register's search"),
        ("all", "the register's \"All\" chip"),
        ("category", "a category chip on the register"),
        ("key_register", "a search key on the register"),
        ("add_tile", "adds a tile to the cart"),
        ("alerts_open", "the alerts' Open on the last product (its row centred, unfolded)"),
        ("alerts_open_whole", "… the Inventory whole (its stock value shown)"),
        ("open_reports", "opens the Reports tab (its figures and long tables drawn)"),
        ("back_cancel", "back from the editor, cancelled: the product near the end shows"),
        ("which_back_cancel", "which row shows"),
        ("back_save", "back from the editor, saved: the product shows"),
        ("which_back_save", "which row shows"),
        ("back_count", "back from a count near the Inventory's end: its row shows"),
        ("which_back_count", "which row shows"),
        ("kib_first", "page process memory after the 1st Inventory open"),
        ("kib_sixth", "page process memory after the 6th Inventory open"),
        ("elements", "elements in the document, Inventory open")]
ROWS += [(f"end_{key}_{lang}_{width}", f"End once in {view}, {lang}, {width} px: px short of the last product")
         for key, view, _ in END_VIEWS for lang, _ in END_LANGS for width in END_WIDTHS]
ROWS += [(f"wheel_{lang}_{width}", f"the wheel back up the register's grid, {lang}, {width} px: largest jump")
         for lang, _ in END_LANGS for width in END_WIDTHS]


def which(runs):
    """Whether the row left shows on coming back, in how many runs; else which row shows."""
    hits = sum(1 for ok, _, _ in runs if ok)
    _, first, want = runs[0]
    if hits == len(runs):
        return f"the row left, {hits} of {hits}"
    return f"{hits} of {len(runs)}: row {first or '?':,} shows, the row left is {want:,}"


def cell(key, value):
    if value is None:
        return "—"
    if key.startswith("which"):
        return which(value)
    if isinstance(value, dict):
        return f"> {value['slow']} s"
    if key.startswith("kib"):
        return f"{value / 1024:,.0f} MB"
    if key == "elements":
        return f"{value:,}"
    if key.startswith(("end_", "wheel_")):
        return f"{value:,.0f} px"
    return f"{value:,.0f} ms"


def ratio(value, base):
    if value is None or base is None or isinstance(base, (dict, list)) or isinstance(value, list):
        return "—"
    if isinstance(value, dict):
        return f"> {value['slow'] * 1000 / base:,.1f}×"
    return f"{value / base:.2f}×" if base else "—"


def table(sizes, figures, runs, cap, back_cap=10):
    base = sizes[0]
    head = ["what the person does"] + [f"{n:,} products" for n in sizes] + [f"{n:,} / {base:,}" for n in sizes[1:]]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for key, label in ROWS:
        values = [figures[n].get(key) for n in sizes]
        # How far End stops short and how far the wheel jumps are told in pixels, not as a ratio.
        ratios = ["—" if key.startswith(("end_", "wheel_")) else ratio(v, values[0]) for v in values[1:]]
        lines.append("| " + " | ".join([label] + [cell(key, v) for v in values] + ratios) + " |")
    loads = ", ".join(f"{n:,}: {figures[n]['load']:.2f}→{figures[n]['load_end']:.2f}" for n in sizes)
    view = "×".join(map(str, figures[base].get("view") or ["?"]))
    notes = [f"{n:,} products, {b}" for n in sizes for b in figures[n]["broken"]]
    opened = ", ".join(f"{n:,}: {figures[n]['alerts_target']}" for n in sizes if figures[n].get("alerts_target"))
    return "\n".join(lines + ["", f"Medians of {runs} runs (the Inventory: of its {OPENS} opens; End and the wheel: the worst of "
                                  f"{runs} runs); a wait past {cap} s (the way back: {back_cap} s) is "
                                  f"written \"> {cap} s\" and not run again. Window {view}. 1-minute load average "
                                  f"at the start → end of each size: {loads}."
                                  + (f" The alerts' Open on: {opened}." if opened else "")]
                        + (["", "Not measured:"] + notes if notes else []))


def sizes_from(text):
    """"200,3000,10000": whole numbers of products, each once."""
    parts = text.split(",")
    if not all(p.isdigit() and 1 <= int(p) <= 100000 for p in parts) or len(set(parts)) != len(parts):
        raise argparse.ArgumentTypeError(f"must be whole numbers of products from 1 to 100000 with commas, not {text!r}")
    return [int(p) for p in parts]


PARTS = ["inventory", "products", "register", "alerts", "reports", "back", "end", "wheel"]


def parts_from(text):
    parts = text.split(",")
    if not parts or any(p not in PARTS for p in parts):
        raise argparse.ArgumentTypeError(f"must be some of {', '.join(PARTS)} with commas, not {text!r}")
    return parts


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "quenby-automation"))
    ap.add_argument("--products", type=sizes_from, default=[200, 3000, 10000],
                    help="the catalogue sizes, the first being the base of the ratios")
    ap.add_argument("--runs", type=int, choices=range(1, 100), default=5, metavar="N")
    ap.add_argument("--parts", type=parts_from, default=PARTS,
                    help="which parts, with commas: inventory, products, register, alerts, reports, back (the way back), end, wheel (all by default)")
    ap.add_argument("--cap", type=int, default=60, help="seconds a wait may take before it is written \"> N s\"")
    ap.add_argument("--back-cap", type=int, default=10,
                    help="seconds the way back may take before it is written \"> N s\" (a list that never finds its row)")
    ap.add_argument("--markdown", help="also writes the table to this file")
    ap.add_argument("--timeout", type=int, default=4 * 3600)
    opts = ap.parse_args()
    if not os.access(opts.program, os.X_OK):
        sys.exit(f"lists: no program at {opts.program}; build it with -DQUENBY_BUILD_SHELL=ON")
    homes = {n: shop_home("lists", ["--products", str(n)]) for n in opts.products}
    arm_time_limit(opts.timeout)
    started = time.monotonic()

    def one(n, home):
        print(f"{n:,} products: load {os.getloadavg()[0]:.2f}", flush=True)
        f = measure(opts.program, home, opts.runs, opts.cap, opts.parts, lambda s: print(s, flush=True), opts.back_cap)
        print("  " + ", ".join(f"{k} {cell(k, f.get(k))}" for k, _ in ROWS), flush=True)
        return f

    try:
        figures = on_copies(homes, "quenby-lists-", one)
        text = table(opts.products, figures, opts.runs, opts.cap, opts.back_cap)
        print("\n" + text + f"\n\n(one run: {(time.monotonic() - started) / 60:.0f} min)")
        write_markdown(opts.markdown, text)
    finally:
        signal.alarm(0)


if __name__ == "__main__":
    main()
