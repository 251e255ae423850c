"""Builds velmodsp: one extension module with the library compiled in.

The library's sources (every .cpp under ../src) are compiled with the flags
the CMake build gives them: exact floating point everywhere, no exceptions or
RTTI, -O3 for the vector kernels, their instruction sets per file.  Nothing is
fetched: pybind11 and numpy come from the system (pip install
--no-build-isolation).
"""

import os
import platform
import re
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
LIBRARY_SRC = ROOT / "src"
MACHINE = platform.machine().lower()
X86_64 = MACHINE in ("x86_64", "amd64")
ARM32 = re.match(r"^(arm|armv7.*|armhf)$", MACHINE) is not None
AARCH64 = MACHINE in ("aarch64", "arm64")
# The readable references and fallbacks stay scalar, as in the CMake build.
SCALAR_KERNELS = ("kernels/scalar.cpp", "kernels/joint_scalar.cpp")

EXACT_FP = ["-ffp-contract=off", "-fno-fast-math"]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*VelmoDSP\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.groups()


def write_version_header(directory):
    major, minor, patch = project_version()
    text = (ROOT / "cmake" / "velmodsp_version.h.in").read_text()
    for name, value in (("MAJOR", major), ("MINOR", minor), ("PATCH", patch)):
        text = text.replace(f"@PROJECT_VERSION_{name}@", value)
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "velmodsp_version.h").write_text(text)


def library_flags(path):
    """The CMake build's per-file flags, chosen by the file's name."""
    flags = ["-std=c++17", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden", "-fPIC"]
    flags += EXACT_FP
    name = path.relative_to(LIBRARY_SRC).as_posix()
    vector_kernel = name.startswith("kernels/") and name not in (
        *SCALAR_KERNELS,
        "kernels/select.cpp",
    )
    if name in SCALAR_KERNELS:
        flags.append("-fno-tree-vectorize")
    if vector_kernel:
        flags.append("-O3")
        stem = path.stem
        if X86_64 and stem.startswith("avx2"):
            flags.append("-mavx2")
        if X86_64 and stem.startswith("avx512"):
            flags += ["-mavx2", "-mavx512f", "-mavx512bw", "-mavx512vl", "-mavx512vnni"]
        if ARM32 and stem.startswith("neon"):
            flags.append("-mfpu=neon")
    # NEON is chosen at run time on 32-bit ARM and always there on AArch64.
    if (ARM32 or AARCH64) and name == "kernels/select.cpp":
        flags.append("-DVELMODSP_HAVE_NEON_KERNELS=1")
    return flags


class BuildWithLibrary(build_ext):
    """Compiles the library's objects first, each with its own flags."""

    def build_extension(self, ext):
        generated = Path(self.build_temp) / "generated"
        write_version_header(generated)
        ext.include_dirs.append(str(generated))
        objects = []
        for source in sorted(LIBRARY_SRC.rglob("*.cpp")):
            objects += self.compiler.compile(
                [str(source)],
                output_dir=str(Path(self.build_temp) / "library"),
                include_dirs=[str(ROOT / "include"), str(LIBRARY_SRC)],
                extra_postargs=library_flags(source),
                depends=[str(p) for p in LIBRARY_SRC.rglob("*.h")],
            )
        ext.extra_objects = objects
        super().build_extension(ext)


extension = Pybind11Extension(
    "velmodsp._velmodsp",
    sorted(str(p.relative_to(HERE)) for p in (HERE / "src").glob("*.cpp")),
    include_dirs=[str(ROOT / "include")],
    # As in the CMake build: -O3 and no trapping math (after -fno-fast-math,
    # which turns it back on) let the sample conversions' limits become
    # vector selects without changing a value.
    extra_compile_args=["-O3"] + EXACT_FP + ["-fno-trapping-math"],
    # The library's objects stay out of the module's exports.
    extra_link_args=["-Wl,--exclude-libs,ALL"],
    cxx_std=17,
)

setup(
    name="velmodsp",
    # Where the objects go; the tests point it into their build tree.
    options={"build": {"build_base": os.environ.get("VELMODSP_PIP_BUILD_DIR", "build")}},
    version=".".join(project_version()),
    description="Exact sample-rate conversion of numpy arrays",
    packages=["velmodsp"],
    package_data={"velmodsp": ["py.typed", "*.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildWithLibrary},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
