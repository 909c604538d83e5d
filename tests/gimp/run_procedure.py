# Runs plug-in-velumo-retouch in GIMP's batch mode (python-fu-eval) on the
# picture VELUMO_GIMP_PICTURE, in the layouts and precisions that the plug-in
# takes, and writes each layer before and after as raw 8-bit bytes into the
# folder VELUMO_GIMP_OUTPUT with a manifest that layer_check compares with the
# library's bytes; the face-aware cases name the faces that the layer holds.
# A grey layer must be refused with the plug-in's message. The plug-in's
# messages go to GIMP's console, where tools/run-gimp-tests looks for the
# one that says no face was found. The manifest ends with "complete" only
# when every case ran.
import os

import gi

gi.require_version("Gimp", "3.0")
gi.require_version("Gegl", "0.4")
from gi.repository import Gegl, Gimp, Gio  # noqa: E402

PROCEDURE = "plug-in-velumo-retouch"
OUTPUT = os.environ["VELUMO_GIMP_OUTPUT"]
PICTURE = os.environ["VELUMO_GIMP_PICTURE"]
METHODS = {"log": 0, "balance": 1}
DEFAULTS = {"smooth-level": 8, "whiten-level": 5, "whiten-method": "log"}
# The portrait's one face, as the plug-in must find it.
FACE = {"faces": True}


def loaded():
    return Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path(PICTURE))


def layer_bytes(layer, channels):
    buffer = layer.get_buffer()
    return buffer.get(buffer.get_extent(), 1.0, "R'G'B'A u8" if channels == 4 else "R'G'B' u8",
                      Gegl.AbyssPolicy.NONE)


def run(image, layer, arguments):
    procedure = Gimp.get_pdb().lookup_procedure(PROCEDURE)
    config = procedure.create_config()
    config.set_property("run-mode", Gimp.RunMode.NONINTERACTIVE)
    config.set_property("image", image)
    config.set_core_object_array("drawables", [layer])
    for name, value in arguments.items():
        config.set_property(name, value)
    result = procedure.run(config)
    return result.index(0), Gimp.get_pdb().get_last_error()


def cleared_quarter(image, layer, left, top):
    """An alpha that varies, so that copying it is seen: an ellipse in the
    quarter of the layer at (left, top), in halves, made transparent."""
    layer.add_alpha()
    width, height = layer.get_width(), layer.get_height()
    image.select_ellipse(Gimp.ChannelOps.REPLACE, left * width // 2, top * height // 2, width // 2,
                         height // 2)
    layer.edit_clear()
    Gimp.Selection.none(image)


def with_alpha(image, layer):
    cleared_quarter(image, layer, 0, 0)


def with_alpha_away_from_the_face(image, layer):
    cleared_quarter(image, layer, 1, 1)


def sixteen_bit(image, layer):
    image.convert_precision(Gimp.Precision.U16_NON_LINEAR)


def selected(image, layer):
    Gimp.context_set_feather(False)
    Gimp.context_set_antialias(False)
    image.select_rectangle(Gimp.ChannelOps.REPLACE, 120, 90, 300, 200)


def without_the_person(image, layer):
    # The backdrop and the model on the right: skin-coloured, but no face.
    image.crop(320, image.get_height(), 480, 0)


# name, preparation, the procedure's arguments (defaults where missing), the
# faces that the face-aware retouch must find (-1: the default retouch).
CASES = [
    ("RGB, defaults", None, {}, -1),
    ("RGBA, balance", with_alpha, {"smooth-level": 3, "whiten-level": 9, "whiten-method": "balance"}, -1),
    ("16-bit RGB through 8-bit", sixteen_bit, {"smooth-level": 10, "whiten-level": 1}, -1),
    ("RGB, a rectangle selected", selected, {"whiten-level": 7}, -1),
    ("RGB, faces", None, FACE, 1),
    ("RGBA, faces, balance", with_alpha_away_from_the_face, {**FACE, "whiten-method": "balance"}, 1),
    ("RGB, faces, a rectangle selected", selected, {**FACE, "smooth-level": 5}, 1),
    ("RGB, faces, no face in the picture", without_the_person, FACE, 0),
]


def retouched_case(index, name, prepare, arguments, faces):
    image = loaded()
    layer = image.get_layers()[0]
    if prepare:
        prepare(image, layer)
    channels = 4 if layer.has_alpha() else 3
    before = layer_bytes(layer, channels)
    status, error = run(image, layer, arguments)
    if status != Gimp.PDBStatusType.SUCCESS:
        raise RuntimeError(f"{name}: the procedure failed: {error}")
    after = layer_bytes(layer, channels)
    paths = [os.path.join(OUTPUT, f"case{index}.{when}") for when in ("before", "after")]
    for path, pixels in zip(paths, (before, after)):
        with open(path, "wb") as file:
            file.write(pixels)
    settings = {**DEFAULTS, **arguments}
    _, selection, x, y, right, bottom = Gimp.Selection.bounds(image)
    if not selection:
        x, y, right, bottom = 0, 0, layer.get_width(), layer.get_height()
    fields = [name, *paths, layer.get_width(), layer.get_height(), channels,
              settings["smooth-level"], settings["whiten-level"], METHODS[settings["whiten-method"]],
              x, y, right - x, bottom - y, faces]
    image.delete()
    return "\t".join(str(field) for field in fields)


def grey_is_refused():
    image = loaded()
    image.convert_grayscale()
    layer = image.get_layers()[0]
    before = layer_bytes(layer, 3)
    status, error = run(image, layer, {})
    if status == Gimp.PDBStatusType.SUCCESS or "RGB layers only" not in (error or ""):
        raise RuntimeError(f"a grey layer was not refused with the message: {status} {error}")
    if layer_bytes(layer, 3) != before:
        raise RuntimeError("the refused grey layer changed")
    print(f"grey layer refused: {error}")
    image.delete()


Gimp.message_set_handler(Gimp.MessageHandlerType.CONSOLE)
lines = [retouched_case(index, *case) for index, case in enumerate(CASES)]
grey_is_refused()
with open(os.path.join(OUTPUT, "manifest"), "w") as manifest:
    manifest.write("\n".join(lines + ["complete"]) + "\n")
