#!/usr/bin/env bash
# tools/velumo-camera up to the sink: frames from a test source through the
# element into a file instead of a loopback device (v4l2loopback cannot be
# loaded on the test machines), and its refusals of bad options and of a
# missing loopback device.
#   camera_test.sh CAMERA_SCRIPT WORK_DIR
set -euo pipefail
camera=$1 work=$2
mkdir -p "$work"
status=0

"$camera" --smooth 3 --whiten 9 --method balance --threads 2 \
  --source "videotestsrc num-buffers=5 pattern=smpte ! video/x-raw,width=320,height=240" \
  --sink "video/x-raw,format=YUY2 ! filesink location=$work/camera.yuv" >/dev/null
frame_bytes=$((320 * 240 * 2))
size=$(stat -c %s "$work/camera.yuv")
if ((size != 5 * frame_bytes)); then
  echo "FAIL: the pipeline wrote $size bytes, not 5 YUY2 frames of 320x240" >&2
  status=1
fi

# Numbers are decimal, leading zeros or not: each case is a part that the
# printed pipeline must hold, then the options. gst-launch-1.0 would read a
# leading zero as octal too, so the pipeline carries the plain number.
accepted() {
  local expected=$1 output errors code=0
  shift
  output=$("$camera" "$@" --print 2>"$work/errors") || code=$?
  errors=$(<"$work/errors")
  if ((code != 0)) || [[ -n "$errors" || " $output " != *" $expected "* ]]; then
    echo "FAIL: velumo-camera $* --print gave status $code, '$output' and: $errors" >&2
    status=1
  fi
}
accepted smooth-level=10 --smooth 010
accepted smooth-level=8 --smooth 08
accepted whiten-level=9 --whiten 0009
accepted threads=64 --threads 064
accepted threads=0 --threads 000

# Each refusal: the options, then a word its message, one line, must hold.
refusal() {
  local expected=$1 output code=0
  shift
  output=$("$camera" "$@" 2>&1) || code=$?
  if ((code != 2)) || [[ "$output" != *"$expected"* || "$output" == *$'\n'* ]]; then
    echo "FAIL: velumo-camera $* gave status $code and: $output" >&2
    status=1
  fi
}
refusal "--smooth takes a level from 1 to 10" --smooth 11
refusal "--whiten takes a level from 1 to 10" --whiten 0
refusal "--method takes log or balance" --method curve
refusal "--threads takes 0" --threads many
refusal "--threads takes 0" --threads 065
refusal "--smooth takes a level from 1 to 10" --smooth 018
refusal "--smooth takes a level from 1 to 10" --smooth 99999999999999999999
refusal "--whiten takes a level from 1 to 10" --whiten 1e1
refusal "unknown option" --fast
refusal "load v4l2loopback first" --loopback /dev/video-absent --source "videotestsrc num-buffers=1"
exit "$status"
