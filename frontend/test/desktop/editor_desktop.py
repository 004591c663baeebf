#!/usr/bin/env python3
"""The product editor in the real window on the seeded demo, its pack sizes'
read held back by the test build as on a slow till: Save, pressed the moment
the editor offers it, with the read landing between the press and its
release, saves the product and keeps its pack sizes; in the wide window, where
Save stands in the preview beside the form, and at the narrowest, where it
stands below it. Screenshots of the editor while it reads and whole, in
English and Khmer, at 1280 and 900 px.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

SAVE = "document.querySelector('.mf-pv-actions .btn-pri')"
# The editor's read of one product's pack sizes.
PACKS_READ = "FROM product_uoms WHERE product_id"
# The window's narrowest is 900 pixels (config/window.json).
WIDTHS = (1280, 900)


def row_of(name):
    return f"[...document.querySelectorAll('.prod-tbl tbody tr')].find(r => r.textContent.includes({json.dumps(name)}))"


def invoke(w, command, args="{}"):
    return w.js(f"window.__QUENBY__.invoke({json.dumps(command)}, {args})")


def open_editor(w, checks, name):
    """The editor of a product of the list, open on it (its reads may still be out)."""
    w.js(f"({row_of(name)}.querySelector('.prod-edit').click(), true)")
    checks.require(f"{name}: its editor opens", w.wait(f"document.querySelector('#mf-name')?.value === {json.dumps(name)}"),
                   w.js("document.querySelector('main')?.innerText.slice(0, 300)"))


def save_centre(w):
    """Save brought into view; its centre in the view's pixels."""
    return w.js(f"(() => {{ const b = {SAVE}; b.scrollIntoView({{block: 'center'}}); const r = b.getBoundingClientRect();"
                " return [r.left + r.width / 2, r.top + r.height / 2]; })()")


def save_while_packs_read(w, checks, opts, name, pack, width):
    """Save pressed the moment it is offered while the product's pack sizes (`pack` among them) are held back."""
    where = f"{name}, {width} px"
    w.session._value("POST", "/window/rect", {"width": width, "height": 800})
    checks.require(f"{where}: the list shows it", w.wait(f"innerWidth <= {width} && !!{row_of(name)}"))
    invoke(w, "test_hold_reads", json.dumps({"match": PACKS_READ}))
    open_editor(w, checks, name)
    checks.require(f"{where}: the editor's read of its pack sizes is held back", w.wait("window.__QUENBY__.invoke('test_held_reads')"))
    w.screenshot(os.path.join(opts.screenshots, f"product-editor-reading-en-{width}.png"))

    offered = w.js(f"!{SAVE}.disabled")
    if offered:
        # Pressed now; the pack sizes land while the button is held down.
        x, y = save_centre(w)
        w.pointer(("move", x, y), ("down",))
        released = invoke(w, "test_release_reads")
        landed = w.wait("document.querySelectorAll('.mf-pv-prices .kv').length >= 2")
        checks.check(f"{where}: the pack sizes land while Save is held down", released and landed, [released, landed])
    else:
        released = invoke(w, "test_release_reads")
        checks.require(f"{where}: once its reads are in, the editor offers Save",
                       released and w.whole(".medform") and w.js(f"!{SAVE}.disabled"),
                       [released, w.js("document.querySelector('.medform')?.getAttribute('aria-busy')")])
        x, y = save_centre(w)
        w.pointer(("move", x, y), ("down",))
    under = (f"(() => {{ const r = {SAVE}.getBoundingClientRect();"
             f" return r.left <= {x} && {x} <= r.right && r.top <= {y} && {y} <= r.bottom; }})()")
    checks.check(f"{where}: Save is still under the pointer when it is released", w.js(under),
                 [x, y, w.js(f"(() => {{ const r = {SAVE}.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }})()")])
    w.pointer(("up",))
    checks.require(f"{where}: that one press saves the product",
                   w.wait(f"!document.querySelector('.medform') && document.querySelector('.toast')?.textContent.includes('Medicine saved')", 20),
                   w.js("[!!document.querySelector('.medform'), document.querySelector('.toast')?.textContent]"))
    checks.check(f"{where}: its pack sizes are kept", w.wait(f"{row_of(name)}?.textContent.includes({json.dumps(pack)})"),
                 w.js(f"{row_of(name)}?.innerText"))


def shots(w, checks, opts, name):
    """The editor whole, in English and Khmer, at each width; at the narrowest also its preview below the form."""
    for lang, button in (("en", "EN"), ("km", "ខ្មែរ")):
        w.click(".lang-sw button", button)
        for width in WIDTHS:
            w.session._value("POST", "/window/rect", {"width": width, "height": 800})
            w.wait(f"innerWidth <= {width} && !!{row_of(name)}")
            open_editor(w, checks, name)
            checks.require(f"{name}, {lang}, {width} px: the editor is whole", w.whole(".medform"))
            w.js("(scrollTo(0, 0), true)")
            w.screenshot(os.path.join(opts.screenshots, f"product-editor-{lang}-{width}.png"))
            if width < 1000:
                w.js("(document.querySelector('.mf-preview').scrollIntoView({block: 'end'}), true)")
                w.screenshot(os.path.join(opts.screenshots, f"product-editor-preview-{lang}-{width}.png"))
            w.click(".medform-title .btn-ghost")
            checks.require(f"{name}, {lang}, {width} px: back to the list", w.wait("!document.querySelector('.medform')"))
    w.click(".lang-sw button", "EN")


def main():
    opts = driver_options(240)
    checks = Checks()
    with DesktopWindow(opts.program, opts.home, size="1400x900", test_commands=True) as w:
        try:
            w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
            checks.require("the owner signs in", w.sign_in("Sophea", "1234"))
            w.click(".nav button", "Products")
            for name, pack, width in (("Paracetamol 500 mg", "box of 100", 1280), ("Amoxicillin 500 mg", "box of 10 strips", 900)):
                save_while_packs_read(w, checks, opts, name, pack, width)
            w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
            shots(w, checks, opts, "Paracetamol 500 mg")
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
