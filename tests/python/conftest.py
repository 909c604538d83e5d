"""Shared fixtures: the C library called directly, and test pictures.

The build gives the paths through the environment: VELUMO_LIBRARY (the
shared library), VELUMO_CLI (the command line) and VELUMO_FIXTURES (the
folder of the sample portrait).
"""

import contextlib
import ctypes
import fcntl
import json
import os
import pathlib
import subprocess
import tempfile

import numpy
import pytest
from PIL import Image

METHODS = {"log": 0, "balance": 1}


class Raster(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("stride", ctypes.c_int32), ("channels", ctypes.c_int32),
                ("depth", ctypes.c_int32), ("data", ctypes.POINTER(ctypes.c_uint8)),
                ("reserved", ctypes.c_int32)]


class CLibrary:
    """The library's own entry point on rows padded to whole 32-bit words."""

    def __init__(self, path):
        self._velumo = ctypes.CDLL(path).Velumo
        self._velumo.restype = ctypes.c_int32
        self._velumo.argtypes = [ctypes.POINTER(Raster), ctypes.POINTER(Raster),
                                 ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]

    @staticmethod
    def _padded(height, width):
        stride = (width * 3 + 3) // 4 * 4
        rows = numpy.zeros((height, stride), numpy.uint8)
        record = Raster(width, height, stride, 3, 0,
                        rows.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8)), 0)
        return rows, record

    def retouch(self, bgr, smooth=8, whiten=5, method="log"):
        height, width, _ = bgr.shape
        source_rows, source = self._padded(height, width)
        source_rows[:, :width * 3] = bgr.reshape(height, width * 3)
        result_rows, result = self._padded(height, width)
        status = self._velumo(ctypes.byref(source), ctypes.byref(result),
                              smooth, METHODS[method], whiten)
        assert status == 0
        return result_rows[:, :width * 3].reshape(height, width, 3).copy()


@pytest.fixture(scope="session")
def c_library():
    return CLibrary(os.environ["VELUMO_LIBRARY"])


@pytest.fixture(scope="session")
def fixtures_dir():
    return pathlib.Path(os.environ["VELUMO_FIXTURES"])


@pytest.fixture(scope="session")
def cli():
    return os.environ["VELUMO_CLI"]


def synthetic_picture(height, width, seed=1):
    """Skin-toned gradients with noise, so both the mask and the filters act."""
    rng = numpy.random.default_rng(seed)
    rows = numpy.linspace(0, 1, height, dtype=numpy.float32)[:, None]
    columns = numpy.linspace(0, 1, width, dtype=numpy.float32)[None, :]
    base = numpy.stack([100 + 80 * rows + 0 * columns, 130 + 60 * columns + 0 * rows,
                        190 - 50 * rows * columns], axis=2)
    noise = rng.standard_normal(base.shape, dtype=numpy.float32)
    return numpy.clip(base + 20 * noise, 0, 255).astype(numpy.uint8)


@pytest.fixture(scope="session")
def portrait_bgr(fixtures_dir):
    with Image.open(fixtures_dir / "sample-portrait.bmp") as picture:
        return numpy.ascontiguousarray(numpy.asarray(picture.convert("RGB"))[:, :, ::-1])


def write_picture(path, bgr, **pillow_options):
    """Writes a BGR array as a picture file; the format follows the name."""
    path.parent.mkdir(parents=True, exist_ok=True)
    Image.fromarray(numpy.ascontiguousarray(bgr[:, :, ::-1])).save(path, **pillow_options)
    return path


def corrupt_pictures(folder):
    """A JPEG cut inside its picture data and a PNG of noise."""
    whole = write_picture(folder / "whole.jpg", synthetic_picture(60, 80, seed=9))
    cut = folder / "cut.jpg"
    cut.write_bytes(whole.read_bytes()[:400])
    whole.unlink()
    noise = folder / "noise.png"
    noise.write_bytes(b"\x89PNG\r\n\x1a\n" + numpy.random.default_rng(3).bytes(300))
    return [cut, noise]


@contextlib.contextmanager
def stopped_and_live_writers(folder):
    """In folder, the temporary file of a writer that was stopped and one
    that a live writer holds locked; yields the stopped one's path, which a
    run may remove."""
    folder.mkdir(parents=True, exist_ok=True)
    stopped = folder / ".velumo-Ab3xZ9"
    stopped.write_bytes(b"partial")
    live = folder / ".velumo-Locked"
    live.write_bytes(b"being written")
    with open(live, "rb") as writer:
        fcntl.flock(writer, fcntl.LOCK_EX)
        yield stopped


def run_cli(cli, *arguments):
    """The command line's records, one per picture, keyed by input path."""
    with tempfile.TemporaryDirectory() as scratch:
        report = pathlib.Path(scratch) / "report.jsonl"
        run = subprocess.run([cli, "--quiet", "--report", str(report), *map(str, arguments)],
                             capture_output=True, text=True)
        assert run.returncode in (0, 1), run.stderr
        return {record["input"]: record for record in map(json.loads, report.open())}


def files_under(folder):
    """Every file below folder by its relative path, with its bytes."""
    return {path.relative_to(folder): path.read_bytes()
            for path in sorted(folder.rglob("*")) if path.is_file()}


def without_timing(record):
    return {key: value for key, value in record.items() if key != "seconds"}
