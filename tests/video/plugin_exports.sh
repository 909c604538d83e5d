#!/usr/bin/env bash
# Checks that a plug-in defines exactly the named dynamic symbols: its
# host's entry points, and nothing of the library it links.
#   plugin_exports.sh NM PLUGIN SYMBOL...
set -euo pipefail
nm=$1 plugin=$2
shift 2
expected=$(printf '%s\n' "$@" | sort)
defined=$("$nm" -D --defined-only "$plugin" | awk '{print $NF}' | sort)
if [ "$defined" != "$expected" ]; then
  echo "$plugin defines these dynamic symbols:" >&2
  echo "$defined" >&2
  echo "expected exactly:" >&2
  echo "$expected" >&2
  exit 1
fi
echo "$plugin exports only: $*"
