#!/usr/bin/env python3
"""The owner's dashboard in the real window on the seeded demo: in Khmer the
activity and breakdown dates name their months in Khmer; a products export
after the owner's PIN lands in the data folder's exports folder, with the
byte-order mark first, and its path is the toast.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_window import owner_window, parse_args, set_aside_late_gate  # noqa: E402

KHMER = re.compile("[\u1780-\u17ff]")


def main():
    opts = parse_args(__doc__)
    with owner_window(opts) as (app, checks):
        checks.check("the owner starts on the dashboard", app.wait("!!document.querySelector('.dash .stat-row')", 40))
        app.click(".lang-sw button", "ខ្មែរ")
        first_date = "document.querySelector('.dash-tbl tbody tr td')?.textContent ?? ''"
        checks.check("the overview is rebuilt in Khmer", app.wait(f"/[\\u1780-\\u17ff]/.test({first_date})", 30))
        when = app.js(first_date)
        checks.check("an activity date names its month in Khmer", bool(KHMER.search(when or "")), when)
        set_aside_late_gate(app)
        app.click(".stat-btn")
        app.wait("!!document.querySelector('.breakdown .kv')", 20)
        head = app.js("document.querySelector('.breakdown .card-head .hint')?.textContent ?? ''")
        checks.check("the breakdown's date is a Khmer date", bool(KHMER.search(head or "")), head)
        app.s.screenshot(os.path.join(opts.screenshots, "desktop-dashboard-km.png"))

        app.js("(document.querySelectorAll('.dash-tabs button')[1].click(), true)")
        checks.check("the reports open", app.wait("!!document.querySelector('.rep-exports button')", 30))
        app.js("(document.querySelectorAll('.rep-exports button')[0].click(), true)")
        checks.check("the export asks for the owner's PIN", app.wait("!!document.querySelector('.approval input')", 20))
        app.js("window.__t.fill('.approval input', 0, '1234')")
        approve = "document.querySelector('.approval').parentElement.querySelector('.modal-foot .btn-pri')"
        app.wait(f"!{approve}.disabled", 10)
        app.js(f"({approve}.click(), true)")
        toast = "[...document.querySelectorAll('.toast')].map(t => t.textContent).find(t => t.includes('exports')) ?? ''"
        shown = app.wait(f"!!({toast})", 30)
        seen = app.js("[...document.querySelectorAll('.toast, .modal .danger-note')].map(t => t.textContent).join(' | ')")
        checks.check("the saved path is shown", shown, seen)
        if not shown:
            app.s.screenshot(os.path.join(opts.screenshots, "desktop-dashboard-export-failed.png"))
        path = app.js(toast)
        today = time.strftime("%Y-%m-%d")
        want = os.path.join("exports", f"quenby-products-{today}.csv")
        checks.check("the file is in the data folder's exports folder",
                     path.startswith(os.path.join(opts.home, "data")) and path.endswith(want), path)
        ok = os.path.isfile(path)
        checks.check("the file exists", ok, path)
        if ok:
            with open(path, "rb") as f:
                checks.check("it starts with the byte-order mark", f.read(3) == b"\xef\xbb\xbf")
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
