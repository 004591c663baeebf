"""The real program window for screen tests: Xvfb on a free display,
WebKitWebDriver on a free loopback port, build/quenby-automation on a data
folder the caller seeded, and the owner or a staff member signed in.

    with DesktopWindow(program, home) as w:
        w.sign_in("Sophea", "1234")
        w.click("nav.nav button", "Products")

Everything started is ended when the block ends, also on failure. Builds on
the driver helpers of tests/shell/webdriver_test.py.
"""
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "shell"))
import webdriver_test  # noqa: E402
from webdriver_test import (Session, WindowManager, bridge_ready, clean_up_undisturbed, end_run, program_env,  # noqa: E402
                            start_display, start_driver, wait_until, waiting_for)

ESCAPE = "\ue00c"


class DesktopWindow:
    def __init__(self, program, home, size="1400x900", env=None, test_commands=False, window_manager=False):
        """`env`: variables set in the program's environment over program_env's; `test_commands`: the
        program takes the test-only commands (a read held back); `window_manager`: openbox frames the
        window, which `manager()` then closes as a person does."""
        self.program, self.home, self.size, self.env = program, home, size, env or {}
        self.test_commands, self.window_manager = test_commands, window_manager
        self.display_env = None
        self.children, self.session = [], None
        self.scratch = tempfile.mkdtemp(prefix="quenby-window-")

    def __enter__(self):
        try:
            env = program_env(os.path.join(self.home, "data"), os.path.join(self.home, "state"), self.scratch)
            env.update(self.env)
            start_display(env, self.children, size=self.size, window_manager=self.window_manager)
            self.display_env = env
            base = start_driver(env, self.children)
            self.session = Session(base, self.program,
                                   ["--automation", f"--print-to-pdf={os.path.join(self.scratch, 'print.pdf')}"]
                                   + (["--test-commands"] if self.test_commands else []))
            bridge_ready(self.session)
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *_):
        clean_up_undisturbed()
        if self.session is not None:
            self.session.delete()
        # The program names the scratch folder (its PDF's path): it goes with the rest.
        end_run(self.children, self.scratch)
        return False

    def manager(self):
        """The window as openbox frames it: Alt+F4 and the title bar's close button."""
        return WindowManager(self.display_env)

    # --- the page ---------------------------------------------------------

    def js(self, expression, timeout=15):
        """The value of a page expression (may be a promise), or None when it failed."""
        with waiting_for(expression):
            return self.session.run(expression, timeout).get("ok")

    def wait(self, expression, timeout=30):
        return wait_until(lambda: self.js(expression), timeout=timeout, step=0.2, what=expression)

    def whole(self, selector, timeout=30):
        """Waits until the view at `selector` has read what it shows (its aria-busy turned "false"), as a
        person waits before pressing its buttons; False when it never does."""
        return self.wait(f"document.querySelector({json.dumps(selector)})?.getAttribute('aria-busy') === 'false'", timeout)

    def at_rest(self, timeout=20):
        """Waits until the page's scroll and height have stood still for a second; False when they never do."""
        last, since, start = None, time.monotonic(), time.monotonic()
        while time.monotonic() - start < timeout:
            now = self.js("[Math.round(scrollY), document.documentElement.scrollHeight]")
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= 1.0:
                return True
            time.sleep(0.1)
        return False

    def element(self, selector):
        found = self.session._value("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(found.values()))

    def click(self, selector, text=None):
        """A driver click on the first match of `selector` whose text holds `text`; False when none."""
        marked = self.js(
            f"(() => {{ const e = [...document.querySelectorAll({json.dumps(selector)})]"
            f".find(e => {json.dumps(text)} === null || e.textContent.includes({json.dumps(text)}));"
            " document.querySelectorAll('[data-wd]').forEach(x => x.removeAttribute('data-wd'));"
            " if (!e) return false; e.setAttribute('data-wd', '1'); e.scrollIntoView({block: 'center'}); return true; })()")
        if not marked:
            return False
        self.session._value("POST", f"/element/{self.element('[data-wd]')}/click", {})
        return True

    def type_into(self, selector, text):
        eid = self.element(selector)
        self.session._value("POST", f"/element/{eid}/clear", {})
        self.session._value("POST", f"/element/{eid}/value", {"text": text})

    def choose(self, selector, value):
        """Picks an option of a choice list the way React notices."""
        self.js(f"(() => {{ const s = document.querySelector({json.dumps(selector)});"
                " Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, "
                f"{json.dumps(value)}); s.dispatchEvent(new Event('change', {{bubbles: true}})); return true; }})()")

    def pointer(self, *steps):
        """A mouse's steps in one action sequence: ("move", x, y) to a point of the view, ("down",), ("up",).
        A press and its release may go in separate calls, as a person's hand holds the button between."""
        actions = []
        for step in steps:
            if step[0] == "move":
                actions.append({"type": "pointerMove", "origin": "viewport", "x": int(step[1]), "y": int(step[2]), "duration": 0})
            else:
                actions.append({"type": "pointerDown" if step[0] == "down" else "pointerUp", "button": 0})
        self.session._value("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})

    def key(self, value):
        self.session._value("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
            {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})

    def question_text(self, timeout=10):
        """The text of the kit's yes-or-no dialog once one is open, or None."""
        return self.wait("document.querySelector('.modal .modal-body')?.textContent", timeout)

    def screenshot(self, path):
        wait_until(lambda: False, timeout=1)  # the window's frame catches up first
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.session.screenshot(path)

    def scan(self, code):
        """A scanner's burst into no field: every key of the code at once, then Enter, in one action sequence."""
        self.js("(document.activeElement && document.activeElement.blur(), true)")
        keys = []
        for ch in code + "\ue007":
            keys += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self.session._value("POST", "/actions", {"actions": [{"type": "key", "id": "scanner", "actions": keys}]})

    def escape(self):
        self.key(ESCAPE)

    def sign_in(self, name, pin):
        """Accepts the terms when asked, signs in on the pad and closes the dialogs that greet
        a new session (the owner's recovery-key gate, the drawer prompt). True when signed in."""
        return webdriver_test.sign_in(self, name, pin, self.escape)
