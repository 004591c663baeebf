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
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
from webdriver_test import Session, _status_ready, bridge_ready, die_with_parent, free_port, wait_until  # noqa: E402

ESCAPE = "\ue00c"


class DesktopWindow:
    def __init__(self, program, home, size="1400x900"):
        self.program, self.home, self.size = program, home, size
        self.children, self.session = [], None
        self.scratch = tempfile.mkdtemp(prefix="quenby-window-")

    def __enter__(self):
        try:
            env = dict(os.environ)
            env["XDG_DATA_HOME"] = os.path.join(self.home, "data")
            env["XDG_STATE_HOME"] = os.path.join(self.home, "state")
            for var in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
                env[var] = os.path.join(self.scratch, var.lower())
                os.makedirs(env[var])
            env.pop("WAYLAND_DISPLAY", None)
            env["GDK_BACKEND"] = "x11"
            env["LANG"] = "en_US.UTF-8"
            env["TZ"] = "Asia/Phnom_Penh"
            env["DISPLAY"] = self._start_display()
            base = self._start_driver(env)
            self.session = Session(base, self.program,
                                   ["--automation", f"--print-to-pdf={os.path.join(self.scratch, 'print.pdf')}"])
            bridge_ready(self.session)
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *_):
        if self.session is not None:
            self.session.delete()
        for c in reversed(self.children):
            if c.poll() is None:
                try:
                    os.killpg(c.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                c.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)
        return False

    def _start_display(self):
        rfd, wfd = os.pipe()
        self.children.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", f"{self.size}x24", "-nolisten", "tcp"],
            pass_fds=(wfd,), preexec_fn=die_with_parent, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(wfd)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(rfd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(rfd)
        return ":" + display.decode().strip()

    def _start_driver(self, env):
        for _ in range(5):
            port = free_port()
            p = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, preexec_fn=die_with_parent,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.children.append(p)
            url = f"http://127.0.0.1:{port}"
            wait_until(lambda: p.poll() is not None or _status_ready(url), timeout=15)
            if p.poll() is None and _status_ready(url):
                return url
        raise RuntimeError("WebKitWebDriver did not start")

    # --- the page ---------------------------------------------------------

    def js(self, expression, timeout=15):
        """The value of a page expression (may be a promise), or None when it failed."""
        return self.session.run(expression, timeout).get("ok")

    def wait(self, expression, timeout=30):
        return wait_until(lambda: self.js(expression), timeout=timeout, step=0.2)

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

    def key(self, value):
        self.session._value("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
            {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})

    def alert_text(self):
        try:
            return self.session._value("GET", "/alert/text", timeout=5)
        except RuntimeError:
            return None

    def screenshot(self, path):
        wait_until(lambda: False, timeout=1)  # the window's frame catches up first
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.session.screenshot(path)

    def sign_in(self, name, pin):
        """Accepts the terms when asked, signs in on the pad and closes the dialogs that greet
        a new session (the owner's recovery-key gate, the drawer prompt). True when signed in."""
        if self.wait("!!document.querySelector('.terms-screen, .user-tile')", 40) and \
                self.js("!!document.querySelector('.terms-screen')"):
            self.js("(document.querySelector('.terms-agree input').click(),"
                    " document.querySelector('.terms-go').click(), true)")
        if not self.wait("!!document.querySelector('.user-tile')"):
            return False
        self.click(".user-tile", name)
        for d in pin:
            self.wait(f"!!document.querySelector('.pin-pad [aria-label=\"{d}\"]')")
            self.click(f".pin-pad [aria-label=\"{d}\"]")
        self.click(".pad-ok")
        if not self.wait("!!document.querySelector('nav.nav')"):
            return False
        for _ in range(3):
            if not self.wait("!!document.querySelector('.modal')", 5):
                break
            if self.click(".modal button", "Not now"):
                # The recovery-key gate postpones only once its risk is accepted.
                if self.wait("!!document.querySelector('.modal .recovery-ack input')", 3):
                    self.js("(document.querySelector('.modal .recovery-ack input').click(), true)")
                    self.click(".modal .btn-danger", "Not now")
            else:
                self.key(ESCAPE)
            self.wait("!document.querySelector('.modal')", 5)
        return True
