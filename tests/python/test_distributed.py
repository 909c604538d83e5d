"""velumo.distributed on a local cluster of worker processes: the command
line's results byte for byte, failures as records, and a worker killed in
the middle of a batch."""

import json
import os
import signal
import subprocess
import sys
import time

import numpy
import pytest
from distributed import Client, LocalCluster

import velumo.distributed
from conftest import (corrupt_pictures, files_under, run_cli, stopped_and_live_writers,
                      synthetic_picture, without_timing, write_picture)


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def shoot(tmp_path_factory):
    """A folder tree of good pictures in both formats beside corrupt ones."""
    folder = tmp_path_factory.mktemp("shoot")
    for index in range(4):
        write_picture(folder / f"a{index}.png", synthetic_picture(90, 120, seed=index))
        write_picture(folder / "day2" / f"b{index}.jpg", synthetic_picture(75, 100, seed=10 + index),
                      quality=90)
    corrupt_pictures(folder / "day2")
    return folder


def test_batch_equals_the_command_line(client, shoot, cli, tmp_path):
    expected = run_cli(cli, "--recursive", "--smooth", 6, "--format", "jpg", shoot,
                       "-o", tmp_path / "cli")
    records = list(velumo.distributed.retouch_files(client, [shoot], tmp_path / "dask",
                                                    smooth=6, format="jpg", recursive=True))
    assert files_under(tmp_path / "dask") == files_under(tmp_path / "cli")
    assert len(files_under(tmp_path / "dask")) == 8
    assert comparable(records, tmp_path / "dask") == comparable(expected.values(), tmp_path / "cli")
    failed = {os.path.basename(r["input"]) for r in records if r["outcome"] == "failed"}
    assert failed == {"cut.jpg", "noise.png"}
    assert all(r["reason"] for r in records if r["outcome"] == "failed")


def test_faces_are_found_on_the_workers(client, portrait_bgr, tmp_path):
    wall = write_picture(tmp_path / "in" / "wall.png", synthetic_picture(90, 120, seed=3) // 8)
    portrait = write_picture(tmp_path / "in" / "portrait.png", portrait_bgr)
    with pytest.warns(velumo.NoFaceFound, match="wall.png"):
        records = {os.path.basename(r["input"]): r for r in velumo.distributed.retouch_files(
            client, [wall, portrait], tmp_path / "out", faces=True)}
    assert records["wall.png"]["faces"] == []
    assert records["portrait.png"]["faces"] == velumo.retouch_file(
        portrait, tmp_path / "alone.png", faces=True)["faces"]
    assert len(records["portrait.png"]["faces"]) == 1


def comparable(records, output):
    """Records without their timing, results relative to their output folder,
    in input order."""
    def relative(record):
        result = record["result"] and os.path.relpath(record["result"], output)
        return {**without_timing(record), "result": result}
    return sorted(map(relative, records), key=lambda record: record["input"])


def test_records_come_as_pictures_finish(client, shoot, tmp_path):
    records = velumo.distributed.retouch_files(client, shoot / "a0.png", tmp_path / "one.png")
    first = next(records)
    assert first["outcome"] == "retouched" and (tmp_path / "one.png").is_file()
    assert list(records) == []


def test_existing_results_are_skipped_unless_forced(client, shoot, tmp_path):
    list(velumo.distributed.retouch_files(client, shoot, tmp_path))
    outcomes = {r["outcome"] for r in velumo.distributed.retouch_files(client, shoot, tmp_path)}
    assert outcomes == {"skipped"}
    forced = velumo.distributed.retouch_files(client, shoot, tmp_path, force=True)
    assert {r["outcome"] for r in forced} == {"retouched"}


@pytest.mark.parametrize("arguments, message", [
    (dict(smooth=0), "smooth must be 1..10"),
    (dict(whiten=11), "whiten must be 1..10"),
    (dict(method="curve"), "method"),
    (dict(format="gif"), "format"),
    (dict(quality=101), "quality"),
])
def test_bad_usage_raises_before_any_task(client, shoot, tmp_path, arguments, message):
    with pytest.raises(ValueError, match=message):
        velumo.distributed.retouch_files(client, shoot, tmp_path, **arguments)
    assert not any(tmp_path.iterdir())


@pytest.mark.parametrize("inputs, output", [
    (lambda shoot: [os.fsencode(shoot / "a0.png") + b"\0.jpg"], lambda out: out),
    (lambda shoot: [shoot / "a0.png", str(shoot / "a1.png") + "\0"], lambda out: out),
    (lambda shoot: shoot, lambda out: os.fsencode(out) + b"/x.png\0/y.png"),
    (lambda shoot: shoot / "a0.png", lambda out: str(out / "a0.jpg") + "\0.png"),
])
def test_a_path_with_a_nul_byte_raises_before_any_task(client, shoot, tmp_path, inputs, output):
    with pytest.raises(ValueError, match="embedded null byte"):
        velumo.distributed.retouch_files(client, inputs(shoot), output(tmp_path), force=True)
    assert not any(tmp_path.iterdir())


def test_command_line_on_a_running_scheduler(client, shoot, cli, tmp_path):
    run_cli(cli, "--recursive", shoot, "-o", tmp_path / "cli")
    run = subprocess.run(
        [sys.executable, "-m", "velumo.distributed", "--scheduler", client.scheduler.address,
         "--recursive", "--report", tmp_path / "report.jsonl", shoot, "-o", tmp_path / "dask"],
        capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stderr
    assert "cut.jpg" in run.stderr and "noise.png" in run.stderr
    assert files_under(tmp_path / "dask") == files_under(tmp_path / "cli")
    assert len((tmp_path / "report.jsonl").read_text().splitlines()) == 10


def test_command_line_escapes_names_on_its_lines_and_reports_them_as_given(client, tmp_path):
    names = ["bad\x1b[2K\r.jpg", "two\nlines.jpg"]
    for name in names:
        (tmp_path / "in").mkdir(exist_ok=True)
        (tmp_path / "in" / name).write_bytes(b"not a picture")
    run = subprocess.run(
        [sys.executable, "-m", "velumo.distributed", "--scheduler", client.scheduler.address,
         "--report", tmp_path / "report.jsonl", tmp_path / "in", "-o", tmp_path / "out"],
        capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stderr
    assert "\x1b" not in run.stderr and "\r" not in run.stderr
    lines = run.stderr.splitlines()
    for shown in ["bad\\u001b[2K\\u000d.jpg", "two\\u000alines.jpg"]:
        assert len([line for line in lines if line.startswith(f"{tmp_path}/in/{shown}: failed: ")]) == 1
    assert lines[-1] == "0 retouched, 0 skipped, 2 failed"
    reported = [json.loads(line) for line in (tmp_path / "report.jsonl").read_text().splitlines()]
    assert sorted(record["input"] for record in reported) == sorted(f"{tmp_path}/in/{name}" for name in names)


def test_what_stopped_runs_left_is_removed_and_told_and_live_writers_keep_theirs(client, shoot,
                                                                              tmp_path):
    told = "removed {}/.velumo-Ab3xZ9, left by a run that was stopped"
    folder = tmp_path / "dask\x1b"
    with stopped_and_live_writers(folder), stopped_and_live_writers(folder / "day2"):
        with pytest.warns(velumo.LeftoverRemoved) as warnings:
            records = list(velumo.distributed.retouch_files(client, shoot, folder, recursive=True))
        assert {told.format(f"{tmp_path}/dask\\u001b{below}") for below in ("", "/day2")} == {
            str(warning.message) for warning in warnings}
        assert {name for name in os.listdir(folder) if name.startswith(".")} == {".velumo-Locked"}
    assert len([record for record in records if record["outcome"] == "retouched"]) == 8

    folder = tmp_path / "command line"
    with stopped_and_live_writers(folder):
        run = subprocess.run(
            [sys.executable, "-m", "velumo.distributed", "--scheduler", client.scheduler.address,
             shoot / "a0.png", "-o", folder],
            capture_output=True, text=True, timeout=120)
        assert sorted(os.listdir(folder)) == [".velumo-Locked", "a0.png"]
    assert run.returncode == 0, run.stderr
    assert "velumo: " + told.format(folder) in run.stderr.splitlines()


def test_command_line_starts_a_local_cluster_without_scheduler(shoot, cli, tmp_path):
    run_cli(cli, shoot / "a0.png", shoot / "a1.png", "-o", tmp_path / "cli")
    run = subprocess.run(
        [sys.executable, "-m", "velumo.distributed", "--workers", "2", "--quiet",
         shoot / "a0.png", shoot / "a1.png", "-o", tmp_path / "dask"],
        capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert files_under(tmp_path / "dask") == files_under(tmp_path / "cli")
    assert len(files_under(tmp_path / "dask")) == 2


@pytest.mark.parametrize("arguments", [
    ["--smooth", "0", "in", "-o", "out"],
    ["in"],
    ["--workers", "0", "in", "-o", "out"],
])
def test_command_line_bad_usage_exits_with_2(arguments, tmp_path):
    run = subprocess.run([sys.executable, "-m", "velumo.distributed", *arguments],
                         capture_output=True, text=True, cwd=tmp_path, timeout=60)
    assert run.returncode == 2 and "usage:" in run.stderr
    assert not any(tmp_path.iterdir())


def busy_worker(client, timeout=60):
    """The address of a worker that is retouching a picture right now."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for address, keys in client.processing().items():
            if any(str(key).startswith("velumo-") for key in keys):
                return address
        time.sleep(0.02)
    raise AssertionError("no worker took a picture")


def test_worker_killed_mid_batch_leaves_no_partial_result(client, cli, tmp_path):
    # Pictures that take a worker a few tenths of a second each, so that the
    # kill lands inside one.
    shoot = tmp_path / "large"
    picture = synthetic_picture(1500, 2000)
    for index in range(6):
        write_picture(shoot / f"p{index}.jpg", numpy.roll(picture, 100 * index, axis=1))
    expected = files_under(run_and_return(cli, shoot, tmp_path / "cli"))
    pids = client.run(os.getpid)

    records = velumo.distributed.retouch_files(client, shoot, tmp_path / "dask")
    victim = busy_worker(client)
    os.kill(pids[victim], signal.SIGKILL)
    outcomes = [record["outcome"] for record in records]

    assert outcomes == ["retouched"] * 6
    assert files_under(tmp_path / "dask") == expected
    client.wait_for_workers(2, timeout=60)
    assert pids[victim] not in client.run(os.getpid).values()


def run_and_return(cli, source, output):
    run_cli(cli, source, "-o", output)
    return output
