"""Portrait retouching of numpy pictures and of picture files.

retouch() works on H x W x 3 and H x W x 4 uint8 arrays in BGR or RGB
order; retouch_file() takes one picture file exactly as the velumo command
line does; velumo.distributed spreads many files over a Dask cluster. Each
takes faces=True (or boxes from find_faces()) to retouch only the faces.
"""

import json
import os
import warnings

from ._velumo import (
    LEVEL_MAX,
    LEVEL_MIN,
    METHOD_DEFAULT,
    PNG_COMPRESSION_DEFAULT,
    QUALITY_DEFAULT,
    SMOOTH_DEFAULT,
    WHITEN_DEFAULT,
    Error,
    NoFaceFound,
    __version__,
    find_faces,
    retouch,
)
from . import _velumo

__all__ = [
    "Error",
    "LEVEL_MAX",
    "LEVEL_MIN",
    "METHOD_DEFAULT",
    "PNG_COMPRESSION_DEFAULT",
    "QUALITY_DEFAULT",
    "SMOOTH_DEFAULT",
    "WHITEN_DEFAULT",
    "LeftoverRemoved",
    "NoFaceFound",
    "__version__",
    "find_faces",
    "retouch",
    "retouch_file",
]


class LeftoverRemoved(UserWarning):
    """A temporary file that a stopped run left among the results, removed
    before the results were written. The message names it escaped as
    messages escape names."""


def _remove_leftovers(groups):
    """Removes what stopped runs left in the folders of the planned results,
    as the command line does before it writes, and warns of each file, to
    the caller of the function that called this."""
    for path in _velumo.remove_leftovers(groups):
        warnings.warn(f"removed {_velumo.escaped(path)}, left by a run that was stopped",
                      LeftoverRemoved, stacklevel=3)


def _warn_of_no_face(record, stacklevel):
    """A NoFaceFound warning for the record of a face-aware retouch that
    found no face."""
    if record.get("faces") == []:
        warnings.warn(f"{_velumo.escaped(os.fsencode(record['input']))}: {record['reason']}",
                      NoFaceFound, stacklevel=stacklevel + 1)


def retouch_file(input, output, smooth=SMOOTH_DEFAULT, whiten=WHITEN_DEFAULT,
                 method=METHOD_DEFAULT, force=False, format=None, quality=QUALITY_DEFAULT,
                 png_compression=PNG_COMPRESSION_DEFAULT, faces=None):
    """Retouches one picture file into output, as `velumo input -o output` does.

    The result is turned upright and keeps the input's metadata and colour
    profile; it is written to a temporary file renamed into place. An input
    is never overwritten, and an existing result is left alone unless force
    is set. format ("png", "jpg", "tif", "webp") must agree with output's
    extension, which decides it when format is None. quality (1..100) is for
    JPEG and WebP, png_compression (0..9) for PNG and TIFF. Temporary files
    that stopped runs left in the result's folder, and that no live writer
    holds, are removed first, each with a LeftoverRemoved warning. faces, as
    retouch() takes it, keeps the retouch in the faces only; the record then
    carries the boxes used as "faces", and a picture without a face is kept
    as it was, with a NoFaceFound warning.

    Returns the picture's record as the command line's --report writes it:
    input, result, outcome ("retouched", "skipped" or "failed"), reason,
    megapixels, seconds, with the paths as given. A picture that cannot be
    read or written is a failed record; bad usage raises ValueError or
    TypeError, as does a path that holds a NUL byte ("embedded null byte").
    Messages show names escaped as the report's JSON escapes them.
    """
    if os.path.isdir(input):
        raise ValueError(f"{_velumo.escaped(os.fsencode(input))} is a folder; "
                         "velumo.distributed.retouch_files takes folders")
    settings = _velumo.checked_settings(smooth, whiten, method, format, quality,
                                        png_compression, force, faces)
    groups, refused, settings = _velumo.plan_batch([os.fsencode(input)], os.fsencode(output),
                                                   False, settings)
    _remove_leftovers(groups)
    lines = refused or _velumo.retouch_planned(groups[0], settings, False)
    record = json.loads(lines[0])
    _warn_of_no_face(record, stacklevel=2)
    return record
