#!/usr/bin/env bash
# The GStreamer element at 1080p on one thread, BGR frames and I420 frames
# (converted to B,G,R and back inside), side by side: the two pipelines of
# bench/video_fps.sh, alternated ROUNDS times in one run on one core, each
# rate the best of its rounds, and the target: I420 takes at most 1.3x the
# time of BGR. The exit status is 1 when it is missed.
#
# Usage: bench/i420_fps.sh [BUILD_DIR] [ROUNDS] [CORE]
#   (defaults /tmp/velumo-i420-fps, 5, the last core this shell may use)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-/tmp/velumo-i420-fps}"
rounds="${2:-5}"
core="${3:-$(taskset -cp $$ | sed 's/.*[,-]//')}"
frames=150

tools/install-deps video >/dev/null
cmake --preset release -B "$build" -DVELUMO_BUILD_TESTS=OFF -DVELUMO_BUILD_APP=OFF \
  -DVELUMO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target gstvelumo >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH="$build/gstreamer-1.0" GST_REGISTRY="$work/registry.bin"

declare -A pixel_format=([bgr]=bgr24 [i420]=yuv420p) best=([bgr]=0 [i420]=0)
for format in bgr i420; do
  ffmpeg -nostdin -v error -y -i tests/fixtures/sample-portrait.bmp \
    -vf "scale=1920x1080,format=${pixel_format[$format]}" -frames:v 1 -f rawvideo "$work/frame.$format"
done

# Frames per second of the frames after the first, from PLAYING to the end.
fps() {
  local format=$1 seconds
  seconds=$(taskset -c "$core" gst-launch-1.0 filesrc location="$work/frame.$format" \
      ! rawvideoparse format="$format" width=1920 height=1080 framerate=25/1 \
      ! imagefreeze num-buffers=$frames ! velumo threads=1 ! fakesink 2>&1 |
    sed -n 's/^Execution ended after \([0-9]*\):\([0-9]*\):\([0-9.]*\)$/\1 \2 \3/p' |
    awk '{ print $1 * 3600 + $2 * 60 + $3 }')
  [[ -n "$seconds" ]] || { echo "gst-launch-1.0 failed on $format frames" >&2; exit 1; }
  awk -v frames=$((frames - 1)) -v seconds="$seconds" 'BEGIN { printf "%.1f", frames / seconds }'
}

for ((round = 0; round < rounds; ++round)); do
  for format in bgr i420; do
    rate=$(fps "$format")
    best[$format]=$(awk -v a="${best[$format]}" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
done

ratio=$(awk -v a="${best[bgr]}" -v b="${best[i420]}" 'BEGIN { printf "%.2f", a / b }')
echo "velumo at 1920x1080 on 1 thread, core $core, best of $rounds rounds"
echo "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'))"
echo "| element, 1920x1080, 1 thread | frames/s |"
echo "|---|--:|"
echo "| velumo on BGR | ${best[bgr]} |"
echo "| velumo on I420 | ${best[i420]} |"
if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.3) }'; then
  echo "- I420 at 1920x1080 on 1 thread, time over BGR: ${ratio}x (target at most 1.3x): met"
else
  echo "- I420 at 1920x1080 on 1 thread, time over BGR: ${ratio}x (target at most 1.3x): MISSED"
  exit 1
fi
