#!/usr/bin/env python3
"""The label sheet printed by the real program on a seeded data folder: three
labels of Paracetamol's new in-store code, which zbarimg reads column by
column; in Khmer the PDF embeds the Khmer face.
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

CODE = "2000000000015"
COLUMNS = 4  # the printed sheet's grid


def decode_by_column(pdf, scratch, dpi=300):
    """zbar reports a code once per picture, so each column of the sheet is read apart."""
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
    w, h = (int(float(v) / 72 * dpi + 0.999) for v in re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info).groups())
    strip = -(-w // COLUMNS)
    found = []
    for page in range(1, pages + 1):
        for c in range(COLUMNS):
            out = os.path.join(scratch, f"p{page}c{c}")
            subprocess.run(["pdftoppm", "-png", "-r", str(dpi), "-f", str(page), "-l", str(page), "-singlefile",
                            "-x", str(c * strip), "-y", "0", "-W", str(strip), "-H", str(h), pdf, out], check=True)
            read = subprocess.run(["zbarimg", "--quiet", out + ".png"], capture_output=True, text=True).stdout
            found += [line for line in read.splitlines() if line.strip()]
    return found


def check_pdf(pdf, opts, checks, scratch):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    checks.check("the PDF carries the sheet's title", re.search(r"^Title:\s+Labels-\d{4}-\d\d-\d\d$", info, re.M), info)
    codes = decode_by_column(pdf, scratch)
    checks.check("zbarimg reads the new code on three labels", codes == [f"EAN-13:{CODE}"] * 3, codes)
    text = pdf_text(pdf)
    checks.check("the labels name the product, and nothing of the page prints",
                 text.count("Paracetamol 500 mg") == 3 and "Label queue" not in text, text)
    if opts.lang == "km":
        fonts = pdf_fonts(pdf)
        checks.check("the Khmer sheet embeds Noto Sans Khmer", embeds_khmer(fonts), fonts)


def main():
    opts = driver_options(240, choices={"--lang": ["en", "km"]})

    checks = Checks()
    script = page_script(os.path.join(HERE, "barcodes_print_page.js"), opts.lang)
    with tempfile.TemporaryDirectory(prefix="quenby-labels-") as scratch:
        pdf = os.path.join(scratch, "labels.pdf")
        printed, said = print_with_script(opts.program, opts.home, script, pdf)
        checks.check("the label sheet prints to the PDF file", printed)
        if os.path.exists(pdf):
            check_pdf(pdf, opts, checks, scratch)
        keep_pages(pdf, opts, f"labels-{opts.lang}-webkit", checks, said)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
