#!/usr/bin/env python3
"""Closing the real window while a CSV export runs: the owner exports the shop's stock movements,
the export's pieces after its first held back by the test build's hold (as on a slow till), and
asks the window to close. The drawer question
comes first (the demo's drawer is open) and Skip goes on to the export question, which names
the export and how far it is. In English, Wait, then the pieces let go: the rows written move on
and the program closes by itself once the export is saved, the file under its final name with no temporary one beside it (set
aside as kept-movements.csv for the test, which counts its lines against the movements). In
Khmer, Stop, then the held piece let go: the export ends without its file and the program goes,
no file under either name. While a question is up, the window is asked to close again as a person
does, through openbox: Alt+F4, or a double-click on the title bar's close button. The program must
stay with the question in front of the keys, and the export and the close go on as answered.
Screenshots of the question in both languages at 1280 and 900 px.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import DesktopWindow  # noqa: E402
from exports_desktop import exports_folder, open_reports  # noqa: E402
from webdriver_test import Checks, driver_options, processes_with, wait_until  # noqa: E402

WORDS = {
    "en": {"lang": "EN", "export": "Stock movements", "skip": "Skip", "title": "The export is not finished",
           "stop": "Stop export and close", "wait": "Wait, then close",
           "waiting": "Quenby closes by itself once the file is saved."},
    "km": {"lang": "ខ្មែរ", "export": "ចលនាស្តុក", "skip": "រំលង", "title": "ការនាំចេញមិនទាន់ចប់ទេ",
           "stop": "បញ្ឈប់ការនាំចេញ ហើយបិទ", "wait": "រង់ចាំ រួចបិទ",
           "waiting": "Quenby នឹងបិទដោយខ្លួនឯង នៅពេលឯកសារត្រូវបានរក្សាទុករួច។", "stopping": "កំពុងបញ្ឈប់ការនាំចេញ…"},
}
QUESTION = "document.querySelector('.close-question .modal')"
PROGRESS = f"{QUESTION}?.querySelector('.rep-export p')?.textContent ?? ''"
DRAWER_PROMPT = "!!document.querySelector('.modal .drawer-dlg:not([aria-busy])')"
# Only the pieces after the first carry a cursor: the first is written, the second waits.
LATER_PIECES = ") > (?"


def invoke(w, command, args="{}"):
    return w.js(f"window.__QUENBY__.invoke({json.dumps(command)}, {args})")


def request_close(w):
    try:
        w.session.run("(window.__QUENBY__.invoke('plugin:window|close'), true)", timeout=3)
    except Exception:  # noqa: BLE001 - the window may answer after it began to close
        pass


def closed_again(w, checks, what, how, question):
    """Asks the window to close again while `question` (a page expression) is up: the program must stay,
    the question still up and given the keys back (taken away first, so a request that never arrived
    cannot pass)."""
    w.js("(document.activeElement?.blur(), true)")
    getattr(w.manager(), how)()
    gone = wait_until(lambda: not processes_with(w.scratch), timeout=5)
    up = not gone and w.js(question)
    held = up and wait_until(lambda: w.js("!!document.activeElement?.closest('[role=dialog]')"), timeout=5)
    checks.check(f"{what}: {how.replace('_', ' ')} keeps the program, the question in front", held,
                 "the program ended" if gone else "the question is gone" if not up
                 else f"the keys are at {w.js('document.activeElement?.outerHTML.slice(0, 120) ?? null')}")
    return held


def rows_written(text):
    """The numbers of a progress line, "… 120,000 … 1,500,000 …" in either language, or None."""
    found = [int(n.replace(",", "").replace(".", "")) for n in re.findall(r"\d[\d,.]*", text or "")]
    return found[:2] if len(found) >= 2 else None


def export_then_close(w, checks, lang, again):
    """Starts the movements' export with the owner's PIN and asks the window to close, then `again`
    (a WindowManager method's name) while the drawer question is up; True once the export question is
    up while the export still runs."""
    words = WORDS[lang]
    checks.check(f"{lang}: the owner signs in", w.sign_in("Sophea", "1234"))
    checks.check(f"{lang}: the Reports tab shows its exports", open_reports(w))
    if lang != "en":
        w.click(".lang-sw button", words["lang"])
        w.wait(f"[...document.querySelectorAll('.rep-exports button')].some((b) => b.textContent.includes({json.dumps(words['export'])}))", 20)
    invoke(w, "test_hold_reads", json.dumps({"match": LATER_PIECES}))
    w.click(".rep-exports button", words["export"])
    checks.check(f"{lang}: the export asks for the owner's PIN", w.wait("!!document.querySelector('.approval input')", 20))
    w.type_into(".approval input", "1234")
    approve = "document.querySelector('.approval').parentElement.querySelector('.modal-foot .btn-pri')"
    w.wait(f"!{approve}.disabled", 10)
    w.js(f"({approve}.click(), true)")
    running = w.wait("!!document.querySelector('.rep-export[data-kind=\"movements\"] .ubar')", 30)
    checks.require(f"{lang}: the export runs", running)
    checks.require(f"{lang}: its first piece is written, the next held", wait_until(lambda: invoke(w, "test_held_reads") > 0, timeout=30, what="a held piece"))
    request_close(w)
    checks.check(f"{lang}: the drawer question comes first", w.wait(DRAWER_PROMPT, 20))
    checks.require(f"{lang}: the drawer question stays", closed_again(w, checks, f"{lang}: at the drawer question", again, DRAWER_PROMPT))
    w.click(".modal .modal-foot .btn", words["skip"])
    try:
        asked = w.wait(f"{QUESTION}?.querySelector('h2')?.textContent === {json.dumps(words['title'])}", 20)
        shown = w.js("document.querySelector('.modal')?.textContent")
    except Exception as e:  # noqa: BLE001 - the window went away: the close did not ask
        asked, shown = False, f"the program closed without asking ({type(e).__name__})"
    checks.check(f"{lang}: then the export question", asked, shown)
    return bool(asked)


def shots(w, opts, lang):
    for width in (1280, 900):
        w.session._value("POST", "/window/rect", {"width": width, "height": 800})
        w.screenshot(os.path.join(opts.screenshots, f"exports-close-{lang}-{width}.png"))
    w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})


def left_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def main():
    opts = driver_options(270)
    checks = Checks()
    folder = exports_folder(opts.home)

    # English: Wait.
    with DesktopWindow(opts.program, opts.home, size="1400x900", test_commands=True, window_manager=True) as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        running = lambda: bool(processes_with(w.scratch))  # noqa: E731
        try:
            if export_then_close(w, checks, "en", "alt_f4"):
                first = rows_written(w.js(PROGRESS))
                checks.check("en: it names the export and its rows written of the total",
                             first is not None and 0 < first[0] < first[1]
                             and w.js(PROGRESS).startswith("Stock movements · Writing"), w.js(PROGRESS))
                shots(w, opts, "en")
                closed_again(w, checks, "en: at the export question", "double_click_close", f"!!{QUESTION}")
                w.click(".close-question .modal-foot .btn", WORDS["en"]["wait"])
                waiting = w.wait(f"{QUESTION}?.querySelector('.export-close-note')?.textContent === {json.dumps(WORDS['en']['waiting'])}", 10)
                checks.check("en: Wait says the program closes by itself", waiting)
                checks.check("en: the question stays while the export waits", w.js(f"!!{QUESTION}"))
                closed_again(w, checks, "en: while the export is waited for", "alt_f4", f"!!{QUESTION}")
                invoke(w, "test_release_reads")
                checks.check("en: the program closes by itself once the export is done",
                             wait_until(lambda: not running(), timeout=180))
                files = left_in(folder)
                saved = [f for f in files if re.fullmatch(r"quenby-movements-\d{4}-\d\d-\d\d\.csv", f)]
                checks.check("en: the file is saved under its final name, with no temporary one beside it",
                             len(saved) == 1 and not [f for f in files if f.endswith(".part")], files)
                if saved:
                    os.replace(os.path.join(folder, saved[0]), os.path.join(folder, "kept-movements.csv"))
        except Exception as e:  # noqa: BLE001
            checks.broken(e)

    # Khmer: Stop.
    with DesktopWindow(opts.program, opts.home, size="1400x900", test_commands=True, window_manager=True) as w:
        w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
        running = lambda: bool(processes_with(w.scratch))  # noqa: E731
        try:
            if export_then_close(w, checks, "km", "double_click_close"):
                text = w.js(PROGRESS)
                checks.check("km: it names the export and how far it is, in Khmer",
                             WORDS["km"]["export"] in text and "កំពុងសរសេរ" in text, text)
                shots(w, opts, "km")
                w.click(".close-question .modal-foot .btn", WORDS["km"]["stop"])
                stopping = f"{QUESTION}?.querySelector('.export-close-note')?.textContent === {json.dumps(WORDS['km']['stopping'])}"
                checks.check("km: Stop says it is stopping", w.wait(stopping, 10))
                closed_again(w, checks, "km: while the export stops", "alt_f4", stopping)
                invoke(w, "test_release_reads")
                checks.check("km: Stop ends the program", wait_until(lambda: not running(), timeout=30))
                checks.check("km: no file under either name",
                             not [f for f in left_in(folder) if f.startswith("quenby-movements")], left_in(folder))
        except Exception as e:  # noqa: BLE001
            checks.broken(e)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
