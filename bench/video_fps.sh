#!/usr/bin/env bash
# Frames per second of the video plug-ins and of their peers at 720p, 1080p
# and 2160p, in one run on this machine:
# - GStreamer: videoconvert alone (B,G,R to B,G,R,x, what a pipeline pays to
#   reach a filter), the gaussianblur pipeline at its defaults
#   (videoconvert ! gaussianblur ! videoconvert), and the element velumo on
#   BGR, on BGRx and on I420 (converted to B,G,R and back inside) at 1
#   thread and at every core;
# - ffmpeg's bilateral and smartblur filters at their defaults, on 1 filter
#   thread and on every core;
# - the core's entry called directly on the same 1080p frame, B,G,R and
#   B,G,R,x, on 1 thread;
# - the frei0r filter inside ffmpeg and melt (bench/frei0r_fps.sh).
# Every run retouches one frame of the sample portrait, scaled to the size,
# again and again, and throws the results away; each row of ours is the
# best of three runs. GStreamer rows time the
# pipeline from PLAYING to the end (gst-launch-1.0's own figure; the first
# frame passes before, while the pipeline prerolls), ffmpeg and melt rows the
# whole command. Then the targets, as ratios within the run:
# - the element at 1080p on 1 thread takes at most 1.1x a direct call;
# - the element on 1 thread is at least 10x the gaussianblur pipeline and
#   faster than bilateral on 1 thread, at every size;
# - BGRx costs the element at most 1.1x BGR, at every size (the direct
#   calls show how much of that is the core's);
# - I420 costs the element at most 1.3x BGR at 1080p on 1 thread;
# - frei0r_fps_targets' own.
# The exit status is 1 when a target is missed.
#
# Usage: bench/video_fps.sh [BUILD_DIR]   (default /tmp/velumo-video-fps)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/frei0r_fps.sh
source bench/gst_rows.sh

build="${1:-/tmp/velumo-video-fps}"
sizes=(1280x720 1920x1080 3840x2160)
# Frames per size, about a second for the element on one thread; the peers
# that run ten times slower take a quarter of them.
declare -A frames=([1280x720]=300 [1920x1080]=150 [3840x2160]=40)
declare -A caps_format=([bgr]=BGR [bgrx]=BGRx [i420]=I420)
cores=$(nproc)

tools/install-deps video >/dev/null
cmake --preset release -B "$build" -DVELUMO_BUILD_TESTS=OFF -DVELUMO_BUILD_APP=OFF \
  -DVELUMO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" --target gstvelumo velumo_frei0r velumo_frame_call >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH="$build/gstreamer-1.0" GST_REGISTRY="$work/registry.bin"

# The frame at a size, packed B,G,R and B,G,R,x, and as I420.
frame_files() {
  local size=$1 format
  declare -A pixel_format=([bgr]=bgr24 [bgrx]=bgr0 [i420]=yuv420p)
  for format in bgr bgrx i420; do
    ffmpeg -nostdin -v error -y -i tests/fixtures/sample-portrait.bmp -vf "scale=$size,format=${pixel_format[$format]}" \
      -frames:v 1 -f rawvideo "$work/$size.$format"
  done
  # ffmpeg loops a file of several frames, as for the frei0r rows.
  local copy
  for ((copy = 0; copy < $(frei0r_copies "$size"); ++copy)); do
    cat "$work/$size.bgr"
  done >"$work/$size.frames.bgr"
}

ffmpeg_fps() {
  local size=$1 count=$2 filter=$3 threads=$4
  local seconds
  seconds=$(frei0r_seconds ffmpeg -nostdin -v error -filter_threads "$threads" -stream_loop -1 \
    -f rawvideo -pix_fmt bgr24 -s "$size" -r 25 -i "$work/$size.frames.bgr" -frames:v "$count" \
    -vf "$filter" -f null -)
  awk -v frames="$count" -v seconds="$seconds" 'BEGIN { printf "%.1f", frames / seconds }'
}

gst_rows() {
  local size=$1 many=${frames[$1]} few=$((frames[$1] / 4)) format threads
  row convert "videoconvert alone" "$size" 1 \
    gst_fps "$many" "$(gst_source "$size" bgr "$many") ! videoconvert ! video/x-raw,format=BGRx"
  row gaussianblur "videoconvert ! gaussianblur ! videoconvert" "$size" 1 \
    gst_fps "$few" "$(gst_source "$size" bgr "$few") ! videoconvert ! gaussianblur ! videoconvert ! video/x-raw,format=BGR"
  for format in bgr bgrx i420; do
    for threads in 1 "$cores"; do
      # threads=0, the default, is every core.
      row "velumo-$format-$threads" "velumo on ${caps_format[$format]}" "$size" "$threads" \
        gst_fps "$many" "$(gst_source "$size" "$format" "$many") ! velumo threads=$((threads == cores ? 0 : 1))"
    done
  done
}

ffmpeg_rows() {
  local size=$1 few=$((frames[$1] / 4)) filter threads
  for filter in bilateral smartblur; do
    for threads in 1 "$cores"; do
      row "$filter-$threads" "ffmpeg $filter" "$size" "$threads" ffmpeg_fps "$size" "$few" "$filter" "$threads"
    done
  done
}

echo "Video plug-ins and their peers, frames per second"
echo "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $cores cores)"
echo
echo "| run | size | threads | frames/s |"
echo "|---|---|--:|--:|"
for size in "${sizes[@]}"; do
  frame_files "$size"
  gst_rows "$size"
  ffmpeg_rows "$size"
done
for format in bgr bgrx; do
  row "direct-$format" "core's entry called directly (${caps_format[$format]})" 1920x1080 1 \
    "$build/bin/velumo_frame_call" "$work/1920x1080.$format" 1920 1080 "$format" "${frames[1920x1080]}" 1
done
# The frei0r filter inside ffmpeg and melt.
frei0r_fps_rows "$build" "$work"

echo
target "element at 1080p on 1 thread, time over a direct call" \
  "$(ratio "${fps[direct-bgr,1920x1080]}" "${fps[velumo-bgr-1,1920x1080]}")" "at most" 1.1
for size in "${sizes[@]}"; do
  target "element on 1 thread at $size over the gaussianblur pipeline" \
    "$(ratio "${fps[velumo-bgr-1,$size]}" "${fps[gaussianblur,$size]}")" "at least" 10
  target "element on 1 thread at $size over ffmpeg bilateral on 1 thread" \
    "$(ratio "${fps[velumo-bgr-1,$size]}" "${fps[bilateral-1,$size]}")" "at least" 1
  target "BGRx at $size on 1 thread, time over BGR" \
    "$(ratio "${fps[velumo-bgr-1,$size]}" "${fps[velumo-bgrx-1,$size]}")" "at most" 1.1
done
target "I420 at 1920x1080 on 1 thread, time over BGR" \
  "$(ratio "${fps[velumo-bgr-1,1920x1080]}" "${fps[velumo-i420-1,1920x1080]}")" "at most" 1.3
frei0r_fps_targets | sed 's/^/- /' || missed=1
exit "$missed"
