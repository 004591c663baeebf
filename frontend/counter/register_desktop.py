#!/usr/bin/env python3
"""The register in the real window: signs the demo cashier in on a data folder
the caller seeded, types a scan as a scanner does and reads the cart.

Xvfb on a free display, WebKitWebDriver on a free loopback port, the given
XDG data and state folders. Everything started is ended on the way out.
Reuses the driver helpers of tests/shell/webdriver_test.py.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
from webdriver_test import Checks, Session, TimedOut, _status_ready, bridge_ready, die_with_parent, free_port, wait_until  # noqa: E402

IBUPROFEN = "8851234500031"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--home", required=True, help="holds the seeded data/ and state/ folders")
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--timeout", type=int, default=200)
    opts = ap.parse_args()

    def on_alarm(*_):
        raise TimedOut(f"the test ran longer than {opts.timeout} s")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_alarm)
    signal.alarm(opts.timeout)

    children, session = [], None
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix="quenby-register-desktop-")
    try:
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = os.path.join(opts.home, "data")
        env["XDG_STATE_HOME"] = os.path.join(opts.home, "state")
        for var in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
            env[var] = os.path.join(scratch, var.lower())
            os.makedirs(env[var])
        env.pop("WAYLAND_DISPLAY", None)
        env["GDK_BACKEND"] = "x11"
        env["LANG"] = "en_US.UTF-8"
        env["TZ"] = "Asia/Phnom_Penh"

        rfd, wfd = os.pipe()
        children.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
            pass_fds=(wfd,), preexec_fn=die_with_parent, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(wfd)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(rfd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(rfd)
        env["DISPLAY"] = ":" + display.decode().strip()

        base = None
        for _ in range(5):
            port = free_port()
            p = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, preexec_fn=die_with_parent,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            children.append(p)
            url = f"http://127.0.0.1:{port}"
            wait_until(lambda: p.poll() is not None or _status_ready(url), timeout=15)
            if p.poll() is None and _status_ready(url):
                base = url
                break
        if base is None:
            raise RuntimeError("WebKitWebDriver did not start")

        session = Session(base, opts.program, ["--automation", f"--print-to-pdf={os.path.join(scratch, 'print.pdf')}"])
        bridge_ready(session)
        js = lambda expr, timeout=15: session.run(expr, timeout).get("ok")  # noqa: E731
        wait = lambda expr, timeout=30: wait_until(lambda: js(expr), timeout=timeout, step=0.2)  # noqa: E731

        # The terms gate, when this data folder has not accepted them yet.
        if wait("!!document.querySelector('.terms-screen, .user-tile')", 40) and js("!!document.querySelector('.terms-screen')"):
            js("(document.querySelector('.terms-agree input').click(), document.querySelector('.terms-go').click(), true)")
        checks.check("the seeded data folder offers its users", wait("!!document.querySelector('.user-tile')"))
        js("([...document.querySelectorAll('.user-tile')].find(t => t.textContent.includes('Dara')).click(), true)")
        for d in "5678":
            wait(f"!!document.querySelector('.pin-pad [aria-label=\"{d}\"]')")
            js(f"(document.querySelector('.pin-pad [aria-label=\"{d}\"]').click(), true)")
        js("(document.querySelector('.pad-ok').click(), true)")
        checks.check("the cashier lands on the register", wait("!!document.querySelector('.pos .ptile .pchips')"))
        # The drawer prompt after sign-in is answered later, at payment: dismiss it.
        if wait("!!document.querySelector('.modal')", 5):
            session._value("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
                {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})
            wait("!document.querySelector('.modal')")
        js("(document.activeElement && document.activeElement.blur(), true)")

        # A scanner's burst: every key at once, then Enter, in one action sequence.
        keys = []
        for ch in IBUPROFEN + "\ue007":
            keys += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        session._value("POST", "/actions", {"actions": [{"type": "key", "id": "scanner", "actions": keys}]})
        ok = wait("document.querySelector('.cart .cline .cn')?.textContent === 'Ibuprofen 400 mg'")
        checks.check("a scan adds Ibuprofen", ok, js("document.querySelector('.cart')?.innerText"))
        line = js("(() => { const k = document.querySelector('.cart .khr'); const c = k.cloneNode(true);"
                  " c.querySelectorAll('.roll-vis').forEach(v => v.remove()); return c.textContent.replace(/\\s+/g, ' ').trim(); })()")
        checks.check("the total reads ≈ 3,700៛", line == "≈ 3,700៛", line)
        os.makedirs(opts.screenshots, exist_ok=True)
        wait_until(lambda: False, timeout=1)  # the rolling figures come to rest
        session.screenshot(os.path.join(opts.screenshots, "desktop-register-en.png"))
    finally:
        if session is not None:
            session.delete()
        for c in reversed(children):
            if c.poll() is None:
                try:
                    os.killpg(c.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                c.wait()
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
