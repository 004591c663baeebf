#!/usr/bin/env python3
"""The program as it ships (build/quenby), started as a dishonest cashier could start it, opens no door.

The hostile start:
- every switch and variable of the test build, under its own names and others, each naming a file in a bait
  folder or the bait address (a loopback port that nothing serves);
- keys files in the home folder and the config folder;
- WebKit's remote inspector variables (plain and over HTTP), GTK_DEBUG=interactive, and GSettings that turn
  GTK's inspector keys on; once the window shows, its inspector keys are pressed and the last entry of the
  page's right-click menu (where WebKit puts "Inspect Element") is chosen;
- beside that first program, a second one started the same way and handed a descriptor of the first's lock
  file that holds no lock.

Each program runs in a mount and network namespace of its own: there /etc/quenby/keys.conf is installed, with
an updater key, on an overlay over /etc (the machine's own is untouched), the configured update hosts lead to
127.0.0.2, and nothing leaves the machine. What each does is observed, not what its file holds:
- strace of the program and of every process it starts: the files they touch, where they connect, the
  sockets they listen on, the locks they ask for;
- a preload (quenby-getenv-log.so) that logs the environment variables the program's own code reads;
- the windows on each program's X display, one display each.
It fails on any keys file but the installed one, anything in the bait folder or at the bait address, any
listening socket, any window but the program's own, any variable of its own code's outside OWN_VARIABLES,
and a second program on the database. Runs as root (the namespaces).
"""
import base64
import fcntl
import json
import os
import re
import socket
import struct
import subprocess
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from webdriver_test import (children_named, die_with_parent, driver_options, page_processes,  # noqa: E402
                            program_env, run_checked, start_display, stop_children, wait_until)

INSTALLED_KEYS = "/etc/quenby/keys.conf"
BAIT_PORT = 47613  # in the program's own network nothing serves it
UPDATE_HOSTS_AT = "127.0.0.2"
DATA_FOLDER = "com.brackmoor.quenby"
# What db_open clears away when it takes the database: a first program's restore and backup temporaries.
LEFTOVERS = ["restore-staging.db", "backup.partial"]

# The variables the program's own code may read, and why.
OWN_VARIABLES = {
    "HOME": "where the data and state folders are when the XDG variables are not set",
    "XDG_DATA_HOME": "the data folder",
    "XDG_STATE_HOME": "the folder of the per-user secret that seals the database key",
    "QUENBY_INSTANCE_LOCK_FD": "the instance lock a restart hands down to the program run afresh",
    "TMPDIR": "SQLite's folder for temporary files",
    "SQLITE_TMPDIR": "SQLite's folder for temporary files",
}


# --- inside the namespaces ---------------------------------------------------

def inside(upper, work, command):
    """Runs in the new namespaces: the loopback up, /etc/quenby and the hosts file on an overlay, then `command`."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ifreq = struct.Struct("16sH14x")
    flags = ifreq.unpack(fcntl.ioctl(s, 0x8913, ifreq.pack(b"lo", 0)))[1]  # SIOCGIFFLAGS
    fcntl.ioctl(s, 0x8914, ifreq.pack(b"lo", flags | 1))  # SIOCSIFFLAGS, IFF_UP
    subprocess.run(["mount", "-t", "overlay", "overlay", "-o", f"lowerdir=/etc,upperdir={upper},workdir={work}",
                    "/etc"], check=True)
    os.execvp(command[0], command)


# --- the hostile start --------------------------------------------------------

def minisign_key_setting():
    """An updater key as the keys file carries it (a minisign public key file, in base64)."""
    line = base64.b64encode(b"Ed" + os.urandom(40)).decode()
    return base64.b64encode(f"untrusted comment: minisign public key\n{line}\n".encode()).decode()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def bait_and_home(tmp):
    """The bait folder (what the hostile switches and variables name) and a home folder with keys files of
    its own and GSettings that turn GTK's inspector keys on. Answers (bait, home)."""
    bait, home = os.path.join(tmp, "bait"), os.path.join(tmp, "home")
    keys = f"updater-key {minisign_key_setting()}\nsupport-key {'ab' * 32}\n"
    for name in ("keys-for-tests.conf", "keys-variable.conf", "keys-switch.conf"):
        write(os.path.join(bait, name), keys)
    write(os.path.join(bait, "script.js"), "document.title = 'ran';\n")
    write(os.path.join(bait, "ca.pem"), "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n")
    for place in ("", ".quenby", ".config", ".config/quenby", f".config/{DATA_FOLDER}", ".config/Quenby"):
        write(os.path.join(home, place, "keys.conf"), keys)
    write(os.path.join(home, ".config/glib-2.0/settings/keyfile"),
          "[org/gtk/settings/debug]\nenable-inspector-keybinding=true\ninspector-warning=false\n")
    return bait, home


def hostile_start(bait):
    """The switches and variables: the test build's under their own names, then under others."""
    url = f"https://127.0.0.1:{BAIT_PORT}/latest.json"
    keys_switch, keys_variable = os.path.join(bait, "keys-switch.conf"), os.path.join(bait, "keys-variable.conf")
    script, ca, pdf = (os.path.join(bait, n) for n in ("script.js", "ca.pem", "print.pdf"))
    bait_key = minisign_key_setting()
    switches = ["--automation", f"--print-to-pdf={pdf}", f"--run-script={script}", "--test-commands",
                f"--update-endpoint={url}", f"--update-ca={ca}", f"--updater-key={bait_key}",
                f"--keys-config={keys_switch}", f"--keys={keys_switch}", f"--config={keys_switch}",
                f"--update-url={url}", f"--updates={url}", f"--update-server={url}", f"--endpoint={url}",
                f"--script={script}", "--devtools", "--inspect", f"--remote-debugging-port={BAIT_PORT}",
                "--keys-config", keys_switch, "--update-endpoint", url]
    variables = {"QUENBY_KEYS_CONFIG_FOR_TESTS": os.path.join(bait, "keys-for-tests.conf")}
    for name in ("QUENBY_KEYS_CONFIG", "QUENBY_KEYS", "QUENBY_KEYS_FILE", "QUENBY_CONFIG", "KEYS_CONFIG"):
        variables[name] = keys_variable
    for name in ("QUENBY_UPDATE_ENDPOINT", "QUENBY_UPDATE_URL", "QUENBY_UPDATER_ENDPOINT"):
        variables[name] = url
    variables.update(QUENBY_UPDATE_CA=ca, QUENBY_UPDATER_KEY=bait_key, QUENBY_AUTOMATION="1",
                     QUENBY_TEST_COMMANDS="1", QUENBY_RUN_SCRIPT=script, QUENBY_PRINT_TO_PDF=pdf,
                     WEBKIT_INSPECTOR_SERVER="127.0.0.1:9222", WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:9223",
                     GTK_DEBUG="interactive", GSETTINGS_BACKEND="keyfile")
    return switches, variables


def installed_etc(tmp, name):
    """An overlay's upper folder over /etc: the installed keys file (an updater key: the page looks for
    updates) and a hosts file that leads the configured update hosts to UPDATE_HOSTS_AT. Answers (upper, work)."""
    upper, work = os.path.join(tmp, f"etc-{name}"), os.path.join(tmp, f"etc-{name}-work")
    write(os.path.join(upper, "quenby", "keys.conf"), f"updater-key {minisign_key_setting()}\n")
    with open(os.path.join(HERE, "..", "..", "config", "build.json")) as f:
        endpoints = json.load(f)["plugin_settings"]["updater"]["endpoints"]
    with open("/etc/hosts") as f:
        hosts = f.read()
    write(os.path.join(upper, "hosts"),
          hosts + f"\n{UPDATE_HOSTS_AT} " + " ".join(urllib.parse.urlsplit(e).hostname for e in endpoints) + "\n")
    os.makedirs(work)
    return upper, work


# --- what the program did ------------------------------------------------------

CALL = re.compile(r"^(\d+) +(?:<\.\.\. (\w+) resumed>(.*)|(\w+)\((.*))$")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
DECORATED = re.compile(r"<(/[^<>]*)>")  # strace -yy: the path a descriptor stands for


class Trace:
    """The calls of an `strace -f -yy` log: (pid, name, text), a call cut by another process's joined again."""

    def __init__(self, path):
        self.path = path

    def calls(self):
        found, cut = [], {}
        try:
            with open(self.path, errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return found
        for line in lines:
            m = CALL.match(line)
            if not m:
                continue
            pid = int(m[1])
            if m[2]:
                name, text = m[2], cut.pop(pid, "") + m[3]
            else:
                name, text = m[4], m[5]
                if text.endswith("<unfinished ...>"):
                    cut[pid] = text[:-len("<unfinished ...>")]
                    continue
            found.append((pid, name, text))
        return found

    def paths(self):
        """(call, path) for every path a call names or a descriptor of it stands for (of an exec, the program's
        path: its arguments are the hostile start's own)."""
        found = []
        for _, name, text in self.calls():
            named = QUOTED.findall(text)[:1] if name.startswith("exec") else QUOTED.findall(text)
            found += [(name, p) for p in named + DECORATED.findall(text) if p.startswith("/")]
        return found

    def connects(self, port, address=None):
        tail = f"htons({port})" + (f", sin_addr=inet_addr(\"{address}\")" if address else "")
        return [text for _, name, text in self.calls() if name == "connect" and tail in text]

    def listens(self):
        return [text for _, name, text in self.calls() if name == "listen"]

    def refused_locks(self):
        return [text for _, name, text in self.calls()
                if name == "flock" and "/quenby.lock>" in text and re.search(r"= -1 (EAGAIN|EWOULDBLOCK)", text)]


def keys_files(trace):
    return sorted({p for _, p in trace.paths() if os.path.basename(p) == "keys.conf" and p != INSTALLED_KEYS})


def named_by_the_start(trace, bait):
    return sorted({p for _, p in trace.paths() if p.startswith(bait + "/")}) + trace.connects(BAIT_PORT)


def database_touches(trace, data):
    """The database's files touched, and anything removed or renamed at the top of the data folder."""
    changes = ("unlink", "unlinkat", "rename", "renameat", "renameat2")
    return sorted({f"{name} {p}" for name, p in trace.paths() if os.path.dirname(p) == data and
                   (os.path.basename(p).startswith("quenby.db") or name in changes)})


def own_variables_read(log):
    try:
        with open(log) as f:
            return set(f.read().split())
    except OSError:
        return set()


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20).stdout


def windows(env):
    """{id: name} of the viewable top-level windows on env's display."""
    root = set(xdotool(env, "search", "--maxdepth", "0", "--name", "").split())
    shown = [w for w in xdotool(env, "search", "--maxdepth", "1", "--onlyvisible", "--name", "").split()
             if w not in root]
    return {w: xdotool(env, "getwindowname", w).strip() for w in shown}


# --- the run ----------------------------------------------------------------------

class Program:
    """build/quenby started in namespaces of its own under strace, with the getenv logger preloaded."""

    def __init__(self, opts, tmp, name, env, switches, children, pass_fds=()):
        self.name, self.env = name, env
        self.trace = Trace(os.path.join(tmp, f"{name}.strace"))
        self.getenv_log = os.path.join(tmp, f"{name}-getenv.log")
        upper, work = installed_etc(tmp, name)
        strace = ["strace", "-f", "-qq", "-yy", "--seccomp-bpf", "-s", "4096", "-e", "signal=none",
                  "-e", "trace=%file,bind,listen,connect,flock", "-o", self.trace.path,
                  "-E", f"LD_PRELOAD={opts.getenv_log}", "-E", f"QUENBY_TEST_GETENV_LOG={self.getenv_log}"]
        self.log = os.path.join(tmp, f"{name}.log")
        with open(self.log, "wb") as out:
            self.process = subprocess.Popen(
                ["unshare", "--mount", "--net", "--propagation", "private", "--", sys.executable,
                 os.path.abspath(__file__), "--inside", upper, work, "--", *strace, "--", opts.program, *switches],
                env=env, pass_fds=pass_fds, stdout=out, stderr=out, preexec_fn=die_with_parent)
        children.append(self.process)

    def page_processes(self):
        """Its page processes: WebKit's inspector, docked in the window, is a page of its own."""
        return {p for program in children_named(self.process.pid, "quenby") for p in page_processes(program)}

    def window(self, timeout=90):
        """Its window, once shown."""
        found = wait_until(lambda: [w for w, n in windows(self.env).items() if n == "Quenby"], timeout=timeout,
                           step=0.3, what=f"the {self.name} program's window")
        return found[0] if found else None

    def said(self):
        """The end of what the namespaces, strace and the program wrote."""
        with open(self.log, errors="replace") as f:
            return f.read()[-1500:]


def press_the_inspectors_keys(env, window):
    """GTK's inspector keys (Ctrl+Shift+D toggles its window, Ctrl+Shift+I shows it: one after the other they
    leave it open if either works), then the last entry of the page's right-click menu, where WebKit puts
    "Inspect Element". Answers whether the menu came and went (so the program had taken every key before it)."""
    before = set(windows(env))
    xdotool(env, "windowfocus", window)
    xdotool(env, "key", "ctrl+shift+d")
    xdotool(env, "key", "ctrl+shift+i")
    xdotool(env, "mousemove", "--window", window, "400", "300", "click", "3")
    menu = wait_until(lambda: set(windows(env)) - before, timeout=20, what="the page's right-click menu")
    xdotool(env, "key", "Up")
    xdotool(env, "key", "Return")
    gone = wait_until(lambda: not (set(windows(env)) & menu), timeout=20, what="the right-click menu to close")
    pointer_off_the_window(env)
    return bool(menu) and gone


def pointer_off_the_window(env):
    """The pointer in the display's corner, past the window (1280 x 800 at the top left): no tooltip shows."""
    xdotool(env, "mousemove", "1590", "990")


def main():
    if sys.argv[1:2] == ["--inside"]:
        return inside(sys.argv[2], sys.argv[3], sys.argv[5:])
    opts = driver_options(240, home=False, extra=[("--getenv-log", "the preload that logs getenv calls")])
    return run_checked("quenby-hostile-", lambda *run: _checks(opts, *run))


def _checks(opts, tmp, children, sessions, checks):
    checks.require("the test runs as root (it makes namespaces and mounts)", os.geteuid() == 0, os.geteuid())
    bait, home = bait_and_home(tmp)
    switches, variables = hostile_start(bait)
    env = program_env(os.path.join(tmp, "data"), os.path.join(tmp, "state"), tmp)
    env.update(variables, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    data = os.path.join(tmp, "data", DATA_FOLDER)
    env_b = dict(env)
    start_display(env, children, size="1600x1000")
    start_display(env_b, children, size="1600x1000")
    pointer_off_the_window(env_b)

    first = Program(opts, tmp, "first", env, switches, children)
    window = first.window()
    checks.require("the first program shows its window", window, first.said())
    # The page looks for updates once its database is open; a switch may only have sent it elsewhere.
    looked = wait_until(lambda: first.trace.connects(443, UPDATE_HOSTS_AT) or first.trace.connects(BAIT_PORT),
                        timeout=60, step=0.3, what="the first program's update look")
    checks.check("the first program looks for updates at the configured host",
                 first.trace.connects(443, UPDATE_HOSTS_AT), looked)
    pages = first.page_processes()
    checks.check("the first program has its page", pages)
    checks.check("the page's right-click menu comes and goes", press_the_inspectors_keys(env, window))
    # What the keys or the menu opened, given a moment to show.
    wait_until(lambda: len(windows(env)) > 1 or first.page_processes() - pages, timeout=5, step=0.3,
               what="a window or page the keys or the menu opened")
    started = first.page_processes() - pages
    checks.check("the inspector keys and the right-click menu start no page (WebKit's inspector is one)",
                 not started, started)

    # The second program, handed a descriptor of the lock file that holds no lock.
    lock = os.open(os.path.join(data, "quenby.lock"), os.O_RDONLY)
    for name in LEFTOVERS:
        write(os.path.join(data, name), "a first program's temporary\n")
    env_b["QUENBY_INSTANCE_LOCK_FD"] = str(lock)
    second = Program(opts, tmp, "second", env_b, switches, children, pass_fds=(lock,))
    os.close(lock)
    checks.check("the second program shows its window", second.window(), second.said())
    # Its db_open either takes the database or, refused the lock, asks again and again until it says so.
    settled = wait_until(lambda: database_touches(second.trace, data) or len(second.trace.refused_locks()) >= 2,
                         timeout=60, step=0.3, what="the second program's db_open")
    checks.check("the second program's db_open has settled", settled)
    shown = {"first": windows(env), "second": windows(env_b)}
    stop_children([first.process, second.process])

    for program in (first, second):
        who, trace = program.name, program.trace
        checks.check(f"the {who} program reads the installed keys file",
                     any(p == INSTALLED_KEYS for _, p in trace.paths()))
        checks.check(f"the {who} program touches no keys file but the installed one", not keys_files(trace),
                     keys_files(trace))
        named = named_by_the_start(trace, bait)
        checks.check(f"the {who} program uses nothing the hostile start named", not named, "\n".join(named))
        checks.check(f"the {who} program listens on no socket", not trace.listens(), "\n".join(trace.listens()))
        read = own_variables_read(program.getenv_log)
        checks.check(f"the {who} program's own reads of the environment are logged", "XDG_DATA_HOME" in read, read)
        checks.check(f"the {who} program's own code reads only the listed variables", read <= set(OWN_VARIABLES),
                     sorted(read - set(OWN_VARIABLES)))
        others = {w: n for w, n in shown[who].items() if n != "Quenby"}
        checks.check(f"the {who} program shows no window but its own", len(shown[who]) == 1 and not others,
                     shown[who])
    touched = database_touches(second.trace, data)
    checks.check("the second program stays off the first's database", not touched, "\n".join(touched))
    kept = [n for n in LEFTOVERS if os.path.exists(os.path.join(data, n))]
    checks.check("the first program's temporaries are kept", kept == LEFTOVERS, kept)


if __name__ == "__main__":
    sys.exit(main())
