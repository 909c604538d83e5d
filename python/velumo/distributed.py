"""Retouching picture files on a Dask cluster, one task per picture.

retouch_files() plans a batch exactly as the velumo command line does
(folders expanded, their trees mirrored into the output folder, inputs never
overwritten, existing results skipped unless force is set) and submits
every picture as a task of its own. Workers must see the same paths as the
caller, as they do on one machine or over a shared file system.

A picture that fails is a record with its reason, never a lost batch. A
worker that dies while it retouches a picture leaves no partial result,
since results are written to a temporary file and renamed into place, and
the scheduler gives the picture to another worker.

    python3 -m velumo.distributed [--scheduler ADDRESS] INPUT... -o OUTPUT

runs a batch on a running cluster, or without --scheduler on a local
cluster of worker processes.
"""

import argparse
import json
import os
import sys
import uuid
import warnings

import velumo
from velumo import _velumo

__all__ = ["retouch_files", "main"]


def retouch_files(client, inputs, output, *, smooth=velumo.SMOOTH_DEFAULT,
                  whiten=velumo.WHITEN_DEFAULT, method=velumo.METHOD_DEFAULT, format=None,
                  quality=velumo.QUALITY_DEFAULT,
                  png_compression=velumo.PNG_COMPRESSION_DEFAULT, recursive=False, force=False,
                  faces=None):
    """Retouches files and folders on the workers of a dask.distributed Client.

    inputs is a path or a list of paths; output is a folder, or the result
    file when the only input is one picture. The settings are those of
    velumo.retouch_file(); recursive takes the subfolders of input folders
    too. Returns an iterator over the pictures' records, as retouch_file()
    returns them, in the order the pictures finish; every picture is
    submitted before this returns. Bad usage, and a path that holds a NUL
    byte, raise ValueError and submit nothing. Temporary files that stopped
    runs left in the results' folders are removed first, as retouch_file()
    removes them, each with a velumo.LeftoverRemoved warning. faces, as
    retouch_file() takes it, is found on the workers; a record without a
    face comes with a velumo.NoFaceFound warning.
    """
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    settings = _velumo.checked_settings(smooth, whiten, method, format, quality,
                                        png_compression, force, faces)
    groups, refused, settings = _velumo.plan_batch([os.fsencode(path) for path in inputs],
                                                   os.fsencode(output), recursive, settings)
    velumo._remove_leftovers(groups)
    # Inputs that share a result run as one task, which gives the result to
    # the first that reads as a picture, as the command line does.
    futures = {client.submit(_retouch_on_worker, group, settings,
                             key=f"velumo-retouch-{uuid.uuid4().hex}"): group
               for group in groups}
    return _records_as_completed(refused, futures)


def _retouch_on_worker(group, settings):
    return [json.loads(line) for line in _velumo.retouch_planned(group, settings, True)]


def _records_as_completed(refused, futures):
    from distributed import as_completed

    for line in refused:
        yield json.loads(line)
    for future in as_completed(futures):
        if future.status == "finished":
            for record in future.result():
                velumo._warn_of_no_face(record, stacklevel=2)
                yield record
        else:
            reason = f"the task failed: {future.exception()!r}"
            for source, result in futures[future]:
                yield json.loads(_velumo.failed_record(source, result, reason))
        future.release()


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m velumo.distributed",
        description="Retouches picture files and folders on a Dask cluster.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="picture files or folders")
    parser.add_argument("-o", "--output", required=True,
                        help="result folder, or result file for a single picture")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running scheduler; a local cluster without it")
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                        help="worker processes of the local cluster (default: one per CPU "
                             "this process may use)")
    parser.add_argument("--smooth", type=int, default=velumo.SMOOTH_DEFAULT)
    parser.add_argument("--whiten", type=int, default=velumo.WHITEN_DEFAULT)
    parser.add_argument("--method", choices=["log", "balance"], default=velumo.METHOD_DEFAULT)
    parser.add_argument("--format", help="format of the results (default: png)")
    parser.add_argument("--quality", type=int, default=velumo.QUALITY_DEFAULT,
                        help="quality of JPEG and WebP results, 1..100")
    parser.add_argument("--png-compression", type=int, default=velumo.PNG_COMPRESSION_DEFAULT,
                        help="compression of PNG and TIFF results, 0..9")
    parser.add_argument("--recursive", action="store_true", help="take subfolders too")
    parser.add_argument("--force", action="store_true", help="replace existing results")
    parser.add_argument("--report", metavar="FILE",
                        help="write every picture's record to FILE, one JSON line each")
    parser.add_argument("--quiet", action="store_true", help="report failures only")
    arguments = parser.parse_args(argv)
    if arguments.workers < 1:
        parser.error("--workers must be at least 1")
    return parser, arguments


def _client(arguments):
    from distributed import Client

    if arguments.scheduler:
        return Client(arguments.scheduler)
    # A client that starts its own local cluster closes it when it closes.
    return Client(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                  dashboard_address=None)


def _run(client, arguments, report):
    with warnings.catch_warnings(record=True) as notices:
        warnings.simplefilter("always", velumo.LeftoverRemoved)
        records = retouch_files(client, arguments.inputs, arguments.output,
                                smooth=arguments.smooth, whiten=arguments.whiten,
                                method=arguments.method, format=arguments.format,
                                quality=arguments.quality,
                                png_compression=arguments.png_compression,
                                recursive=arguments.recursive,
                                force=arguments.force)
    _tell(notices, arguments.quiet)
    counts = {"retouched": 0, "skipped": 0, "failed": 0}
    for record in records:
        counts[record["outcome"]] += 1
        if report:
            report.write(json.dumps(record, separators=(",", ":")) + "\n")
        if record["outcome"] == "failed" or not arguments.quiet:
            detail = f": {_shown(record['reason'])}" if record["reason"] else ""
            print(f"{_shown(record['input'])}: {record['outcome']}{detail}", file=sys.stderr)
    if not arguments.quiet:
        print(", ".join(f"{count} {name}" for name, count in counts.items()), file=sys.stderr)
    return 1 if counts["failed"] else 0


def _tell(notices, quiet):
    """Says what the batch removed as the velumo command line says it, unless
    quiet; any other warning is shown as Python shows it."""
    for notice in notices:
        if not issubclass(notice.category, velumo.LeftoverRemoved):
            warnings.showwarning(notice.message, notice.category, notice.filename, notice.lineno)
        elif not quiet:
            print(f"velumo: {notice.message}", file=sys.stderr)


def _shown(text):
    """A record's text as a line for a person shows it: no control
    character of a name reaches the terminal."""
    return _velumo.escaped(os.fsencode(text))


def main(argv=None):
    """The command line; returns 0 when every picture was retouched or
    skipped, 1 when some failed, 2 for bad usage."""
    parser, arguments = _arguments(argv)
    try:
        _velumo.checked_settings(arguments.smooth, arguments.whiten, arguments.method,
                                 arguments.format, arguments.quality, arguments.png_compression,
                                 arguments.force)
    except ValueError as error:
        parser.error(str(error))
    with _client(arguments) as client:
        report = open(arguments.report, "w", encoding="utf-8") if arguments.report else None
        try:
            return _run(client, arguments, report)
        except ValueError as error:
            parser.error(str(error))
        finally:
            if report:
                report.close()


if __name__ == "__main__":
    sys.exit(main())
