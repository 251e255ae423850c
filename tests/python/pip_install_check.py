"""Installs python/ with pip into a new virtual environment, offline, and
checks that the installed module converts as the build tree's does, and
that the build left the source tree as it found it.

Usage: pip_install_check.py PACKAGE_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import venv

import numpy as np

import velmodsp as built

PROBE = """
import sys, numpy as np, velmodsp
x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.int16).reshape(-1, 2)
sys.stdout.write(velmodsp.__version__ + "\\n")
sys.stdout.buffer.write(velmodsp.resample(x, 44100, 48000, quality=7).tobytes())
"""


def tree(package):
    """Every path under the package's folder (its tests' own build aside)."""
    return {os.path.relpath(os.path.join(d, n), package)
            for d, dirs, files in os.walk(package) for n in dirs + files}


def main():
    package, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    venv.create(work, system_site_packages=True, with_pip=False)
    python = os.path.join(work, "bin", "python")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    before = tree(package)
    # As a user runs it: the build goes to a temporary directory of its own.
    subprocess.run(
        [python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index",
         "--no-cache-dir", package],
        check=True, env=env, cwd=work)
    left = sorted(tree(package) - before)
    if left:
        sys.exit(f"pip install left {', '.join(left)} in {package}")
    x = (np.random.default_rng(7).standard_normal((3000, 2)) * 4000).astype(np.int16)
    out = subprocess.run([python, "-c", PROBE], input=x.tobytes(), stdout=subprocess.PIPE,
                         check=True, env=env, cwd=work).stdout
    version, _, words = out.partition(b"\n")
    expected = built.resample(x, 44100, 48000, quality=7)
    if version.decode() != built.__version__:
        sys.exit(f"installed version {version.decode()}, built {built.__version__}")
    if words != expected.tobytes():
        sys.exit("the installed module converts differently from the built one")
    print(f"installed velmodsp {version.decode()} converts as the built module")


if __name__ == "__main__":
    main()
