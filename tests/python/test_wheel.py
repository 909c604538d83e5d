"""The wheel that pip builds from the source tree, and the package that pip
installed from it: tagged for the interpreter that built it, holding the
package and nothing else, and imported from the virtual environment.

VELUMO_WHEELS names the folder of the wheel, VELUMO_PACKAGE_SOURCE the
package's Python files in the source tree.
"""

import os
import pathlib
import sys
import sysconfig
import zipfile

import velumo

DIST_INFO = f"velumo-{velumo.__version__}.dist-info"


def the_wheel():
    wheels = sorted(pathlib.Path(os.environ["VELUMO_WHEELS"]).glob("*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


def interpreter_tag():
    """python-abi-platform for a CPython extension of this interpreter."""
    version = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{version}-{version}-{platform}"


def test_the_wheel_is_tagged_for_this_interpreter():
    wheel = the_wheel()
    assert wheel.name == f"velumo-{velumo.__version__}-{interpreter_tag()}.whl"
    with zipfile.ZipFile(wheel) as archive:
        fields = archive.read(f"{DIST_INFO}/WHEEL").decode().splitlines()
    assert f"Tag: {interpreter_tag()}" in fields
    assert "Root-Is-Purelib: false" in fields


def test_the_wheel_holds_the_package_with_the_extension_for_this_interpreter():
    with zipfile.ZipFile(the_wheel()) as archive:
        names = {name for name in archive.namelist() if not name.startswith(DIST_INFO + "/")}
    sources = pathlib.Path(os.environ["VELUMO_PACKAGE_SOURCE"]).glob("*.py")
    extension = "velumo/_velumo" + sysconfig.get_config_var("EXT_SUFFIX")
    assert names == {f"velumo/{source.name}" for source in sources} | {extension}


def test_the_package_is_the_one_pip_installed_in_the_virtual_environment():
    assert sys.prefix != sys.base_prefix
    installed = pathlib.Path(sysconfig.get_paths()["platlib"]) / "velumo"
    assert pathlib.Path(velumo.__file__).parent == installed
    assert pathlib.Path(velumo._velumo.__file__).parent == installed
