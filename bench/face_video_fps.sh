#!/usr/bin/env bash
# The GStreamer element's face-aware mode at 1080p on one thread, beside the
# element without it, in one run on this machine: the sample portrait
# scaled to 1920x1080, B,G,R,x and I420, repeated by imagefreeze; each row
# the best of three runs, timed from PLAYING to the end. The rows:
# - velumo alone;
# - face-aware with face-interval=1000: one search, then the tracker, the
#   region weight and the mix on every frame;
# - face-aware at its default, a search every 5 frames in step with them.
# Targets, as ratios within the run: face-aware at most 1.5x the element
# without it, on B,G,R,x and on I420, with its default interval and with
# the region and mix alone. The exit status is 1 when a target is missed.
#
# Usage: taskset -c CORES bench/face_video_fps.sh [BUILD_DIR]   (default /tmp/velumo-video-fps)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/gst_rows.sh

build="${1:-/tmp/velumo-video-fps}"
size=1920x1080
frames=151

gst_bench_setup "$build"

declare -A pixel_format=([bgrx]=bgr0 [i420]=yuv420p) caps_format=([bgrx]=BGRx [i420]=I420)
declare -A modes=([plain]="" [mix]="face-aware=true face-interval=1000" [faces]="face-aware=true")
declare -A labels=([plain]="velumo" [mix]="velumo face-aware=true face-interval=1000 (region and mix)"
                   [faces]="velumo face-aware=true (a search every 5 frames)")

echo "The GStreamer element with and without face-aware, frames per second"
cpu_line
echo
echo "| run | size | threads | frames/s |"
echo "|---|---|--:|--:|"
for format in bgrx i420; do
  ffmpeg -nostdin -v error -y -i tests/fixtures/sample-portrait.bmp \
    -vf "scale=$size,format=${pixel_format[$format]}" -frames:v 1 -f rawvideo "$work/$size.$format"
  for mode in plain mix faces; do
    row "$mode-$format" "${labels[$mode]} on ${caps_format[$format]}" "$size" 1 \
      gst_fps "$frames" "$(gst_source "$size" "$format" "$frames") ! velumo threads=1 ${modes[$mode]}"
  done
done

echo
for format in bgrx i420; do
  for mode in mix faces; do
    target "${labels[$mode]} on ${caps_format[$format]}, time over velumo alone" \
      "$(ratio "${fps[plain-$format,$size]}" "${fps[$mode-$format,$size]}")" "at most" 1.5
  done
done
exit "$missed"
