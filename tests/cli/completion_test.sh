#!/usr/bin/env bash
# The bash completion of velumo offers the values and options it should.
# Usage: completion_test.sh COMPLETION_FILE
# bash-completion is not written for -e and -u, so failures are checked here.
source /usr/share/bash-completion/bash_completion
source "$1" || exit 1

completes() {
  local expected="$1"
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _velumo
  if [[ "${COMPREPLY[*]}" != "$expected" ]]; then
    echo "'${COMP_LINE}' completes to '${COMPREPLY[*]}', not '$expected'" >&2
    exit 1
  fi
}

completes "png jpg tif webp" velumo --format ""
completes "log balance" velumo shoot --method ""
completes "--files-from" velumo --fi
completes "--png-compression" velumo --png
completes "h264 hevc vp9 av1 ffv1" velumo clip.mp4 --video-codec ""
completes "--video-codec" velumo --vid
