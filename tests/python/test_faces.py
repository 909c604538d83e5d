"""The face-aware mode in Python: find_faces() on the sample portrait in
every channel order and memory layout, retouch(faces=...) with the input's
bytes outside the faces' bounds and the default retouch's in their middle
half, the same bytes from the found boxes given back, retouch_file() with
the boxes in its record, and a NoFaceFound warning when there is no face."""

import warnings

import numpy
import pytest
from PIL import Image

import velumo
from conftest import write_picture

PORTRAIT_FACE = (277, 128, 151, 150)


def overlap(a, b):
    """The share of the smaller box that two boxes have in common."""
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return 0 if w <= 0 or h <= 0 else w * h / min(a[2] * a[3], b[2] * b[3])


def centres(shape):
    rows, columns = numpy.mgrid[0:shape[0], 0:shape[1]]
    return columns + 0.5, rows + 0.5


def outside_bounds(shape, boxes):
    """Pixels whose centres are not strictly inside any box widened by half
    its width to either side, half its height above, 1.5 heights below."""
    cx, cy = centres(shape)
    inside = numpy.zeros(shape[:2], bool)
    for x, y, w, h in boxes:
        inside |= (cx > x - w / 2) & (cx < x + 1.5 * w) & (cy > y - h / 2) & (cy < y + 2.5 * h)
    return ~inside


def middle_halves(shape, boxes):
    cx, cy = centres(shape)
    inside = numpy.zeros(shape[:2], bool)
    for x, y, w, h in boxes:
        inside |= ((cx >= x + w / 4) & (cx <= x + 0.75 * w) & (cy >= y + h / 4)
                   & (cy <= y + 0.75 * h))
    return inside


@pytest.fixture(scope="module")
def portrait_faces(portrait_bgr):
    return velumo.find_faces(portrait_bgr)


def test_the_portraits_face_is_found_in_every_order_and_layout(portrait_bgr, portrait_faces):
    assert len(portrait_faces) == 1
    assert overlap(portrait_faces[0], PORTRAIT_FACE) > 0.8
    rgb = portrait_bgr[:, :, ::-1]
    rgba = numpy.dstack([numpy.ascontiguousarray(rgb), numpy.full(rgb.shape[:2], 255, numpy.uint8)])
    assert velumo.find_faces(rgb, order="RGB") == portrait_faces
    assert velumo.find_faces(numpy.ascontiguousarray(rgb), order="RGB") == portrait_faces
    assert velumo.find_faces(rgba, order="RGB") == portrait_faces
    assert len(velumo.find_faces(portrait_bgr, long_side=640)) == 1


def test_faces_keep_the_retouch_in_the_face_and_the_input_away(portrait_bgr, portrait_faces):
    plain = velumo.retouch(portrait_bgr)
    found = velumo.retouch(portrait_bgr, faces=True)
    away = outside_bounds(portrait_bgr.shape, portrait_faces)
    centre = middle_halves(portrait_bgr.shape, portrait_faces)
    assert away.any() and centre.any()
    numpy.testing.assert_array_equal(found[away], portrait_bgr[away])
    numpy.testing.assert_array_equal(found[centre], plain[centre])
    assert (found != plain).any() and (found != portrait_bgr).any()
    # The boxes give the same bytes again, in any order and layout.
    numpy.testing.assert_array_equal(velumo.retouch(portrait_bgr, faces=portrait_faces), found)
    rgb = velumo.retouch(portrait_bgr[:, :, ::-1], order="RGB", faces=portrait_faces)
    numpy.testing.assert_array_equal(rgb[:, :, ::-1], found)


def test_no_face_keeps_the_input_and_warns():
    wall = numpy.full((240, 320, 3), (120, 150, 200), numpy.uint8)
    for faces in (True, []):
        with pytest.warns(velumo.NoFaceFound, match="no face found"):
            numpy.testing.assert_array_equal(velumo.retouch(wall, faces=faces), wall)
    assert velumo.find_faces(wall) == []
    assert velumo.find_faces(numpy.zeros((1, 1, 3), numpy.uint8)) == []
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert (velumo.retouch(wall, faces=False) != wall).any()


@pytest.mark.parametrize("faces, error, message", [
    ("yes", TypeError, "faces must be"),
    ([(1, 2, 3)], TypeError, r"\(x, y, w, h\)"),
    ([(1, 2, 3, True)], TypeError, "must be an integer"),
    ([(0, 0, 0, 5)], ValueError, "has no area"),
    ([(500, 0, 10, 10)], ValueError, "lies outside the 320x240 picture"),
    ([(0, 0, 40000, 10)], ValueError, "larger than 32768"),
    ([(0, 0, 10, 10)] * 257, ValueError, "more than 256"),
])
def test_bad_boxes_are_refused(faces, error, message):
    picture = numpy.zeros((240, 320, 3), numpy.uint8)
    with pytest.raises(error, match=message):
        velumo.retouch(picture, faces=faces)


@pytest.mark.parametrize("long_side", [79, 32769, True])
def test_find_faces_refuses_a_long_side_out_of_range(long_side):
    with pytest.raises((ValueError, TypeError), match="long_side"):
        velumo.find_faces(numpy.zeros((100, 100, 3), numpy.uint8), long_side=long_side)


def test_retouch_file_records_the_faces_it_kept(portrait_bgr, portrait_faces, tmp_path):
    portrait = write_picture(tmp_path / "portrait.png", portrait_bgr)
    record = velumo.retouch_file(portrait, tmp_path / "faces.png", faces=True)
    assert record["outcome"] == "retouched"
    assert record["faces"] == [list(box) for box in portrait_faces]
    with Image.open(tmp_path / "faces.png") as result:
        numpy.testing.assert_array_equal(numpy.asarray(result)[:, :, ::-1],
                                         velumo.retouch(portrait_bgr, faces=True))
    assert "faces" not in velumo.retouch_file(portrait, tmp_path / "plain.png")

    wall = write_picture(tmp_path / "wall.png", numpy.full((200, 300, 3), 140, numpy.uint8))
    with pytest.warns(velumo.NoFaceFound, match="wall.png: no face found"):
        record = velumo.retouch_file(wall, tmp_path / "wall-out.png", faces=True)
    assert record["faces"] == []
    with Image.open(tmp_path / "wall-out.png") as result:
        numpy.testing.assert_array_equal(numpy.asarray(result), numpy.full((200, 300, 3), 140, numpy.uint8))
