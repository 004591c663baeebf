"""What the window benchmarks share: the bench's shops, generated once and cached, each measured on a copy
of its own so the cache stays as generated, and the table written out."""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "shell"))
from webdriver_test import arm_time_limit  # noqa: E402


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


@contextlib.contextmanager
def reported_on_copy(bench, home, timeout, results):
    """For a benchmark of many starts on one shop: yields (copy of `home`, a cache folder the starts share,
    say), `say` printing a line and keeping it for build-bench/`results`, written when the block ends whole;
    the time limit `timeout` armed. Stops at once, saying so, when `home` holds no shop."""
    if not os.path.isdir(os.path.join(home, "data")):
        sys.exit(f"{bench}: no data home at {home}; `bash bench/run.sh --data-only` generates build-bench/data/1y")
    arm_time_limit(timeout)
    scratch = tempfile.mkdtemp(prefix=f"quenby-{bench}-")
    said = []

    def say(text):
        print(text, flush=True)
        said.append(text)

    try:
        copy = os.path.join(scratch, "home")
        shutil.copytree(home, copy)
        yield copy, os.path.join(scratch, "cache"), say
        os.makedirs(os.path.join(ROOT, "build-bench"), exist_ok=True)
        with open(os.path.join(ROOT, "build-bench", results), "w") as f:
            f.write("\n".join(said) + "\n")
    finally:
        signal.alarm(0)
        shutil.rmtree(scratch, ignore_errors=True)
