#!/usr/bin/env python3
"""The receipt printed by the real program on a seeded data folder: the PDF must
hold the receipt and nothing of the application around it, and embed the
Khmer face for the pharmacy's Khmer name and the thank-you.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "test"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "shell"))
from desktop_print import embeds_khmer, page_script, pdf_fonts, pdf_text, print_with_script  # noqa: E402
from webdriver_test import Checks, TimedOut  # noqa: E402

# Texts of the application page that a receipt never holds.
PAGE_TEXTS = {"en": ["Register", "Charge", "Print label"], "km": ["Print label"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--home", required=True, help="holds the seeded data/ and state/ folders")
    ap.add_argument("--screenshots", required=True)
    ap.add_argument("--lang", choices=["en", "km"], default="en")
    ap.add_argument("--timeout", type=int, default=240)
    opts = ap.parse_args()

    def on_alarm(*_):
        raise TimedOut(f"the test ran longer than {opts.timeout} s")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_alarm)
    signal.alarm(opts.timeout)

    checks = Checks()
    script = page_script(os.path.join(HERE, "receipt_print_page.js"), opts.lang)
    with tempfile.TemporaryDirectory(prefix="quenby-receipt-") as scratch:
        pdf = os.path.join(scratch, "receipt.pdf")
        checks.check("the receipt prints to the PDF file", print_with_script(opts.program, opts.home, script, pdf))
        if not os.path.exists(pdf):
            return 1
        text = pdf_text(pdf)
        flat = " ".join(text.split())
        checks.check("the PDF holds the receipt's line", "Ibuprofen 400 mg" in flat, text)
        # pdftotext breaks Khmer clusters apart with spaces.
        checks.check("the PDF holds the receipt's Khmer thank-you", "សូមអរគុណ" in "".join(text.split()), text)
        checks.check("the PDF holds the receipt's number", any(w.startswith("#") for w in flat.split()), text)
        strays = [t for t in PAGE_TEXTS[opts.lang] if t in flat]
        checks.check("nothing of the application page is printed", not strays, strays)
        pages = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        checks.check("the receipt takes one page", re.search(r"^Pages:\s+1$", pages, re.M), pages)
        fonts = pdf_fonts(pdf)
        checks.check("the PDF embeds Noto Sans Khmer", embeds_khmer(fonts), fonts)
        checks.check("the receipt prints in its own monospace face", "IBMPlexMono" in fonts, fonts)
        subprocess.run(["pdftoppm", "-png", "-r", "110", "-singlefile", pdf,
                        os.path.join(opts.screenshots, f"receipt-desktop-print-{opts.lang}")], check=False)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
