"""Portrait retouching of numpy pictures and of picture files.

retouch() works on H x W x 3 uint8 arrays in BGR or RGB order;
retouch_file() takes one picture file exactly as the velumo command line
does; velumo.distributed spreads many files over a Dask cluster.
"""

import json
import os

from ._velumo import (
    LEVEL_MAX,
    LEVEL_MIN,
    METHOD_DEFAULT,
    QUALITY_DEFAULT,
    SMOOTH_DEFAULT,
    WHITEN_DEFAULT,
    Error,
    __version__,
    retouch,
)
from . import _velumo

__all__ = [
    "Error",
    "LEVEL_MAX",
    "LEVEL_MIN",
    "METHOD_DEFAULT",
    "QUALITY_DEFAULT",
    "SMOOTH_DEFAULT",
    "WHITEN_DEFAULT",
    "__version__",
    "retouch",
    "retouch_file",
]


def retouch_file(input, output, smooth=SMOOTH_DEFAULT, whiten=WHITEN_DEFAULT,
                 method=METHOD_DEFAULT, force=False, format=None, quality=QUALITY_DEFAULT):
    """Retouches one picture file into output, as `velumo input -o output` does.

    The result keeps the input's orientation (turned upright), metadata and
    colour profile, and is written through a temporary file renamed into
    place. An input is never overwritten; an existing result is left alone
    unless force is set. format ("png", "jpg", "tif", "webp") defaults to
    the one output's extension names. Returns the picture's record as the
    command line's --report writes it: input, result, outcome ("retouched",
    "skipped" or "failed"), reason, megapixels, seconds. Bad usage raises
    ValueError; a picture that cannot be read or written is a failed record.
    """
    if os.path.isdir(input):
        raise ValueError(f"{os.fsdecode(input)} is a folder; velumo.distributed.retouch_files "
                         "takes folders")
    settings = _velumo.checked_settings(smooth, whiten, method, format, quality, force)
    tasks, records, settings = _velumo.plan_batch([os.fsencode(input)], os.fsencode(output),
                                                  False, settings)
    if records:
        return json.loads(records[0])
    (source, result), = tasks
    return json.loads(_velumo.retouch_planned(source, result, settings, False))
