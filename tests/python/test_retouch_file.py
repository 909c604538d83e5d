"""velumo.retouch_file: the command line's results and records, byte for
byte, and its refusals."""

import os
import pathlib

import numpy
import pytest
from PIL import Image, ImageCms

import velumo
from conftest import (corrupt_pictures, files_under, run_cli, stopped_and_live_writers,
                      synthetic_picture, without_timing, write_picture)

CASES = {
    "png to png": ("in.png", "out.png", {}, []),
    "jpeg to jpeg": ("in.jpg", "out.jpg", dict(quality=70), ["--quality", "70"]),
    "png to jpeg by format": ("in.png", "out.jpg", dict(format="jpg"), ["--format", "jpg"]),
    "levels and method": ("in.jpg", "out.png", dict(smooth=3, whiten=9, method="balance"),
                          ["--smooth", "3", "--whiten", "9", "--method", "balance"]),
    "tiff": ("in.png", "out.tif", {}, []),
    "webp": ("in.jpg", "out.webp", dict(quality=80), ["--quality", "80"]),
}


@pytest.mark.parametrize("case", CASES)
def test_equals_the_command_line(case, cli, tmp_path):
    source, result, keywords, options = CASES[case]
    picture = write_picture(tmp_path / source, synthetic_picture(70, 90))
    expected = run_cli(cli, *options, picture, "-o", tmp_path / "cli" / result)
    record = velumo.retouch_file(picture, tmp_path / "py" / result, **keywords)
    assert (tmp_path / "py" / result).read_bytes() == (tmp_path / "cli" / result).read_bytes()
    cli_record = expected[str(picture)]
    cli_record["result"] = cli_record["result"].replace("/cli/", "/py/")
    assert without_timing(record) == without_timing(cli_record)
    assert record["outcome"] == "retouched"


def test_keeps_orientation_and_colour_profile(fixtures_dir, tmp_path):
    with Image.open(fixtures_dir / "sample-portrait.bmp") as portrait:
        camera = portrait.convert("RGB")
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    exif = Image.Exif()
    exif[0x0112] = 6  # turned a quarter clockwise
    exif[0x010F] = "Camera maker"
    camera.save(tmp_path / "camera.jpg", exif=exif, icc_profile=profile)

    record = velumo.retouch_file(tmp_path / "camera.jpg", tmp_path / "upright.jpg")
    assert record["outcome"] == "retouched", record
    with Image.open(tmp_path / "upright.jpg") as result:
        assert result.size == (camera.height, camera.width)
        assert result.info.get("icc_profile") == profile
        assert result.getexif().get(0x0112, 1) == 1
        assert result.getexif().get(0x010F) == "Camera maker"


def test_existing_result_is_skipped_unless_forced(tmp_path):
    picture = write_picture(tmp_path / "in.png", synthetic_picture(40, 50))
    result = tmp_path / "out.png"
    result.write_bytes(b"left alone")
    assert velumo.retouch_file(picture, result)["outcome"] == "skipped"
    assert result.read_bytes() == b"left alone"
    assert velumo.retouch_file(picture, result, force=True)["outcome"] == "retouched"
    assert result.read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize("force", [False, True])
def test_input_is_never_overwritten(tmp_path, force):
    picture = write_picture(tmp_path / "in.png", synthetic_picture(40, 50))
    before = picture.read_bytes()
    record = velumo.retouch_file(picture, tmp_path / "." / "in.png", force=force)
    assert record["outcome"] != "retouched" and "input" in record["reason"]
    assert picture.read_bytes() == before


def test_unreadable_pictures_are_failed_records(tmp_path):
    for picture in [*corrupt_pictures(tmp_path), tmp_path / "missing.png"]:
        record = velumo.retouch_file(picture, tmp_path / "out" / "result.png")
        assert record["outcome"] == "failed" and record["reason"], record
        assert record["input"] == str(picture)
    assert not (tmp_path / "out" / "result.png").exists()
    assert not [name for name in os.listdir(tmp_path) if name.startswith(".velumo")]


def test_paths_are_bytes_as_the_file_system_names_them(tmp_path):
    folder = os.fsencode(tmp_path)
    source = folder + b"/caf\xe9.png"  # not UTF-8
    write_picture(pathlib.Path(os.fsdecode(source)), synthetic_picture(30, 40))
    record = velumo.retouch_file(source, folder + b"/r\xe9sult.png")
    assert record["outcome"] == "retouched", record
    assert os.fsencode(record["input"]) == source
    assert os.path.isfile(folder + b"/r\xe9sult.png")


@pytest.mark.parametrize("source, result", [
    ("a.jpg", b"a.jpg\0.png"),
    ("keep.jpg", "keep.jpg\0.png"),
    ("a.jpg", b"x.png\0/y.png"),
    (b"a.jpg\0.png", "out.png"),
    ("keep.jpg\0", pathlib.Path("out.png")),
])
def test_a_path_with_a_nul_byte_raises(tmp_path, monkeypatch, source, result):
    # The system ends a name at a NUL byte: the file used would not be the
    # file named, so such a path is refused as Python's own file functions do.
    monkeypatch.chdir(tmp_path)
    for name in ("a.jpg", "keep.jpg"):
        write_picture(tmp_path / name, synthetic_picture(30, 40))
    before = files_under(tmp_path)
    with pytest.raises(ValueError, match="embedded null byte"):
        velumo.retouch_file(source, result, force=True)
    assert files_under(tmp_path) == before
    assert sorted(os.listdir(tmp_path)) == ["a.jpg", "keep.jpg"]


@pytest.mark.parametrize("name, shown", [
    ("bad\x1b[2K\r", "bad\\u001b[2K\\u000d"),
    ("two\nlines", "two\\u000alines"),
])
def test_names_in_messages_are_escaped_and_records_keep_them(tmp_path, name, shown):
    folder = tmp_path / name
    folder.mkdir()
    picture = write_picture(tmp_path / "in.png", synthetic_picture(20, 20))
    for source, result, message in [
        (folder, tmp_path / "out.png", f"{tmp_path}/{shown} is a folder"),
        (picture, tmp_path / f"{name}.gif", f"{tmp_path}/{shown}.gif has no picture extension"),
    ]:
        with pytest.raises(ValueError) as raised:
            velumo.retouch_file(source, result)
        assert message in str(raised.value)
        assert "\x1b" not in str(raised.value) and "\n" not in str(raised.value)
    unreadable = tmp_path / f"{name}.jpg"
    unreadable.write_bytes(b"not a picture")
    record = velumo.retouch_file(unreadable, tmp_path / f"{name}.png")
    assert record["outcome"] == "failed"
    assert (record["input"], record["result"]) == (str(unreadable), str(tmp_path / f"{name}.png"))


def test_what_stopped_runs_left_is_removed_and_told_and_live_writers_keep_theirs(tmp_path):
    picture = write_picture(tmp_path / "in.png", synthetic_picture(20, 20))
    folder = tmp_path / "out\nline"
    with stopped_and_live_writers(folder):
        with pytest.warns(velumo.LeftoverRemoved) as told:
            record = velumo.retouch_file(picture, folder / "in.png")
        assert sorted(os.listdir(folder)) == [".velumo-Locked", "in.png"]
    assert record["outcome"] == "retouched"
    assert [str(warning.message) for warning in told] == [
        f"removed {tmp_path}/out\\u000aline/.velumo-Ab3xZ9, left by a run that was stopped"]


@pytest.mark.parametrize("keywords, error, message", [
    (dict(smooth=0), ValueError, "smooth must be 1..10, got 0"),
    (dict(whiten=11), ValueError, "whiten must be 1..10, got 11"),
    (dict(method="curve"), ValueError, "method"),
    (dict(format="gif"), ValueError, "format"),
    (dict(quality=0), ValueError, "quality must be 1..100, got 0"),
    (dict(smooth="8"), TypeError, ""),
    (dict(smooth=2**40), ValueError, "smooth must be 1..10, got 1099511627776"),
    (dict(whiten=True), TypeError, "whiten must be an integer, got bool"),
])
def test_bad_usage_raises(tmp_path, keywords, error, message):
    picture = write_picture(tmp_path / "in.png", synthetic_picture(20, 20))
    with pytest.raises(error, match=message):
        velumo.retouch_file(picture, tmp_path / "out.png", **keywords)
    assert not (tmp_path / "out.png").exists()


def test_a_folder_is_refused(tmp_path):
    with pytest.raises(ValueError, match="is a folder"):
        velumo.retouch_file(tmp_path, tmp_path / "out")


def test_matches_the_array_api(c_library, tmp_path):
    picture = synthetic_picture(60, 80)
    write_picture(tmp_path / "in.png", picture)
    velumo.retouch_file(tmp_path / "in.png", tmp_path / "out.png", smooth=5)
    with Image.open(tmp_path / "out.png") as result:
        rgb = numpy.asarray(result.convert("RGB"))
    numpy.testing.assert_array_equal(rgb, c_library.retouch(picture, 5)[:, :, ::-1])
