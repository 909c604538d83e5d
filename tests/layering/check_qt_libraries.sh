#!/bin/sh
# Fails when FILE loads a library of Qt, by itself or through the libraries
# it loads, other than the ones named after it (libQt6Core, ...).
#   check_qt_libraries.sh FILE [ALLOWED_LIBRARY...]
set -eu
file=$1
shift
loaded=$(ldd "$file") || { echo "ldd cannot read $file" >&2; exit 1; }
status=0
for library in $(printf '%s\n' "$loaded" | awk '$1 ~ /^libQt/ {print $1}'); do
  allowed=no
  for name in "$@"; do
    case $library in "$name".so*) allowed=yes ;; esac
  done
  if [ $allowed = no ]; then
    echo "$file loads $library" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "$file loads no library of Qt${1:+ but $*}"
exit $status
