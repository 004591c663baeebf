#!/usr/bin/env python3
"""A press that changes nothing leaves the page drawing nothing, in the real window with the
scrollbars a person's start gets.

WebKitGTK's own scrollbars are overlay bars when GTK says so (its default, and what WebKitWebDriver
starts the program with): after every press they fade in, and out again seconds later, each frame
a redraw of the window, 4-6 CPU-seconds a press on Mesa's software OpenGL. The page draws its own
bars, which stay put. The demo's owner presses, through the X server (xdotool), where a press
changes nothing: a view's title, the menu's free space, the head of a list in a frame of its own; the
page's processes must stay near idle for the seconds after each. The page's thumb, found at the
window's right edge, must drag the page. Every view of the menu is then walked: each box that scrolls
there, the page's own and its frames', must have its bar in its room, and so must the menu in a
window too short for it.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_window import owner_window, parse_args  # noqa: E402
from webdriver_test import page_processes, processes_with, wait_until  # noqa: E402
from x_press import XPointer, program_environ, wait_at_rest  # noqa: E402

# The seconds after a press that are read, and what the page's processes may spend in them: the
# overlay bars' fade took 4-6 CPU-seconds here, and still 1.9-3.8 on two cores shared with other window
# cases and other work; a press that only lands takes a few hundredths.
AFTER_S = 6
MOST_CPU_S = 0.5
# Before a press the page must be at rest: a second in which its processes spent less than this.
REST_CPU_S = 0.1
REST_WAIT_S = 90

# Where a press changes nothing: (view's menu label, what is pressed, a page expression for its point).
CENTRE = "(e => { const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })"
SPOTS = [
    ("Inventory", "the view's title", f"{CENTRE}(document.querySelector('.topbar h1'))"),
    ("Inventory", "the menu's free space below its buttons",
     "(() => { const n = document.querySelector('nav.nav'), b = [...n.querySelectorAll('button')].pop();"
     " const r = n.getBoundingClientRect(), low = b.getBoundingClientRect().bottom;"
     " return r.bottom - low > 20 ? [r.left + r.width / 2, (low + r.bottom) / 2] : null; })()"),
    # Not a row: a row under the pointer lights up, which is drawing.
    ("Barcodes", "the head of the list in its own frame", f"{CENTRE}(document.querySelector('.bc-products .tbl-wrap thead th'))"),
]

# Each box that scrolls (the page itself, or one whose overflow is auto or scroll and whose content
# is larger), with the room its bars take: none for an overlay bar, its width for the page's own.
SCROLL_BOXES = """[document.documentElement, ...document.querySelectorAll('body *')].flatMap((e) => {
  const root = e === document.documentElement, c = getComputedStyle(e);
  const scrolls = (axis) => root || ['auto', 'scroll'].includes(c['overflow' + axis]);
  const over = {x: scrolls('X') && e.scrollWidth > e.clientWidth + 1, y: scrolls('Y') && e.scrollHeight > e.clientHeight + 1};
  if (!over.x && !over.y) return [];
  const border = (a, b) => parseFloat(c[a]) + parseFloat(c[b]);
  const room = root ? {y: innerWidth - e.clientWidth, x: innerHeight - e.clientHeight}
    : {y: e.offsetWidth - e.clientWidth - border('borderLeftWidth', 'borderRightWidth'),
       x: e.offsetHeight - e.clientHeight - border('borderTopWidth', 'borderBottomWidth')};
  const name = root ? 'the page' : e.tagName.toLowerCase() + (e.className ? '.' + String(e.className).trim().split(/\\s+/).join('.') : '');
  return ['x', 'y'].filter((a) => over[a]).map((a) => ({name, axis: a, room: room[a]}));
})"""

RECORD_PRESSES = """(window.__presses = [], addEventListener('pointerdown', (e) => window.__presses.push(
  {x: e.clientX, y: e.clientY, on: e.target.closest('h1, nav, td, th, button')?.tagName.toLowerCase() ?? e.target.tagName.toLowerCase()}), true), true)"""


def main():
    opts = parse_args(__doc__)
    with owner_window(opts) as (app, checks):
        program = processes_with(app.marker)[0]
        pages = page_processes(program)
        overlay = program_environ(program).get("GTK_OVERLAY_SCROLLING")
        checks.require("the program runs with GTK's overlay scrollbars, as a person's start has them",
                       overlay in (None, "1"), f"GTK_OVERLAY_SCROLLING={overlay}")
        checks.require("the program has its page's process", len(pages) == 1, pages)
        pointer = XPointer(program)
        app.js(RECORD_PRESSES)

        for view, what, point_of in SPOTS:
            app.click(f"nav.nav button[aria-label='{view}']")
            app.wait("document.querySelector('.topbar h1')?.textContent === " + json.dumps(view), 30)
            if not app.wait("document.querySelectorAll('main td').length > 0", 60):
                checks.check(f"{view} shows its rows", False)
                continue
            point = app.js(point_of)
            if not point:
                checks.check(f"{view}: {what} is on screen", False, point)
                continue
            rest = wait_at_rest(pages, REST_CPU_S, REST_WAIT_S)
            if rest is None:
                checks.check(f"{view}: the page comes to rest before the press", False,
                             f"its processes never spent less than {REST_CPU_S} CPU-s in a second within {REST_WAIT_S} s")
                continue
            pressed = app.js("window.__presses.length")
            spent = pointer.press_and_read(pages, point[0], point[1], AFTER_S)
            landed = app.js(f"window.__presses.slice({pressed})")
            checks.check(f"{view}: the press on {what} reaches the page there", bool(landed) and all(
                abs(p["x"] - point[0]) <= 2 and abs(p["y"] - point[1]) <= 2 for p in landed), (point, landed))
            by_kind = ", ".join(f"{k} {s:.2f}" for k, s in spent.items() if k != "all")
            checks.check(f"{view}: the page draws nothing after a press on {what}", spent["all"] <= MOST_CPU_S,
                         f"its processes spent {spent['all']:.2f} CPU-s in the {AFTER_S} s after it ({by_kind}; "
                         f"{rest:.2f} in the second before it), over the {MOST_CPU_S} a press may cost")

        # A person finds the page's bar at the window's right edge and drags its thumb down.
        app.click("nav.nav button[aria-label='Inventory']")
        app.wait("document.querySelector('.topbar h1')?.textContent === 'Inventory'", 30)
        app.js("(scrollTo(0, 0), true)")
        edge = app.js("[document.documentElement.clientWidth, innerWidth]")
        pointer.drag((edge[0] + edge[1]) / 2, 10, 210)
        moved = wait_until(lambda: app.js("scrollY"), timeout=5)
        checks.check("the page's bar is at the window's edge and its thumb drags the page", edge[1] - edge[0] > 0 and moved,
                     f"bar {edge[1] - edge[0]} px wide; the page scrolled to {moved}")

        views = app.js("[...document.querySelectorAll('nav.nav button')].map((b) => b.getAttribute('aria-label'))") or []
        checks.check("the menu lists the owner's views", len(views) >= 8, views)
        bare = []
        for view in views:
            app.click(f"nav.nav button[aria-label={json.dumps(view)}]")
            app.wait("document.querySelector('.topbar h1')?.textContent === " + json.dumps(view), 30)
            time.sleep(2)  # its rows land
            boxes = app.js(SCROLL_BOXES) or []
            bare += [f"{view}: {b['name']} ({b['axis']})" for b in boxes if b["room"] <= 0]
            if view == "Inventory":
                checks.check("the inventory scrolls the page", any(b["name"] == "the page" for b in boxes), boxes)
        checks.check("every box that scrolls in every view has the page's own bar", not bare, "\n".join(bare))

        # The window at its least height, too short for the owner's menu: the menu scrolls on its own.
        app.s._value("POST", "/window/rect", {"width": 1280, "height": 600})
        menu = wait_until(lambda: app.js(f"{SCROLL_BOXES}.filter((b) => b.name.startsWith('nav.nav'))"), timeout=10)
        checks.check("in a short window the menu scrolls with its own bar",
                     bool(menu) and all(b["room"] > 0 for b in menu), (app.js("innerHeight"), menu))
        app.s.screenshot(os.path.join(opts.screenshots, "desktop-short-menu.png"))
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
