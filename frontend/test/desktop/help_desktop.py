#!/usr/bin/env python3
"""The help in the real window on the seeded demo: its twelve pictures come
from the program's own scheme, each served as an image and decoded
(naturalWidth above 0) once scrolled to.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_window import owner_window, parse_args, set_aside_late_gate  # noqa: E402


def main():
    opts = parse_args(__doc__)
    with owner_window(opts) as (app, checks):
        app.js("(document.querySelector(\"nav.nav button[aria-label='Help']\").click(), true)")
        set_aside_late_gate(app)
        checks.check("the help opens", app.wait("document.querySelectorAll('.help-chapter').length === 13", 30))
        count = app.js("document.querySelectorAll('.help-chapter img').length")
        checks.check("twelve pictures", count == 12, count)
        for i in range(count or 0):
            img = f"document.querySelectorAll('.help-chapter img')[{i}]"
            app.js(f"({img}.scrollIntoView({{block: 'center'}}), true)")
            loaded = app.wait(f"{img}.complete && {img}.naturalWidth > 0", 20)
            checks.check(f"picture {i + 1} loads", loaded, app.js(f"{img}.getAttribute('src')"))
        src = app.js("document.querySelector('.help-chapter img').src")
        checks.check("from the program's own scheme", (src or "").startswith("quenby://"), src)
        app.js("(fetch(document.querySelector('.help-chapter img').src)"
               ".then(r => { window.__helpType = r.headers.get('content-type') ?? ''; })"
               ".catch(e => { window.__helpType = 'failed: ' + e; }), true)")
        app.wait("window.__helpType !== undefined", 10)
        kind = app.js("window.__helpType")
        checks.check("served with an image type", kind == "image/jpeg", kind)
        app.js("(document.getElementById('help-sell').scrollIntoView(), true)")
        app.s.screenshot(os.path.join(opts.screenshots, "desktop-help-en.png"))
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
