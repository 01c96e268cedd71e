"""Builds the wheel of the Python module corvane with the project's CMake.

The extension corvane._corvane is the CMake target corvane_python, configured
with the window, the tests, the benchmarks and corvane-mpi left out, for the
interpreter that runs this build; the package's Python files come from
python/corvane. The version is the CMake project's. CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (default: every core), CORVANE_CMAKE_ARGS adds
configure options.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*Corvane\s+VERSION\s+([0-9.]+)", text)
    if not match:
        sys.exit("setup.py: no project(Corvane VERSION ...) in CMakeLists.txt")
    return match.group(1)


class FreshBuildPy(build_py):
    """Copies the package's files into an emptied folder, so that a file
    gone from python/corvane is gone from the wheel too."""

    def run(self):
        shutil.rmtree(Path(self.build_lib) / "corvane", ignore_errors=True)
        super().run()


class CMakeExtension(Extension):
    """An extension whose library the CMake target `target` builds."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DCORVANE_WINDOW=OFF", "-DCORVANE_TESTS=OFF", "-DCORVANE_BENCH=OFF",
            "-DCORVANE_MPI=OFF", "-DCORVANE_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CORVANE_CMAKE_ARGS", ""))
        if (build_dir / "CMakeCache.txt").exists():
            # The generator of a configured folder stays.
            configure = [a for a in configure if a not in ("-G", "Ninja")]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", ext.target,
                        "-j", jobs], check=True)

        built = build_dir / "python" / "corvane" / Path(self.get_ext_filename(ext.name)).name
        if not built.exists():
            sys.exit(f"setup.py: the CMake build made no {built}")
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)
        # The debugging information stays in the build; the wheel has none.
        strip = shutil.which("strip")
        if strip:
            subprocess.run([strip, "--strip-unneeded", str(destination)], check=True)


(ROOT / "build-wheel").mkdir(exist_ok=True)
setup(
    version=project_version(),
    package_dir={"": "python"},
    packages=["corvane"],
    package_data={"corvane": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("corvane._corvane", target="corvane_python")],
    cmdclass={"build_py": FreshBuildPy, "build_ext": CMakeBuild},
    # setuptools' own folders stay out of build/, the usual CMake build.
    options={"build": {"build_base": "build-wheel"},
             "egg_info": {"egg_base": "build-wheel"}},
    zip_safe=False,
)
