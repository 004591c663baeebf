#!/usr/bin/env python3
"""The settings page in the program's window: "Back up now" twice in one
minute, the update look against a loopback HTTPS server (an offer, and one
signed for another version), an install that this platform refuses, and the
test-builds switch.

The program is quenby-automation, pointed by its test-only switches at the
update server (tests/shell/update_server.py), its CA and a key made here.
Xvfb, WebKitWebDriver on a loopback port, fresh XDG folders; everything
started is ended on the way out.
"""
import base64
import hashlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_webdriver_test import App, end_all, start_display, start_driver  # noqa: E402
from webdriver_test import (Checks, Session, bridge_ready, die_with_parent, driver_options,  # noqa: E402
                            set_aside_greetings, wait_until)

PIN = "482915"
HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = b"not really an installer"


class MinisignKey:
    """A minisign Ed25519 key, signing prehashed ("ED") as our releases are."""

    def __init__(self):
        self.sk = Ed25519PrivateKey.generate()
        self.id = bytes([7] * 8)

    def setting(self):
        pk = self.sk.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        line = base64.b64encode(b"Ed" + self.id + pk).decode()
        return base64.b64encode(f"untrusted comment: minisign public key\n{line}\n".encode()).decode()

    def sign(self, data, file_name):
        sig = self.sk.sign(hashlib.blake2b(data, digest_size=64).digest())
        trusted = f"timestamp:{int(time.time())}\tfile:{file_name}"
        glob = self.sk.sign(sig + trusted.encode())
        return ("untrusted comment: signature from minisign secret key\n"
                + base64.b64encode(b"ED" + self.id + sig).decode() + "\n"
                + f"trusted comment: {trusted}\n" + base64.b64encode(glob).decode() + "\n")


class SettingsApp(App):
    def __init__(self, base, program, marker, extra):
        self.marker = marker
        self.s = Session(base, program, ["--automation", f"--print-to-pdf={marker}", *extra])
        bridge_ready(self.s)

    def text(self, sel):
        return self.js(f"[...document.querySelectorAll({json.dumps(sel)})].map(e => e.textContent).join('\\n')") or ""

    def reopen_settings(self):
        """Leaves the page and comes back: the cards read afresh."""
        self.click("nav.nav button", "Dashboard")
        self.wait("!document.querySelector('.settings')")
        self.click("nav.nav button", "Settings")
        return self.wait("!!document.querySelector('.settings .audit-row')")

    def shot(self, folder, name, sel):
        self.js(f"(document.querySelector({json.dumps(sel)}).scrollIntoView({{block: 'center'}}), true)")
        time.sleep(0.7)  # the view paints a moment after the page changes
        self.s.screenshot(os.path.join(folder, name))

    def toast_with(self, text):
        return self.wait(f"[...document.querySelectorAll('.toast')].some(t => t.textContent.includes({json.dumps(text)}))")


def serve_updates(folder):
    server = subprocess.Popen([sys.executable, os.path.join(HERE, "update_server.py"), folder],
                              stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        raise RuntimeError("the update server did not start")
    return server, int(line[1])


def offer(folder, port, key, version, signed_for):
    """Serves a release of `version` whose package is signed under the name of `signed_for`."""
    with open(os.path.join(folder, "package.exe"), "wb") as f:
        f.write(PACKAGE)
    release = {"version": version, "notes": "", "url": f"https://127.0.0.1:{port}/package.exe",
               "signature": key.sign(PACKAGE, f"Quenby_{signed_for}_x64-setup.exe")}
    with open(os.path.join(folder, "release.json"), "w") as f:
        json.dump(release, f)
    with open(os.path.join(folder, "routes.json"), "w") as f:
        json.dump({"/latest.json": {"file": "release.json"}, "/package.exe": {"file": "package.exe"}}, f)


def requests_of(folder):
    try:
        with open(os.path.join(folder, "requests.jsonl")) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def main():
    opts = driver_options(220, home=False)

    tmp = tempfile.mkdtemp(prefix="quenby-settings-webdriver-")
    children, apps = [], []
    checks = Checks()
    os.makedirs(opts.screenshots, exist_ok=True)
    try:
        env = start_display(tmp, children, window_manager=False)

        updates = os.path.join(tmp, "updates")
        os.makedirs(updates)
        server, port = serve_updates(updates)
        children.append(server)
        key = MinisignKey()
        offer(updates, port, key, "2.2.0", "2.2.0")

        base = start_driver(env, children)
        a = SettingsApp(base, opts.program, os.path.join(tmp, "run.pdf"),
                        [f"--update-endpoint=https://127.0.0.1:{port}/latest.json",
                         f"--update-ca={os.path.join(updates, 'ca.pem')}", f"--updater-key={key.setting()}"])
        apps.append(a)

        # First run to the owner's frame; the drawer prompt skipped.
        a.wait("!!document.querySelector('.terms-screen')", 40)
        a.js("(document.querySelector('.terms-agree input').click(), true)")
        a.click(".terms-go")
        a.wait("!!document.querySelector('.pre-screen input')")
        for i, value in ((0, "Corner Pharmacy"), (2, "Sophea"), (3, PIN), (4, PIN)):
            a.js(f"window.__t.fill('.pre-screen input', {i}, {json.dumps(value)})")
        a.js("([...document.querySelectorAll('.pre-screen .btn-pri')].pop().click(), true)")
        a.wait("window.__t.q('.modal h2', 'Open drawer') !== null")
        a.click(".modal .btn", "Skip")
        a.wait("window.__t.q('.modal h2', 'Open drawer') === null")
        # The recovery key's first question, if it comes, waits for later.
        set_aside_greetings(a, a.escape)

        # The start's own backup, made behind the start: out of the way once it is there.
        backups = os.path.join(env["XDG_DATA_HOME"], "com.brackmoor.quenby", "backups")
        wait_until(lambda: os.path.isdir(backups) and any(n.startswith("quenby-backup-") for n in os.listdir(backups)),
                   timeout=30, step=0.2)
        for name in os.listdir(backups) if os.path.isdir(backups) else []:
            os.remove(os.path.join(backups, name))
        a.click("nav.nav button", "Settings")
        checks.check("the settings page opens", a.wait("!!document.querySelector('.settings')"))

        # Back up now, twice in one minute.
        b = ".backups-card"
        # Both presses within one minute.
        wait_until(lambda: time.localtime().tm_sec < 45, timeout=20, step=0.5)
        a.click(f"{b} .btn-pri")
        checks.check("Back up now says it is done", a.toast_with("Backup created"),
                     a.js("[...document.querySelectorAll('.toast')].map(t => t.textContent)"))
        made = sorted(os.listdir(backups)) if os.path.isdir(backups) else []
        listed = a.wait(f"document.querySelector('{b} .set-line .mono')?.textContent === {json.dumps(made[-1] if made else '-')}")
        checks.check("the new backup is listed as the latest", len(made) == 1 and listed, (made, a.text(f"{b} .set-line")))
        a.click(f"{b} .btn-pri")
        # The minute's name is taken: the second one is stamped to the second, and is the latest.
        second = wait_until(lambda: sorted(os.listdir(backups)) if len(os.listdir(backups)) == 2 else None, timeout=15)
        newer = (second or ["", ""])[1]
        checks.check("a second backup in the same minute takes the name stamped to the second",
                     bool(second) and newer.startswith(made[0][:-3] if made else "-") and len(newer) == len(made[0]) + 2,
                     second)
        checks.check("and is listed as the latest",
                     a.wait(f"document.querySelector('{b} .set-line .mono')?.textContent === {json.dumps(newer)}"),
                     a.text(f"{b} .set-line"))

        # The update look finds the offer, signed for its version.
        about = ".about-card"
        a.click(f"{about} .btn-out", "Check for updates")
        found = a.wait(f"window.__t.q('{about} .btn-pri', 'Version 2.2.0 is ready') !== null", 30)
        checks.check("the look offers the signed version", found, a.text(about))
        checks.check("the offer downloads in the background",
                     a.wait(f"window.__t.q('{about} .btn-pri', 'Install now') !== null", 30), a.text(f"{about} .btn-pri"))
        checks.check("the stable look sends no channel header",
                     [r.get("channel") for r in requests_of(updates) if r["path"] == "/latest.json"] == [None],
                     requests_of(updates))
        a.shot(opts.screenshots, "desktop-settings-offer-en.png", about)

        # Installing: the backup first, then the install this platform refuses.
        a.click(f"{about} .btn-pri")
        failed = a.wait(f"!!document.querySelector('{about} .danger-note')", 40)
        line = a.text(f"{about} .danger-note")
        checks.check("the install ends with the install step's words and the manual hint",
                     failed and line.startswith("The backup worked, but the update could not be downloaded or installed.")
                     and "installing updates is not available on this platform" in line
                     and line.endswith("keeps your data."), line)
        checks.check("a before-update backup was made",
                     any(n.endswith("-before-update.db") for n in os.listdir(backups)), os.listdir(backups))
        a.shot(opts.screenshots, "desktop-settings-install-failed-en.png", about)
        audit = ".audit-card"
        a.reopen_settings()
        a.js(f"window.__t.fill('{audit} input[type=search]', 0, 'UPDATE_')")
        rows = a.text(f"{audit} .audit-row")
        checks.check("the audit log holds UPDATE_INSTALL and UPDATE_FAILED with the step's words",
                     "UPDATE_INSTALL" in rows and "2.1.5 \u2192 2.2.0, the download or install failed: installing updates" in rows,
                     rows)

        # Test builds on: the channel, its audit row, the offer dropped.
        a.js(f"(document.querySelector('{about} .about-tests input').click(), true)")
        a.wait("window.__t.q('.modal h2', 'Get test builds on this computer?') !== null")
        a.click(".modal .btn-pri", "Yes, send me test builds")
        checks.check("test builds on switches to beta",
                     a.wait(f"document.querySelector('{about} .about-tests input').checked === true"))
        a.reopen_settings()
        a.js(f"window.__t.fill('{audit} input[type=search]', 0, 'SET_UPDATE_CHANNEL')")
        checks.check("the switch is written down",
                     a.wait(f"window.__t.q('{audit} .audit-row', 'test builds') !== null"), a.text(f"{audit} .audit-row"))
        checks.check("switching drops the offer",
                     a.wait(f"window.__t.q('{about} .btn-out', 'Check for updates') !== null"))

        # A release whose installer is signed for another version is not offered.
        offer(updates, port, key, "2.2.1", "2.2.0")
        a.click(f"{about} .btn-out", "Check for updates")
        checks.check("an offer signed for another version shows the check failure",
                     a.wait(f"window.__t.q('{about} .bdg-warn', 'Could not check for updates') !== null", 30),
                     a.text(about))
        checks.check("the beta look sends the channel header",
                     [r.get("channel") for r in requests_of(updates) if r["path"] == "/latest.json"][-1] == "beta",
                     requests_of(updates))

        # Test builds off.
        a.js(f"(document.querySelector('{about} .about-tests input').click(), true)")
        checks.check("test builds off says so", a.toast_with("Normal updates only from now on."))
        checks.check("test builds off switches to stable",
                     a.wait(f"document.querySelector('{about} .about-tests input').checked === false"))
        a.shot(opts.screenshots, "desktop-settings-about-en.png", about)
    except Exception as e:  # a time-out or a broken step is a failure, not a crash without clean-up
        checks.broken(e)
    finally:
        signal.alarm(0)
        end_all(apps, children, tmp)
    return checks.exit_code()


if __name__ == "__main__":
    sys.exit(main())
