"""What the window benchmarks share: the bench's shops, generated once and cached, each measured on a copy
of its own so the cache stays as generated, and the table written out."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def shop_home(bench, options):
    """The data home of the shop `bench/run.sh <options> --data-only` makes, generated the first time."""
    run = subprocess.run(["bash", os.path.join(ROOT, "bench", "run.sh"), *options, "--data-only"],
                         cwd=ROOT, stdout=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit(f"{bench}: the shop of {' '.join(options) or 'one year'} could not be generated")
    return run.stdout.strip().splitlines()[-1]


def on_copies(homes, prefix, measure):
    """measure(size, home) on a fresh copy of each size's home in turn; their figures by size."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    try:
        figures = {}
        for size, home in homes.items():
            copy = os.path.join(scratch, str(size))
            shutil.copytree(home, copy)
            figures[size] = measure(size, copy)
            shutil.rmtree(copy, ignore_errors=True)
        return figures
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def write_markdown(path, text):
    """The table also in a file, where one is asked for."""
    if path:
        with open(path, "w") as f:
            f.write(text + "\n")
