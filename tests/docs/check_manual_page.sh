#!/usr/bin/env bash
# A manual page renders without a warning (-k: its UTF-8 read as man-db
# reads it). Given the program it documents, every example of the program's
# --help (the indented lines after "Examples:") is also a line of its own in
# the rendered page, so that it can be copied whole.
#   check_manual_page.sh GROFF PAGE[.gz] [PROGRAM]
set -euo pipefail
groff=$1 page=$2 program=${3:-}

warnings_file=$(mktemp)
trap 'rm -f "$warnings_file"' EXIT
# -P-cbou: plain text without bold, underlining or colour.
rendered=$(zcat -f "$page" | "$groff" -k -man -Tutf8 -ww -P-cbou 2>"$warnings_file")
warnings=$(<"$warnings_file")
status=0
if [[ -n "$warnings" ]]; then
  echo "FAIL: $page renders with warnings:" >&2
  echo "$warnings" >&2
  status=1
fi
[[ -z "$program" ]] && exit "$status"

examples=$("$program" --help | sed -n '/^Examples:$/,/^$/{/^  /s/^ *//p}')
if [[ -z "$examples" ]]; then
  echo "FAIL: $program --help shows no examples" >&2
  exit 1
fi
lines=$(sed 's/^ *//; s/ *$//' <<<"$rendered")
while IFS= read -r example; do
  if ! grep -qxF -- "$example" <<<"$lines"; then
    echo "FAIL: the example '$example' of $program --help is not a line of its own in $page" >&2
    status=1
  fi
done <<<"$examples"
exit "$status"
