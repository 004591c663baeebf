"""The start's database check in the real window, on a large shop's data
folder (the benchmark's five years: a copy, as the start adds its indexes and
the day's backup to it). Each start (the first, then reloads in Khmer and at
a narrow width) is followed while its check runs: the share read from the
start screen must only grow and never show the whole while the check runs,
and the screen must leave the check once it ends. A picture is taken part
way through each, once the share is clear of both ends.

    python3 start_check_desktop.py --program build/quenby-automation \\
        --home <copy of build-bench/data/5y> --screenshots build/screenshots
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import DesktopWindow  # noqa: E402
from webdriver_test import Checks, driver_options, wait_until  # noqa: E402

# What the start screen shows: the words, the share's figure, and whether the check is over.
READ = """(() => {
  const line = document.querySelector('.boot-check');
  const figure = document.querySelector('.boot-share span');
  return {words: line ? line.querySelector('p').textContent : null,
          share: figure ? parseInt(figure.textContent, 10) : null,
          waiting: !!document.querySelector('.boot-wait')};
})()"""


def follow(w, checks, name, shot):
    """Reads the start screen until the check is over; takes the picture once the share is clear of both ends."""
    seen, words, taken = [], None, False
    deadline = time.time() + 240
    while time.time() < deadline:
        s = w.js(READ) or {}
        if s.get("words"):
            words = s["words"]
        if s.get("share") is not None and (not seen or seen[-1] != s["share"]):
            seen.append(s["share"])
        if not taken and s.get("share") is not None and 25 <= s["share"] <= 75:
            w.screenshot(shot)
            taken = True
        if seen and not s.get("words"):
            break
        time.sleep(0.15)
    print(f"{name}: words {json.dumps(words, ensure_ascii=False)}, shares seen {seen}")
    checks.check(f"{name}: the words were shown", bool(words))
    checks.check(f"{name}: the share was told and only grew", len(seen) >= 3 and seen == sorted(seen), str(seen))
    checks.check(f"{name}: the whole was not shown while the check ran", all(x < 100 for x in seen[:-1]), str(seen))
    checks.check(f"{name}: a picture part way through", taken)
    return words


def main():
    opts = driver_options(timeout=900, description=__doc__)
    checks = Checks()
    try:
        with DesktopWindow(opts.program, opts.home, size="1280x800") as w:
            w.session._value("POST", "/window/rect", {"width": 1280, "height": 800})
            en = follow(w, checks, "English, 1280", os.path.join(opts.screenshots, "start-check-en-1280.png"))
            checks.check("English words", en == "Checking the database…", str(en))
            for lang, width in (("km", 1280), ("km", 960), ("en", 960)):
                w.js(f"localStorage.setItem('qnb_lang', '{lang}')")
                w.session._value("POST", "/window/rect", {"width": width, "height": 800})
                w.js("(setTimeout(() => location.reload(), 200), true)")
                time.sleep(1)
                wait_until(lambda: (w.js(READ) or {}).get("words") is not None, timeout=120, step=0.2)
                words = follow(w, checks, f"{lang}, {width}", os.path.join(opts.screenshots, f"start-check-{lang}-{width}.png"))
                if lang == "km":
                    checks.check("Khmer words", words == "កំពុងពិនិត្យមូលដ្ឋានទិន្នន័យ…", str(words))
    except Exception as e:  # noqa: BLE001
        checks.broken(e)
    sys.exit(checks.exit_code())


if __name__ == "__main__":
    main()
