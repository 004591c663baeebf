"""Printing from the real program: WebKit prints nothing from a page under
WebDriver, so quenby-automation runs alone with --print-to-pdf, its page driven
by a script file given to --run-script (page_script puts the helpers of
desktop_print_kit.js before it). The PDF is done once its size holds still.
"""
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time

from webdriver_test import die_with_parent, program_env, start_display, stop_children, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


def page_script(path, lang, **consts):
    """The page script at `path` with the helpers of desktop_print_kit.js, `const LANG` and any
    other named text constants before it."""
    parts = [f'const LANG = "{lang}";\n'] + [f"const {k} = {json.dumps(v)};\n" for k, v in consts.items()]
    for p in (os.path.join(HERE, "desktop_print_kit.js"), path):
        with open(p, encoding="utf-8") as f:
            parts.append(f.read())
    return "\n".join(parts)


def print_with_script(program, home, script, pdf, timeout=120):
    """Runs the program on the seeded folder `home` with `script` (text) in its main window and
    waits for the PDF it prints to `pdf`. Answers whether the file came complete, and what the
    program wrote on its stdout and stderr."""
    children = []
    scratch = tempfile.mkdtemp(prefix="quenby-print-")
    path = os.path.join(scratch, "page.js")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    log = os.path.join(scratch, "program.log")
    env = program_env(os.path.join(home, "data"), os.path.join(home, "state"), scratch)
    try:
        start_display(env, children, size="1400x900")
        with open(log, "wb") as out:
            children.append(subprocess.Popen(
                [program, f"--print-to-pdf={pdf}", f"--run-script={path}"],
                env=env, preexec_fn=die_with_parent, stdout=out, stderr=subprocess.STDOUT))

        # Complete once it ends with the PDF's end marker and stops growing: on a
        # loaded machine the printer can pause longer than a second mid-file.
        def settled():
            if not os.path.exists(pdf) or os.path.getsize(pdf) == 0:
                return False
            size = os.path.getsize(pdf)
            time.sleep(1)
            if os.path.getsize(pdf) != size:
                return False
            with open(pdf, "rb") as f:
                f.seek(max(0, size - 64))
                return b"%%EOF" in f.read()
        done = wait_until(settled, timeout=timeout, step=0.5)
    finally:
        stop_children(children)
        with open(log, encoding="utf-8", errors="replace") as f:
            said = f.read()
        shutil.rmtree(scratch, ignore_errors=True)
    return done, said


def keep_pages(pdf, opts, name, checks, said, single=False):
    """Turns the PDF into <screenshots>/<name>.png (`single`) or <name>-<page>.png to look at. When a
    check failed, the pages are also kept as <name>-failed-attempt<N>, and the PDF beside the
    others in build/print, where a run again of the case does not overwrite them (a first attempt
    clears those of an earlier run); and the program's own output is printed, for the failure to
    carry it."""
    kept = os.path.join(os.path.dirname(os.path.abspath(opts.screenshots)), "print")
    failed = f"{name}-failed-attempt"
    if opts.attempt == 1:
        for folder in (opts.screenshots, kept):
            for old in glob.glob(os.path.join(folder, glob.escape(failed) + "*")):
                os.remove(old)
    names = [name] + ([failed + str(opts.attempt)] if checks.failed else [])
    if os.path.exists(pdf):
        for n in names:
            subprocess.run(["pdftoppm", "-png", "-r", "110"] + (["-singlefile"] if single else [])
                           + [pdf, os.path.join(opts.screenshots, n)], check=False)
        if checks.failed:
            os.makedirs(kept, exist_ok=True)
            shutil.copyfile(pdf, os.path.join(kept, names[-1] + ".pdf"))
    if checks.failed:
        print("the program's own output (stdout and stderr):")
        print("\n".join("    " + line for line in said.splitlines()) or "    (nothing)", flush=True)


def pdf_text(pdf):
    return subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout


def pdf_fonts(pdf):
    return subprocess.run(["pdffonts", pdf], capture_output=True, text=True).stdout


def embeds_khmer(fonts):
    """pdffonts lists an embedded Noto Sans Khmer."""
    return any("NotoSansKhmer" in line and " yes " in line for line in fonts.splitlines())
