"""velumo.retouch against the C library: orders, layouts, out, in place,
threads and every refusal."""

import os
import resource
import subprocess
import sys
import textwrap
import threading
import tracemalloc

import numpy
import pytest

import velumo
from conftest import synthetic_picture

# Small odd sizes give rows that are not whole 32-bit words; sides of 50 and
# more get the skin confinement.
SYNTHETIC = {"tiny": (7, 5), "odd": (61, 83), "wide": (64, 201)}


@pytest.fixture(params=["portrait", *SYNTHETIC])
def picture(request, portrait_bgr):
    if request.param == "portrait":
        return portrait_bgr
    return synthetic_picture(*SYNTHETIC[request.param])


@pytest.mark.parametrize("smooth, whiten, method", [
    (8, 5, "log"), (1, 1, "log"), (10, 10, "log"), (3, 9, "balance"), (10, 1, "balance"),
])
def test_equals_the_c_library(picture, c_library, smooth, whiten, method):
    original = picture.copy()
    result = velumo.retouch(picture, smooth=smooth, whiten=whiten, method=method)
    assert result.shape == picture.shape and result.dtype == numpy.uint8
    numpy.testing.assert_array_equal(result, c_library.retouch(picture, smooth, whiten, method))
    numpy.testing.assert_array_equal(picture, original)


def test_defaults_are_the_command_lines(picture, c_library):
    numpy.testing.assert_array_equal(velumo.retouch(picture),
                                     c_library.retouch(picture, 8, 5, "log"))


def with_layout(bgr, order, channels):
    """The picture's colours in the order given, with a fourth channel of
    noise when there are four."""
    colours = bgr if order == "BGR" else bgr[:, :, ::-1]
    if channels == 3:
        return numpy.ascontiguousarray(colours)
    fourth = numpy.random.default_rng(5).integers(0, 256, (*bgr.shape[:2], 1), numpy.uint8)
    return numpy.concatenate([colours, fourth], axis=2)


def colours_as_bgr(picture, order):
    colours = picture[:, :, :3]
    return numpy.ascontiguousarray(colours if order == "BGR" else colours[:, :, ::-1])


def assert_retouched(result, source, order, expected_bgr):
    """The colours are the B,G,R call's bytes; a fourth channel is the source's."""
    assert result.shape == source.shape and result.dtype == numpy.uint8
    numpy.testing.assert_array_equal(colours_as_bgr(result, order), expected_bgr)
    numpy.testing.assert_array_equal(result[:, :, 3:], source[:, :, 3:])


ORDERS_AND_CHANNELS = [("BGR", 3), ("RGB", 3), ("BGR", 4), ("RGB", 4)]


@pytest.mark.parametrize("order, channels", ORDERS_AND_CHANNELS)
def test_every_order_and_channel_count_equals_the_bgr_call(picture, c_library, order, channels):
    image = with_layout(picture, order, channels)
    original = image.copy()
    result = velumo.retouch(image, smooth=6, whiten=7, order=order)
    assert_retouched(result, original, order, c_library.retouch(picture, 6, 7))
    numpy.testing.assert_array_equal(image, original)


# Views of a larger picture in layouts the library can and cannot take as
# they are: padded rows, every other row, every other pixel, flipped rows,
# channels apart, Fortran order, one row repeated (rows 0 bytes apart).
LAYOUTS = {
    "contiguous": lambda big: numpy.ascontiguousarray(big[:40, :50]),
    "padded rows": lambda big: big[:40, 3:53],
    "every other row": lambda big: big[:80:2, :50],
    "every other pixel": lambda big: big[:40, :100:2],
    "flipped rows": lambda big: big[39::-1, :50],
    "flipped pixels": lambda big: big[:40, 49::-1],
    "reversed channels": lambda big: big[:40, :50, ::-1],
    "fortran": lambda big: numpy.asfortranarray(big[:40, :50]),
    "transposed": lambda big: big[:50, :40].transpose(1, 0, 2),
    "repeated row": lambda big: numpy.broadcast_to(big[:1, :50], (40, 50, big.shape[2])),
}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("order, channels", ORDERS_AND_CHANNELS)
def test_any_layout_gives_the_packed_result(layout, order, channels, c_library):
    view = LAYOUTS[layout](with_layout(synthetic_picture(90, 110), order, channels))
    expected = c_library.retouch(colours_as_bgr(view, order), 4, 6)
    assert_retouched(velumo.retouch(view, smooth=4, whiten=6, order=order), view, order, expected)


@pytest.mark.parametrize("layout", ["contiguous", "padded rows", "every other pixel", "fortran"])
@pytest.mark.parametrize("order, channels", ORDERS_AND_CHANNELS)
def test_out_receives_the_result_and_nothing_else(layout, order, channels, c_library):
    bgr = synthetic_picture(40, 50)
    picture = with_layout(bgr, order, channels)
    canvas = numpy.full((90, 110, channels), 77, numpy.uint8)
    out = LAYOUTS[layout](canvas)
    covered = numpy.zeros(canvas.shape, bool)
    LAYOUTS[layout](covered)[...] = True
    returned = velumo.retouch(picture, order=order, out=out)
    assert returned is out
    assert_retouched(out, picture, order, c_library.retouch(bgr))
    assert (canvas[~covered] == 77).all()


@pytest.mark.parametrize("layout", ["contiguous", "padded rows", "every other pixel"])
@pytest.mark.parametrize("order, channels", ORDERS_AND_CHANNELS)
def test_in_place_gives_the_separate_buffer_result(layout, order, channels, c_library):
    view = LAYOUTS[layout](with_layout(synthetic_picture(90, 110), order, channels))
    original = view.copy()
    expected = c_library.retouch(colours_as_bgr(view, order), 9, 3, "balance")
    returned = velumo.retouch(view, smooth=9, whiten=3, method="balance", order=order, out=view)
    assert returned is view
    assert_retouched(view, original, order, expected)


def test_threads_give_the_serial_results():
    pictures = [synthetic_picture(300, 400, seed) for seed in range(8)]
    serial = [velumo.retouch(picture) for picture in pictures]
    threaded = [None] * len(pictures)

    def run(index):
        threaded[index] = velumo.retouch(pictures[index])

    workers = [threading.Thread(target=run, args=(index,)) for index in range(len(pictures))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for one, other in zip(serial, threaded):
        numpy.testing.assert_array_equal(one, other)


def test_levels_accept_their_range_only():
    picture = synthetic_picture(8, 8)
    for level in (velumo.LEVEL_MIN, velumo.LEVEL_MAX):
        velumo.retouch(picture, smooth=level, whiten=level)
    for name in ("smooth", "whiten"):
        for level in (velumo.LEVEL_MIN - 1, velumo.LEVEL_MAX + 1, 2**31, 2**40, -2**63, 2**100):
            with pytest.raises(ValueError, match=f"{name} must be 1..10, got {level}$"):
                velumo.retouch(picture, **{name: level})


@pytest.mark.parametrize("scalar", [numpy.int64, numpy.uint8, numpy.int32])
def test_levels_take_numpy_integers(scalar):
    picture = synthetic_picture(60, 70)
    numpy.testing.assert_array_equal(velumo.retouch(picture, smooth=scalar(3), whiten=scalar(9)),
                                     velumo.retouch(picture, smooth=3, whiten=9))


# Python counts True as the integer 1, which must not pass for a level.
@pytest.mark.parametrize("level, kind", [(True, "bool"), (False, "bool"),
                                         (numpy.True_, "bool_"), (3.0, "float"), ("3", "str")])
@pytest.mark.parametrize("name", ["smooth", "whiten"])
def test_levels_refuse_what_is_not_an_integer(name, level, kind):
    with pytest.raises(TypeError, match=f"{name} must be an integer, got {kind}$"):
        velumo.retouch(synthetic_picture(8, 8), **{name: level})


GOOD = synthetic_picture(6, 7)

REFUSALS = [
    ("list", dict(image=GOOD.tolist()), TypeError, "image must be a numpy.ndarray, got list"),
    ("float", dict(image=GOOD.astype(float)), TypeError, "image must have dtype uint8, got float64"),
    ("uint16", dict(image=GOOD.astype(numpy.uint16)), TypeError, "dtype uint8, got uint16"),
    ("grey", dict(image=GOOD[:, :, 0]), ValueError,
     r"shape \(height, width, 3\) or \(height, width, 4\).*got \(6, 7\)"),
    ("two channels", dict(image=GOOD[:, :, :2]), ValueError, r"got \(6, 7, 2\)"),
    ("five channels", dict(image=numpy.zeros((6, 7, 5), numpy.uint8)), ValueError,
     r"got \(6, 7, 5\)"),
    ("uint16 four channels", dict(image=numpy.zeros((6, 7, 4), numpy.uint16)), TypeError,
     "dtype uint8, got uint16"),
    ("no rows", dict(image=GOOD[:0]), ValueError, r"at least 1, got \(0, 7, 3\)"),
    ("no columns", dict(image=GOOD[:, :0]), ValueError, r"at least 1, got \(6, 0, 3\)"),
    ("method", dict(image=GOOD, method="curve"), ValueError,
     'method must be "log" or "balance", got "curve"'),
    ("order", dict(image=GOOD, order="bgr"), ValueError,
     'order must be "BGR" or "RGB", got "bgr"'),
    ("rows beyond 32 bits", dict(image=numpy.broadcast_to(GOOD[:1, :1], (2**31, 1, 3))),
     ValueError, r"image is too large for the library, got \(2147483648, 1, 3\)"),
    ("row bytes beyond 32 bits", dict(image=numpy.broadcast_to(GOOD[:1, :1], (1, 2**29, 3))),
     ValueError, "image is too large for the library"),
    ("out list", dict(image=GOOD, out=[]), TypeError, "out must be a numpy.ndarray"),
    ("out dtype", dict(image=GOOD, out=numpy.zeros((6, 7, 3), numpy.int8)), TypeError,
     "out must have dtype uint8, got int8"),
    ("out shape", dict(image=GOOD, out=numpy.zeros((7, 6, 3), numpy.uint8)), ValueError,
     r"out must have the shape of image \(6, 7, 3\), got \(7, 6, 3\)"),
    ("out channels", dict(image=GOOD, out=numpy.zeros((6, 7, 4), numpy.uint8)), ValueError,
     r"out must have the shape of image \(6, 7, 3\), got \(6, 7, 4\)"),
    ("order with four channels", dict(image=numpy.zeros((6, 7, 4), numpy.uint8), order="BGRA"),
     ValueError, 'order must be "BGR" or "RGB", got "BGRA"'),
]


@pytest.mark.parametrize("arguments, error, message",
                         [case[1:] for case in REFUSALS], ids=[case[0] for case in REFUSALS])
def test_refusals(arguments, error, message):
    with pytest.raises(error, match=message):
        velumo.retouch(**arguments)


# Sides whose one-byte planes, in rows of whole 32-bit words, pass 2^31
# bytes: square, by rounding the row up to 4 bytes, and by the row alone.
@pytest.mark.parametrize("height, width, channels", [
    (46341, 46341, 3), (46341, 46341, 4), (65536, 32765, 3), (1, 2**28, 3)])
def test_sizes_beyond_the_library_are_refused_before_any_allocation(height, width, channels):
    # A picture of any size over the bytes of one pixel.
    image = numpy.lib.stride_tricks.as_strided(numpy.zeros(channels, numpy.uint8),
                                               shape=(height, width, channels),
                                               strides=(0, 0, 1))
    tracemalloc.start()
    peak_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        with pytest.raises(ValueError, match=rf"image is too large for the library, "
                                             rf"got \({height}, {width}, {channels}\)"):
            velumo.retouch(image)
        _, traced_peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert traced_peak < 1 << 20
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak_before < 64 << 10  # KiB


def test_out_must_be_writable():
    out = numpy.zeros_like(GOOD)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="out is read-only"):
        velumo.retouch(GOOD, out=out)


@pytest.mark.parametrize("overlap", ["shifted row", "shifted pixel", "other channels"])
def test_out_sharing_memory_with_image_is_refused(overlap):
    canvas = synthetic_picture(20, 20)
    image = canvas[:10, :10]
    out = {"shifted row": canvas[1:11, :10], "shifted pixel": canvas[:10, 1:11],
           "other channels": canvas[:10, :10, ::-1]}[overlap]
    before = canvas.copy()
    with pytest.raises(ValueError, match="out shares memory with image"):
        velumo.retouch(image, out=out)
    numpy.testing.assert_array_equal(canvas, before)


def test_out_beside_image_in_one_buffer_is_accepted(c_library):
    canvas = synthetic_picture(20, 40)
    image, out = canvas[:, :20], canvas[:, 20:]
    expected = c_library.retouch(numpy.ascontiguousarray(image))
    velumo.retouch(image, out=out)
    numpy.testing.assert_array_equal(out, expected)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer needs more address space than the cap leaves")
def test_library_status_raises_error_with_name_and_value():
    # Memory capped just above what the process holds, so the library's
    # working memory cannot be had: the library says StatusOutOfMemory.
    program = textwrap.dedent("""
        import resource, numpy, velumo
        picture = numpy.full((2000, 2000, 3), 128, numpy.uint8)
        out = numpy.full_like(picture, 1)
        pages = int(open("/proc/self/statm").read().split()[0])
        limit = pages * resource.getpagesize() + (1 << 16)
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        try:
            velumo.retouch(picture, out=out)
        except velumo.Error as error:
            print(error.name, error.status, error)
    """)
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                         env={**os.environ, "VELUMO_THREADS": "1"}, check=True)
    assert run.stdout.split()[:2] == ["StatusOutOfMemory", "1"], run.stdout + run.stderr
    assert "StatusOutOfMemory (1)" in run.stdout
    assert issubclass(velumo.Error, Exception)


def test_the_module_holds_the_only_copy_of_the_library():
    # The module carries the library's core: the shared library beside it
    # would bring a second pool of threads and its own reading of
    # VELUMO_THREADS, and a Velumo exported from the module could stand in
    # for a host's own copy.
    program = textwrap.dedent("""
        import ctypes, velumo
        print(any("libVelumo" in line for line in open("/proc/self/maps")))
        print(hasattr(ctypes.CDLL(velumo._velumo.__file__), "Velumo"))
    """)
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                         check=True)
    assert run.stdout.split() == ["False", "False"], run.stdout + run.stderr


def test_version_is_the_command_lines(cli):
    shown = subprocess.run([cli, "--version"], capture_output=True, text=True, check=True)
    assert velumo.__version__ in shown.stdout.split()
