"""The build step of the Python package (see pyproject.toml): the extension
velumo._velumo is built by the project's CMake for the interpreter that runs
this, with the library's core, the picture module and the batch layer
inside; the pure-Python files come from python/velumo.

CMAKE_ARGS in the environment adds options to the configuration (for
example -DCMAKE_CXX_COMPILER=clang++); CMAKE_BUILD_PARALLEL_LEVEL sets the
number of compile jobs.
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "cmake" / "VelumoVersion.cmake").read_text()
    return re.search(r"set\(VELUMO_VERSION ([0-9.]+)\)", text).group(1)


def pybind11_hint():
    """Where pip's pybind11 keeps its CMake package, when it is the one at
    hand; Debian's pybind11-dev is found by CMake itself."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


class BuildWithCMake(build_ext):
    def build_extension(self, extension):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), *generator,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVELUMO_BUILD_PYTHON=ON", "-DVELUMO_BUILD_APP=OFF",
            "-DVELUMO_BUILD_TESTS=OFF", "-DVELUMO_BUILD_VIDEO=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            *pybind11_hint(),
            *shlex.split(os.environ.get("CMAKE_ARGS", "")),
        ]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "velumo_python"], check=True)
        built = build / "python" / "velumo" / ("_velumo" + sysconfig.get_config_var("EXT_SUFFIX"))
        if not built.is_file():
            sys.exit(f"CMake built no {built.name} for {sys.executable}: see its output above")
        destination = pathlib.Path(self.get_ext_fullpath(extension.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)


setup(
    version=project_version(),
    ext_modules=[Extension("velumo._velumo", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
)
