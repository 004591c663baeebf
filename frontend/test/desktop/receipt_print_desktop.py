#!/usr/bin/env python3
"""The receipt, or a dispensing label, printed by the real program on a seeded
data folder: the PDF must hold that document alone, under its title, in its
own faces, with the Khmer face embedded wherever Khmer prints.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "shell"))
from desktop_print import embeds_khmer, keep_pages, page_script, pdf_fonts, pdf_text, print_with_script  # noqa: E402
from webdriver_test import Checks, driver_options  # noqa: E402

# Texts of the application page that a receipt never holds.
PAGE_TEXTS = {"en": ["Register", "Charge", "Print label"], "km": ["Print label"]}


def check_pdf(pdf, opts, checks):
    text = pdf_text(pdf)
    flat = " ".join(text.split())
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    title = r"Receipt-\d{5}" if opts.what == "receipt" else r"Label-\d{5}"
    checks.check("the PDF carries the print's title", re.search(rf"^Title:\s+{title}$", info, re.M), info)
    checks.check("it takes one page", re.search(r"^Pages:\s+1$", info, re.M), info)
    checks.check("it names the product sold and its batch", "Ibuprofen 400 mg" in flat and "IBU2640" in flat, text)
    strays = [t for t in PAGE_TEXTS[opts.lang] if t in flat]
    checks.check("nothing of the application page is printed", not strays, strays)
    fonts = pdf_fonts(pdf)
    checks.check("the batch prints in its monospace face", "IBMPlexMono" in fonts, fonts)
    if opts.what == "receipt":
        # pdftotext breaks Khmer clusters apart with spaces.
        checks.check("the receipt holds its Khmer thank-you", "សូមអរគុណ" in "".join(text.split()), text)
        checks.check("the PDF embeds Noto Sans Khmer", embeds_khmer(fonts), fonts)
    else:
        checks.check("the label is not the receipt", "Total" not in flat and "Thank you" not in flat, text)
        if opts.lang == "km":
            checks.check("the Khmer label embeds Noto Sans Khmer", embeds_khmer(fonts), fonts)


def main():
    opts = driver_options(240, choices={"--lang": ["en", "km"], "--what": ["receipt", "label"]})

    checks = Checks()
    script = page_script(os.path.join(HERE, "receipt_print_page.js"), opts.lang, WHAT=opts.what)
    with tempfile.TemporaryDirectory(prefix="quenby-receipt-") as scratch:
        pdf = os.path.join(scratch, f"{opts.what}.pdf")
        printed, said = print_with_script(opts.program, opts.home, script, pdf)
        checks.check(f"the {opts.what} prints to the PDF file", printed)
        if os.path.exists(pdf):
            check_pdf(pdf, opts, checks)
        keep_pages(pdf, opts, f"{opts.what}-desktop-print-{opts.lang}", checks, said, single=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
