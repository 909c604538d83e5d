#!/usr/bin/env bash
# The GStreamer element at 1080p on one thread on B,G,R frames and on I420
# frames (converted to B,G,R and back inside), side by side: the sample
# portrait scaled to 1920x1080, repeated by imagefreeze, the two pipelines
# alternated ROUNDS times in one run, each rate the best of its rounds, timed
# from PLAYING to the end. Target: I420 takes at most 1.3x the time of B,G,R.
# The exit status is 1 when it is missed. Run it on one core.
#
# Usage: taskset -c CORE bench/i420_fps.sh [BUILD_DIR] [ROUNDS]   (default /tmp/velumo-video-fps, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/gst_rows.sh

build="${1:-/tmp/velumo-video-fps}"
rounds="${2:-5}"
size=1920x1080
frames=150

gst_bench_setup "$build"

declare -A pixel_format=([bgr]=bgr24 [i420]=yuv420p) caps_format=([bgr]=BGR [i420]=I420)
for format in bgr i420; do
  ffmpeg -nostdin -v error -y -i tests/fixtures/sample-portrait.bmp \
    -vf "scale=$size,format=${pixel_format[$format]}" -frames:v 1 -f rawvideo "$work/$size.$format"
  fps[$format,$size]=0
done
for ((round = 0; round < rounds; ++round)); do
  for format in bgr i420; do
    rate=$(gst_fps "$frames" "$(gst_source "$size" "$format" "$frames") ! velumo threads=1")
    fps[$format,$size]=$(awk -v a="${fps[$format,$size]}" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
done

echo "The GStreamer element on B,G,R and I420 frames, frames per second, best of $rounds rounds"
cpu_line
echo
echo "| run | size | threads | frames/s |"
echo "|---|---|--:|--:|"
for format in bgr i420; do
  echo "| velumo on ${caps_format[$format]} | $size | 1 | ${fps[$format,$size]} |"
done
echo
target "I420 at $size on 1 thread, time over BGR" "$(ratio "${fps[bgr,$size]}" "${fps[i420,$size]}")" "at most" 1.3
exit "$missed"
