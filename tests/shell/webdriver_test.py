#!/usr/bin/env python3
"""Drives the real program window with WebKitWebDriver under Xvfb.

Starts Xvfb on a free display and WebKitWebDriver on a free loopback port,
with fresh XDG data and state folders, lets the driver start the test build
of the program (quenby-automation, which alone accepts --automation), and
checks the page, the policy, the command channel, the event bus, printing,
the close flow and a second copy of the program. Everything it starts is
ended on the way out, also on failure or time-out.

Only the standard library: WebDriver is plain HTTP with JSON bodies.
"""
import argparse
import base64
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

ALREADY_OPEN = ("Quenby is already open on this computer. Use the window that is already open "
                "(look on the taskbar), or close it first.")
OPEN_INFO_KEYS = ["adopted", "encrypted", "converted", "recoverySaved", "escrowed", "escrowFull",
                  "escrowMade", "keyId", "escrowError", "supportBuild"]


TICK = os.sysconf("SC_CLK_TCK")


class TimedOut(Exception):
    pass


class NoAnswer(Exception):
    """A WebDriver request that got no answer in its time."""


class StepFailed(Exception):
    """A required step failed: what follows would act on a wrong screen."""


# What the driver waits for now, innermost last: a time limit that strikes names it.
_waiting = []


class waiting_for:
    """Names what the driver waits for while the block runs."""

    def __init__(self, what):
        self.what = what

    def __enter__(self):
        _waiting.append(self.what)

    def __exit__(self, *_):
        _waiting.pop()
        return False


def _shortened(text, most=300):
    text = " ".join(str(text).split())
    return text if len(text) <= most else text[:most] + "…"


def die_with_parent():
    # Children go when this script goes, even when it is killed outright.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http(method, url, body=None, timeout=30):
    """One WebDriver request, answered within `timeout` seconds or NoAnswer naming it."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    request = f"{method} {urllib.parse.urlsplit(url).path}"
    try:
        with waiting_for(f"the answer to {request}"), urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        payload = json.loads(e.read() or b"null")
        raise RuntimeError(f"{method} {url}: {payload}") from None
    except (TimeoutError, socket.timeout) as e:
        raise NoAnswer(f"{request} had no answer in {timeout} s") from e
    except urllib.error.URLError as e:
        if isinstance(e.reason, (TimeoutError, socket.timeout)):
            raise NoAnswer(f"{request} had no answer in {timeout} s") from None
        raise


class Session:
    def __init__(self, base, program, args):
        self.base = base
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": args}}}}
        answer = http("POST", f"{base}/session", caps, timeout=60)["value"]
        self.url = f"{base}/session/{answer['sessionId']}"

    def _value(self, method, path, body=None, timeout=30):
        return http(method, self.url + path, body, timeout)["value"]

    def run(self, expression, timeout=15):
        """Evaluates `expression` (may be a promise) in the current window:
        {"ok": value} or {"err": text}."""
        script = ("const done = arguments[arguments.length - 1];"
                  "Promise.resolve().then(() => (" + expression + "))"
                  ".then(v => done({ok: v === undefined ? null : v}),"
                  " e => done({err: String(e && e.message !== undefined ? e.message : e)}));")
        self._value("POST", "/timeouts", {"script": timeout * 1000})
        return self._value("POST", "/execute/async", {"script": script, "args": []}, timeout + 10)

    def handles(self):
        return self._value("GET", "/window/handles")

    def handle(self):
        return self._value("GET", "/window")

    def switch(self, handle):
        self._value("POST", "/window", {"handle": handle})

    def current_url(self):
        return self._value("GET", "/url")

    def refresh(self):
        self._value("POST", "/refresh", {})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self._value("GET", "/screenshot")))

    def delete(self):
        try:
            http("DELETE", self.url, timeout=5)
        except Exception:
            pass


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, name, ok, detail=""):
        """A failed check's finding of several lines (a font list, a page's text) follows its line
        whole, each line indented, so whoever reads the output can take the check with it."""
        self.failed += 0 if ok else 1
        if ok:
            print("PASS " + name, flush=True)
            return
        lines = str(detail).splitlines()
        said = ":\n" + "\n".join("    " + line for line in lines) if len(lines) > 1 else f": {detail}"
        print("FAIL " + name + said, flush=True)

    def require(self, name, ok, detail=""):
        """A check the next steps stand on: when it fails, StepFailed ends the run's share here."""
        self.check(name, ok, detail)
        if not ok:
            raise StepFailed(name)

    def broken(self, e):
        """A step that raised fails the run, which goes on to its clean-up instead of crashing; a
        required check that failed has said so already."""
        if isinstance(e, StepFailed):
            print(f"the rest of this run is left out: it stands on \"{e}\"", flush=True)
        elif isinstance(e, TimedOut):
            self.check("the test finishes in time", False, str(e))
        else:
            self.check("the test runs to its end", False, repr(e))

    def exit_code(self):
        """Prints how many checks failed; 1 when any did."""
        print(f"{self.failed} failed", flush=True)
        return 1 if self.failed else 0


def wait_until(fn, timeout=10, step=0.1, what=None):
    """fn()'s first true value within `timeout` seconds, else its last; `what` names the wait
    for a time limit that strikes during it."""
    end = time.monotonic() + timeout
    name = getattr(fn, "__name__", "<lambda>")
    with waiting_for(what or (name if name != "<lambda>" else "a condition of the driver's")):
        while True:
            value = fn()
            if value or time.monotonic() > end:
                return value
            time.sleep(step)


def processes_with(marker):
    """Pids whose command line holds `marker` (a path unique to this run)."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker.encode() in f.read():
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def proc_stat(path):
    """The name in a /proc stat file and the fields after it ([0] is field 3, the state; [1] the parent)."""
    with open(path) as f:
        stat = f.read()
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def children_named(parent, prefix):
    """The processes whose parent is `parent` and whose name starts with `prefix`."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            name, fields = proc_stat(f"/proc/{pid}/stat")
        except OSError:
            continue
        if int(fields[1]) == parent and name.startswith(prefix):
            pids.append(int(pid))
    return pids


def page_processes(program):
    """The program's page processes (WebKit's web processes, its children)."""
    return children_named(program, "WebKitWebProces")


def thread_names(pid):
    """The names of the process's live threads."""
    names = set()
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return names
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.add(f.read().strip())
        except OSError:
            pass
    return names


def threads_of(pid):
    """{thread id: (name, user and system ms in 10-ms ticks)} of the process's live threads."""
    threads = {}
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            name, fields = proc_stat(f"/proc/{pid}/task/{t}/stat")
        except OSError:
            continue
        threads[t] = (name, (int(fields[11]) + int(fields[12])) * 1000 / TICK)
    return threads


def spent_ms(before, after):
    """CPU ms between two readings by kind of thread: the page's main thread, Skia's painting
    workers, Mesa's llvmpipe threads, the rest (the compositor...); a thread that ended between
    them is left out."""
    kinds = dict.fromkeys(("main", "skia", "llvmpipe", "other"), 0.0)
    for t, (name, ms) in after.items():
        kind = ("main" if name == "WebKitWebProces" else "skia" if name.startswith("Skia")
                else "llvmpipe" if name.startswith("llvmpipe") else "other")
        kinds[kind] += ms - before.get(t, (name, 0.0))[1]
    return kinds


def resident_kib(pid):
    """The process's resident memory (VmRSS) in KiB, or None once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def bridge_ready(session, timeout=10):
    def ready():
        try:
            return session.run("document.readyState === 'complete' && typeof window.__QUENBY__ === 'object'").get("ok")
        except Exception:  # a page on its way back (a reload, a new process) answers nothing yet
            return False
    return wait_until(ready, timeout=timeout)


def invoke(session, name, args="{}"):
    return session.run(f"window.__QUENBY__.invoke({json.dumps(name)}, {args})")


DEPTH_REFUSED = "JSON nested deeper than 512 levels in the call's arguments"
# A million levels of arrays, and of objects, as page script can build them.
DEEP_VALUES = {"arrays": "'['.repeat(1e6) + ']'.repeat(1e6)",
               "objects": "'{\"a\":'.repeat(1e6) + '1' + '}'.repeat(1e6)"}


def raw_post(session, name, payload):
    """Posts straight to the shell's message handler, past the bridge's own
    JSON writer: the answer is the shell's text, "o" + JSON text or "e" + the
    error text, which arrives as the message of the rejection."""
    return session.run(f"window.webkit.messageHandlers.quenby.postMessage("
                       f"{{cmd: {json.dumps(name)}, payload: {payload}}}).then(() => null, e => e.message)")


# --- start-up shared by every driver of the window ---------------------------

def arm_time_limit(seconds):
    """Past `seconds`, or on SIGTERM (the case ended), TimedOut is raised wherever the driver is, naming
    what it waited for, so its clean-up runs."""
    def on_signal(signum, _frame):
        why = f"the driver's limit of {seconds} s passed" if signum == signal.SIGALRM else "its test case ended it"
        named = [w for i, w in enumerate(_waiting) if i == 0 or w != _waiting[i - 1]]
        what = " ← ".join(_shortened(w) for w in reversed(named)) or "nothing (it was between steps)"
        raise TimedOut(f"{why} while it waited for {what}")
    signal.signal(signal.SIGALRM, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    signal.alarm(seconds)


def clean_up_undisturbed():
    """For a run's last steps, its clean-up: no time limit, nor its case's end, breaks into them (each is
    bounded itself)."""
    signal.alarm(0)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)


def driver_options(timeout=200, description=None, extra=(), choices=None, home=True):
    """The options of a window's driver (--program, --home on a seeded data folder unless `home` is
    False, --screenshots, --timeout, the `extra` required (flag, help) pairs and the `choices`
    flags, each mapped to its values with the first the default), with the time limit armed."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--program", required=True)
    if home:
        ap.add_argument("--home", required=True, help="holds the seeded data/ and state/ folders")
    for flag, text in extra:
        ap.add_argument(flag, required=True, help=text)
    for flag, values in (choices or {}).items():
        ap.add_argument(flag, choices=values, default=values[0])
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--timeout", type=int, default=timeout)
    ap.add_argument("--attempt", type=int, default=1, help="which run of its test case this is (a case can be run again)")
    opts = ap.parse_args()
    arm_time_limit(opts.timeout)
    return opts


def program_env(data_home, state_home, scratch, lang="en_US.UTF-8", tz="Asia/Phnom_Penh"):
    """The program's environment: the given XDG data and state folders, fresh
    cache and config folders under `scratch`, X11, and a fixed locale and zone
    (None keeps the caller's)."""
    env = dict(os.environ, XDG_DATA_HOME=data_home, XDG_STATE_HOME=state_home,
               XDG_CACHE_HOME=os.path.join(scratch, "xdg_cache_home"),
               XDG_CONFIG_HOME=os.path.join(scratch, "xdg_config_home"))
    for var in ("XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        os.makedirs(env[var], exist_ok=True)
    env.pop("WAYLAND_DISPLAY", None)
    env["GDK_BACKEND"] = "x11"
    if lang:
        env["LANG"] = lang
    if tz:
        env["TZ"] = tz
    return env


def start_display(env, children, size="1600x1000", window_manager=False):
    """Xvfb on a display it picks itself (its number comes back through a pipe)
    into env["DISPLAY"], and openbox when the window must be minimised."""
    rfd, wfd = os.pipe()
    children.append(subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", f"{size}x24",
                                      "-nolisten", "tcp"], pass_fds=(wfd,), preexec_fn=die_with_parent,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    os.close(wfd)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(rfd, 16)
        if not chunk:
            os.close(rfd)
            raise RuntimeError("Xvfb did not start")
        display += chunk
    os.close(rfd)
    env["DISPLAY"] = ":" + display.decode().strip()
    if window_manager:
        children.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, preexec_fn=die_with_parent,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return env


class WindowManager:
    """The program's main window as a person closes it, through openbox (start_display with window_manager):
    Alt+F4 typed to it, or a click on its title bar's close button."""

    def __init__(self, env, title="Quenby"):
        self.env = env
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"], env=env,
                               capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            raise StepFailed(f"no window named {title}")
        self.window = found[0]

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, timeout=20, check=True)

    def active(self):
        """Whether openbox has given the window the keys."""
        answer = subprocess.run(["xdotool", "getactivewindow"], env=self.env, capture_output=True, text=True, timeout=20)
        return answer.stdout.strip() == self.window

    def alt_f4(self):
        """Alt+F4 pressed once the window has the keys (openbox takes it as a close of the active window)."""
        self._xdotool("windowactivate", "--sync", self.window)
        if not wait_until(self.active, timeout=10, what="the window to have the keys"):
            raise StepFailed("the window never had the keys for Alt+F4")
        self._xdotool("keydown", "alt")
        self._xdotool("key", "F4")
        self._xdotool("keyup", "alt")

    def close_button(self):
        """Where the title bar's close button is: openbox's last title button, its 12-pixel square
        4 pixels in from the frame's right edge, in the middle of the title's height."""
        info = subprocess.run(["xwininfo", "-id", self.window], env=self.env, capture_output=True, text=True,
                              timeout=20, check=True).stdout
        at = {k.strip(): int(v) for k, v in (line.split(":", 1) for line in info.splitlines() if ":" in line)
              if k.strip() in ("Absolute upper-left X", "Absolute upper-left Y", "Width")}
        extents = subprocess.run(["xprop", "-id", self.window, "_NET_FRAME_EXTENTS"], env=self.env,
                                 capture_output=True, text=True, timeout=20, check=True).stdout
        _left, right, top, _bottom = (int(n) for n in extents.split("=", 1)[1].split(","))
        x = at["Absolute upper-left X"] + at["Width"] + right - 10
        return x, at["Absolute upper-left Y"] - top // 2

    def double_click_close(self):
        """A double-click on the title bar's close button, as a person's hand makes one."""
        x, y = self.close_button()
        self._xdotool("mousemove", "--sync", str(x), str(y))
        self._xdotool("click", "--repeat", "2", "--delay", "120", "1")


def start_driver(env, children):
    """WebKitWebDriver on a free loopback port (one session each): answers its address.
    The driver cannot name the port it took, so one is picked here; another
    process may take it first, and the driver then ends at once: pick again."""
    for _ in range(5):
        port = free_port()
        p = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, preexec_fn=die_with_parent,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(p)
        base = f"http://127.0.0.1:{port}"
        wait_until(lambda: p.poll() is not None or _status_ready(base), timeout=15)
        if p.poll() is None and _status_ready(base):
            return base
        if p.poll() is None:
            p.kill()
    raise RuntimeError("WebKitWebDriver did not start")


def _signal_group(child, sig):
    try:
        os.killpg(child.pid, sig)
    except ProcessLookupError:  # not a group of its own
        child.send_signal(sig)


def stop_children(children, grace=5):
    """Ends the children (each started as its own process group), newest first: SIGTERM, and
    SIGKILL only for what is still there after `grace` seconds, so Xvfb removes its socket on
    the way out."""
    live = [c for c in reversed(children) if c.poll() is None]
    for c in live:
        _signal_group(c, signal.SIGTERM)
    for c in live:
        try:
            c.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            _signal_group(c, signal.SIGKILL)
            c.wait()


def end_run(children, tmp):
    """Ends the run's processes, politely first, then whatever still names its folder, and removes the folder."""
    stop_children(children)
    for pid in processes_with(tmp):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    shutil.rmtree(tmp, ignore_errors=True)


def _click_js(selector, text=None):
    """A page expression that clicks the first match of `selector` holding `text`: true when one was there."""
    return (f"(() => {{ const e = [...document.querySelectorAll({json.dumps(selector)})]"
            f".find(e => {json.dumps(text)} === null || e.textContent.includes({json.dumps(text)}));"
            " if (!e) return false; e.click(); return true; })()")


def accept_terms(page, timeout=40):
    """Agrees to the terms when the window shows them; waits for the terms or the sign-in tiles first.
    `page` is any window driver with js(expression) and wait(expression, timeout)."""
    if page.wait("!!document.querySelector('.terms-screen, .user-tile')", timeout) and \
            page.js("!!document.querySelector('.terms-screen')"):
        page.js("(document.querySelector('.terms-agree input').click(), document.querySelector('.terms-go').click(), true)")


def set_aside_greetings(page, escape, first_wait=8, next_wait=5):
    """Closes the dialogs that greet a new session, one after another: the
    owner's recovery-key gate postponed (its risk ticked, then Not now), any
    other (the drawer prompt, a notice) by `escape`, a real Escape key. They
    come a moment after the frame, later on a loaded machine. True when none is left."""
    wait = first_wait
    for _ in range(5):
        if not page.wait("!!document.querySelector('.modal')", wait):
            return True
        wait = next_wait
        if page.js(_click_js(".modal button", "Not now")):
            if page.wait("!!document.querySelector('.modal .recovery-ack input')", 5):
                page.js("(document.querySelector('.modal .recovery-ack input').click(), true)")
                page.js(_click_js(".modal .btn-danger", "Not now"))
        else:
            escape()
        page.wait("!document.querySelector('.modal')", 5)
    return not page.js("!!document.querySelector('.modal')")


def sign_in(page, name, pin, escape=None):
    """Accepts the terms when asked, signs `name` in on the PIN pad and, given
    `escape`, sets aside the dialogs that greet the session. True when the
    frame shows with no dialog left over it."""
    accept_terms(page)
    if not page.wait("!!document.querySelector('.user-tile')"):
        return False
    page.js(_click_js(".user-tile", name))
    for d in pin:
        key = f".pin-pad [aria-label=\"{d}\"]"
        page.wait(f"!!document.querySelector({json.dumps(key)})")
        page.js(_click_js(key))
    page.js(_click_js(".pad-ok"))
    if not page.wait("!!document.querySelector('nav.nav')"):
        return False
    return escape is None or set_aside_greetings(page, escape)


def run_checked(prefix, body):
    """Runs body(tmp, children, sessions, checks) with a fresh folder: a
    time-out or a broken step is a failure, not a crash without clean-up, and
    what it started is ended on the way out. Answers the exit code."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    children, sessions = [], []
    checks = Checks()
    try:
        body(tmp, children, sessions, checks)
    except Exception as e:
        checks.broken(e)
    finally:
        clean_up_undisturbed()
        for s in sessions:
            s.delete()
        end_run(children, tmp)
    return checks.exit_code()


def main():
    opts = driver_options(200, home=False)
    return run_checked("quenby-webdriver-", lambda *run: _main_checks(opts, *run))


def _main_checks(opts, tmp, children, sessions, checks):
    env = program_env(os.path.join(tmp, "xdg_data_home"), os.path.join(tmp, "xdg_state_home"), tmp,
                      lang=None, tz=None)
    start_display(env, children)

    pdf_a = os.path.join(tmp, "print-a.pdf")
    pdf_b = os.path.join(tmp, "print-b.pdf")
    a = Session(start_driver(env, children), opts.program, ["--automation", f"--print-to-pdf={pdf_a}"])
    sessions.append(a)
    main_handle = a.handle()
    checks.check("the bridge is injected", bridge_ready(a))

    url = a.current_url()
    checks.check("the page loads from our scheme", url.startswith("quenby://localhost/"), url)

    r = a.run("fetch('/index.html').then(r => ({csp: r.headers.get('content-security-policy'),"
              " type: r.headers.get('content-type')}))")
    v = r.get("ok") or {}
    csp = v.get("csp") or ""
    checks.check("the response carries the policy",
                 csp.startswith("default-src 'self'; style-src 'self' 'unsafe-inline'") and
                 "connect-src 'self' ipc:" in csp, r)
    checks.check("the response carries its Content-Type",
                 (v.get("type") or "").startswith("text/html"), r)

    r = a.run("({secure: window.isSecureContext, subtle: typeof crypto.subtle})")
    checks.check("the page is a secure context", r.get("ok") == {"secure": True, "subtle": "object"}, r)

    # Settles on the policy's report, or at once if the script ran; the
    # time-out only bounds a page that reports nothing.
    r = a.run("new Promise(done => {"
              " window.__unlisted = false;"
              " document.addEventListener('securitypolicyviolation',"
              "   () => done({ran: window.__unlisted, violated: true}), {once: true});"
              " setTimeout(() => done({ran: window.__unlisted, violated: false}), 10000);"
              " const s = document.createElement('script'); s.textContent = 'window.__unlisted = true';"
              " document.head.appendChild(s);"
              " if (window.__unlisted) done({ran: true, violated: false}); })")
    checks.check("an inline script without a listed hash does not run",
                 r.get("ok") == {"ran": False, "violated": True}, r)
    if "'sha256-" in csp:
        r = a.run("document.documentElement.dataset.inline || null")
        checks.check("an inline script with a listed hash runs", r.get("ok") == "ran", r)

    os.makedirs(opts.screenshots, exist_ok=True)
    shot = os.path.join(opts.screenshots, "quenby-main.png")
    a.screenshot(shot)
    checks.check("a screenshot of the main window is saved", os.path.getsize(shot) > 1000, shot)
    print(f"screenshot: {shot}", flush=True)

    # The key order is read in the page: the driver's JSON does not keep it.
    r = a.run("window.__QUENBY__.invoke('db_open', {stamp: null}).then(Object.keys)")
    checks.check("db_open from main answers OpenInfo", r.get("ok") == OPEN_INFO_KEYS, r)

    r = invoke(a, "no_such_command")
    checks.check("an unknown command is refused by name",
                 r.get("err") == "Command no_such_command not found", r)
    r = invoke(a, "db_select", "new Uint8Array([1, 2, 3])")
    checks.check("a Uint8Array travels as a raw-bytes body",
                 "but the IPC call used a bytes payload" in (r.get("err") or ""), r)
    r = invoke(a, "db_select", '{"sql": "SELECT 1", "params": []}')
    checks.check("a backend command answers through the bridge", r.get("ok") == [{"1": 1}], r)

    for shape, deep in DEEP_VALUES.items():
        r = raw_post(a, "db_select", f"'{{\"sql\":\"SELECT ?\",\"params\":[' + {deep} + ']}}'")
        checks.check(f"a million levels of {shape} from main are refused", r == {"ok": "e" + DEPTH_REFUSED}, r)
    r = invoke(a, "db_select", '{"sql": "SELECT 1 AS one", "params": []}')
    checks.check("the program answers after a deep message", r == {"ok": [{"one": 1}]}, r)
    # The arguments' object and "params" take two of the 512 levels.
    at_cap = "[" * 510 + "]" * 510
    r = invoke(a, "db_select", json.dumps({"sql": "SELECT ? AS v", "params": [json.loads(at_cap)]}))
    checks.check("a parameter nested to the cap binds as its compact text", r == {"ok": [{"v": at_cap}]},
                 str(r)[:200])

    r = invoke(a, "plugin:webview|create_webview_window",
               '{"options": {"label": "customer", "url": "index.html?display=1",'
               ' "title": "Quenby customer display", "width": 820, "height": 640,'
               ' "minWidth": 480, "minHeight": 400}}')
    checks.check("main opens the customer display", r == {"ok": None}, r)
    r = invoke(a, "plugin:webview|create_webview_window",
               '{"options": {"label": "elsewhere", "url": "https://example.com/"}}')
    checks.check("a window cannot show a page from elsewhere", "err" in r, r)
    r = invoke(a, "plugin:window|get_all_windows")
    checks.check("the shell lists both windows", sorted(r.get("ok") or []) == ["customer", "main"], r)

    r = invoke(a, "plugin:app|version")
    checks.check("the shell reports the program's version", r == {"ok": "2.1.5"}, r)
    r = invoke(a, "plugin:path|resolve_directory", '{"directory": "AppData"}')
    data = r.get("ok") or ""
    checks.check("the path service names the data folder", data.endswith("com.brackmoor.quenby"), r)
    r = invoke(a, "plugin:fs|write_file", json.dumps({"path": data + "/quenby.key", "data": "x"}))
    checks.check("a write outside exports is refused",
                 r.get("err") == "forbidden path: " + data + "/quenby.key", r)
    r = invoke(a, "plugin:fs|exists", json.dumps({"path": data + "/exports/../quenby.db"}))
    checks.check("a path that climbs is refused", "without the use of `../`" in (r.get("err") or ""), r)
    r = invoke(a, "plugin:fs|exists", json.dumps({"path": data + "/backups"}))
    checks.check("main may test for the backups folder", r.get("ok") in (True, False), r)
    r = a.run("window.__QUENBY__.updater.check({timeout: 10000}).then(u => ({ok: u}), e => ({err: e}))")
    checks.check("without an updater key the check says updates are off",
                 ((r.get("ok") or {}).get("err") or "").startswith("updates are off: "), r)

    others = wait_until(lambda: [h for h in a.handles() if h != main_handle])
    if not others:
        checks.check("the customer display appears to the driver", False, a.handles())
    else:
        customer = others[0]
        a.switch(customer)
        bridge_ready(a)
        r = invoke(a, "db_close")
        checks.check("a backend command from customer is refused",
                     r.get("err") == "not allowed from this window", r)
        r = invoke(a, "db_open", "{}")
        checks.check("db_open from customer is refused", r.get("err") == "not allowed from this window", r)
        for shape, deep in DEEP_VALUES.items():
            r = raw_post(a, "plugin:event|listen",
                         f"'{{\"event\":\"quenby://deep\",\"handler\":7,\"payload\":' + {deep} + '}}'")
            checks.check(f"a million levels of {shape} from customer are refused",
                         r == {"ok": "e" + DEPTH_REFUSED}, r)
        r = invoke(a, "test_channel_allowed")
        checks.check("test_channel_allowed from customer is refused",
                     r.get("err") == "not allowed from this window", r)
        r = a.run("window.__QUENBY__.event.emit('tillwright://display', 1)")
        checks.check("customer may not emit",
                     r.get("err") == "Command plugin:event|emit not allowed by ACL", r)
        r = a.run("window.__QUENBY__.event.listen('tillwright://display',"
                  " e => { window.__got = e.payload; }).then(() => true)")
        checks.check("customer may listen", r == {"ok": True}, r)

        payload = {"total": "$5.00", "riel": "២០,៥០០៛",
                   "name": "</script>\"'); window.__pwned = true; //"}
        a.switch(main_handle)
        r = a.run(f"window.__QUENBY__.event.emit('tillwright://display', {json.dumps(payload)})")
        checks.check("main emits", r == {"ok": None}, r)
        a.switch(customer)
        got = wait_until(lambda: a.run("window.__got || null").get("ok"), timeout=5)
        checks.check("an event emitted in main reaches the customer window", got == payload, got)
        r = a.run("window.__pwned === undefined")
        checks.check("an event's payload is never run as script", r == {"ok": True}, r)
        a.switch(main_handle)

    r = a.run("(sessionStorage.setItem('kept', 'yes'), true)")
    a.refresh()
    bridge_ready(a)
    r = a.run("sessionStorage.getItem('kept')")
    checks.check("session storage survives a reload", r == {"ok": "yes"}, r)

    # WebKit does not print from a page under automation, so printing is
    # not driven here: --print-to-pdf is for runs without the driver.

    # A second copy while the first runs.
    b = Session(start_driver(env, children), opts.program, ["--automation", f"--print-to-pdf={pdf_b}"])
    sessions.append(b)
    checks.check("a second copy starts", bridge_ready(b))
    r = invoke(b, "db_open", "{}")
    checks.check("a second copy's db_open gets the already-open text", r.get("err") == ALREADY_OPEN, r)

    # The second copy: a close request held by its page, then a second
    # request while the first is still held closes at once.
    b.run("window.__QUENBY__.event.listen('quenby://close-requested',"
          " e => { e.preventDefault(); window.__asked = (window.__asked || 0) + 1;"
          " return new Promise(() => {}); }).then(() => true)")
    b.run("(window.__QUENBY__.invoke('plugin:window|close'), true)")
    # The shell decides before it delivers: once the page has the request,
    # a window that was going to close is gone already.
    asked = wait_until(lambda: b.run("window.__asked || 0").get("ok"), timeout=10)
    r = invoke(b, "plugin:window|is_visible")
    checks.check("a held close request keeps the window", asked == 1 and r == {"ok": True}, (asked, r))
    try:
        b.run("(window.__QUENBY__.invoke('plugin:window|close'), true)", timeout=3)
    except Exception:
        pass
    gone = wait_until(lambda: not processes_with(pdf_b), timeout=10)
    checks.check("a second close request while one is held closes at once", gone)

    # The first copy: its page holds the request, runs its close steps
    # (sealing, a backup, closing the customer display) and then destroys
    # main; the process ends although the customer display was open.
    try:  # the window may go before the script's answer
        a.run("(window.__QUENBY__.invoke('plugin:window|close'), true)", timeout=3)
    except Exception:
        pass
    gone = wait_until(lambda: not processes_with(pdf_a), timeout=10)
    checks.check("the page's close steps end the program with the customer display open", gone)


def _status_ready(base):
    try:
        return http("GET", f"{base}/status", timeout=2)["value"].get("ready")
    except Exception:
        return False


if __name__ == "__main__":
    sys.exit(main())
