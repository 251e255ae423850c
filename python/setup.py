"""Builds velmodsp: one extension module with the library compiled in.

The module is built by the project's CMake build (python/CMakeLists.txt, the
target velmodsp_python), so that the library's sources get the compiler
flags src/CMakeLists.txt gives them, each file its own, and nothing here
repeats them.  Nothing is fetched: CMake, pybind11 and numpy come from the
system (pip install --no-build-isolation), and the build happens in a
temporary directory outside the source tree, which is left as it was.
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
TARGET = "velmodsp_python"


def project_version():
    import re

    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*VelmoDSP\s+VERSION\s+(\d+\.\d+\.\d+)", text)
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


def build_base():
    """Where the build goes: $VELMODSP_PIP_BUILD_DIR (kept), else a new
    temporary directory removed when the build ends."""
    chosen = os.environ.get("VELMODSP_PIP_BUILD_DIR")
    if chosen:
        return chosen
    temp = tempfile.mkdtemp(prefix="velmodsp-build-")
    atexit.register(shutil.rmtree, temp, ignore_errors=True)
    return temp


class CMakeBuild(build_ext):
    """Configures the project for the module alone and builds its target."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("building velmodsp needs CMake 3.25 or later (Debian: cmake)")
        tree = Path(self.build_temp) / "cmake"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(tree),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVELMODSP_BUILD_TESTS=OFF",
            "-DVELMODSP_BUILD_TOOLS=OFF",
            "-DVELMODSP_BUILD_ALSA=OFF",
            "-DVELMODSP_BUILD_PYTHON=ON",
            f"-DVELMODSP_PYTHON={sys.executable}",
        ]
        jobs = str(len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity")
                   else os.cpu_count() or 1)
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([cmake, "--build", str(tree), "--target", TARGET, "-j", jobs],
                       check=True, stdout=subprocess.DEVNULL)
        built = list((tree / "python" / "velmodsp").glob("_velmodsp*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made no single module: {built} "
                               "(python/CMakeLists.txt says why it skipped it)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


BASE = build_base()

setup(
    name="velmodsp",
    # Every product of the build outside the source tree: the objects, the
    # wheel's staging and the metadata (egg-info).
    options={"build": {"build_base": os.path.join(BASE, "build")},
             "egg_info": {"egg_base": BASE},
             "bdist_wheel": {"bdist_dir": os.path.join(BASE, "bdist")}},
    version=project_version(),
    description="Exact sample-rate conversion of numpy arrays",
    packages=["velmodsp"],
    package_data={"velmodsp": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("velmodsp._velmodsp", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
