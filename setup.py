"""Builds the three modules through the project's CMake build, as pybind11's cmake_example
does: setuptools asks for one extension per module, and the first one asked for configures,
builds and installs all three (with their type stubs) into the folder setuptools packs.
CMAKE_ARGS adds options to the configure step, CMAKE_BUILD_PARALLEL_LEVEL sets the jobs."""
import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
MODULES = ("kiru_spotify", "screen_relay", "olen_startup")


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def run(self):
        self._cmake_done = False
        super().run()

    def build_extension(self, ext):
        if self._cmake_done:
            return
        # Where setuptools expects the modules: the folder it packs into the wheel.
        out_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        out_dir.mkdir(parents=True, exist_ok=True)
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        config = "Debug" if self.debug else "Release"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=" + config,
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DVORNA_INSTALL_DIR=" + str(out_dir),
            # The wheel holds the modules only: no GoogleTest needed, no C++ tests built.
            "-DKIRU_CPP_TESTS=OFF",
            "-DOLEN_CPP_TESTS=OFF",
        ]
        if shutil.which("ninja") and not os.environ.get("CMAKE_GENERATOR"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        # --config for generators that hold several configurations (Visual Studio).
        build = ["cmake", "--build", str(build_dir), "--config", config]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(build, check=True)
        subprocess.run(["cmake", "--install", str(build_dir), "--config", config], check=True)
        missing = [m for m in MODULES if not Path(self.get_ext_fullpath(m)).is_file()]
        if missing:
            raise RuntimeError(f"the CMake build did not install {', '.join(missing)} into {out_dir}")
        self._cmake_done = True


# Out of the way of the CMake build folders (build/, build-windows/).
BUILD_BASE = "build-python"
(ROOT / BUILD_BASE).mkdir(exist_ok=True)

setup(
    ext_modules=[CMakeExtension(name) for name in MODULES],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
