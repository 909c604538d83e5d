#!/bin/sh
# Makes a fresh virtual environment that sees the interpreter's own packages
# (numpy, pytest, Pillow, Dask), builds the package's wheel from the source
# tree with pip, as a user does, and installs the wheel there with pip.
# Nothing comes from a package registry: the build tools are the ones
# installed, so the build runs without isolation.
#   install_in_venv.sh PYTHON SOURCE_DIR VENV WHEEL_DIR
set -eu
python=$1
source=$2
venv=$3
wheels=$4
rm -rf "$venv" "$wheels"
"$python" -m venv --system-site-packages "$venv"
pip="$venv/bin/python -m pip --disable-pip-version-check --no-input"
$pip wheel --no-index --no-build-isolation --no-deps --wheel-dir "$wheels" "$source"
# The dependencies are checked, and found among the interpreter's packages.
$pip install --no-index "$wheels"/velumo-*.whl
