#!/usr/bin/env bash
# Frames per second of the frei0r filter velumo inside ffmpeg and melt at
# 720p, 1080p and 2160p, on 1 thread, 4 threads and every core
# (VELUMO_THREADS). Each host reads frames of the sample portrait again and
# again (ffmpeg loops a raw file of several copies, since a file of one frame
# makes it seek back before every frame, which cost it 1.5 ms a frame at
# 1080p; melt repeats the cut) and throws the frames away, so the rows are
# the filter plus the host's own work per frame, each the best of three runs.
# Target: ffmpeg's frei0r filter at 1080p on 4 threads at least 2.5x its
# speed on one thread.
#
# Run alone:  bench/frei0r_fps.sh [BUILD_DIR]   (default /tmp/velumo-video-fps)
# or sourced: frei0r_fps_rows BUILD_DIR WORK_DIR prints the table's rows,
#             frei0r_fps_targets prints the target's line and fails when it
#             is missed.

# Frames per size, enough for about a second on one thread.
declare -A frei0r_frames=([1280x720]=300 [1920x1080]=150 [3840x2160]=40)
declare -A frei0r_fps=()

# Copies of a frame in ffmpeg's raw file: about 256 MB, at most 30.
frei0r_copies() {
  local width=${1%x*} height=${1#*x}
  local copies=$(( (256 << 20) / (width * height * 4) ))
  echo $(( copies > 30 ? 30 : copies < 1 ? 1 : copies ))
}

# The sample portrait at a size, as ffmpeg reads it (raw B,G,R,A, several
# copies) and as melt reads it (one frame of raw R,G,B,A in a container), and
# melt's profile.
frei0r_frame_files() {
  local work=$1 size=$2 width=${2%x*} height=${2#*x} copy
  ffmpeg -nostdin -v error -y -i tests/fixtures/sample-portrait.bmp -vf "scale=$size,format=bgra" \
    -frames:v 1 -f rawvideo "$work/$size.frame.bgra"
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s "$size" -i "$work/$size.frame.bgra" \
    -pix_fmt rgba -c:v rawvideo -f nut "$work/$size.nut"
  for ((copy = 0; copy < $(frei0r_copies "$size"); ++copy)); do
    cat "$work/$size.frame.bgra"
  done >"$work/$size.bgra"
  printf '%s\n' "description=$size" frame_rate_num=25 frame_rate_den=1 "width=$width" \
    "height=$height" progressive=1 sample_aspect_num=1 sample_aspect_den=1 \
    "display_aspect_num=$width" "display_aspect_den=$height" colorspace=709 >"$work/$size.profile"
}

# Seconds that a command takes, with its output discarded; fails with it.
frei0r_seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" 'BEGIN { print end - start }'
}

frei0r_ffmpeg_seconds() {
  local work=$1 size=$2 frames=$3
  frei0r_seconds ffmpeg -nostdin -v error -stream_loop -1 -f rawvideo -pix_fmt bgra -s "$size" -r 25 \
    -i "$work/$size.bgra" -frames:v "$frames" -vf frei0r=filter_name=velumo -f null -
}

# melt renders on one thread without dropping frames (real_time=-1).
frei0r_melt_seconds() {
  local work=$1 size=$2 frames=$3
  frei0r_seconds melt -quiet -profile "$work/$size.profile" "$work/$size.nut" out=0 -repeat "$frames" \
    -filter frei0r.velumo -consumer avformat:/dev/null f=rawvideo pix_fmt=rgba real_time=-1
}

# One row: host, size, threads, from the shortest of three runs (the one
# least disturbed by whatever else the machine runs); keeps the rate for the
# target.
frei0r_row() {
  local host=$1 work=$2 size=$3 threads=$4 frames=${frei0r_frames[$3]} seconds=() fps
  for _ in 1 2 3; do
    seconds+=("$(VELUMO_THREADS=$threads "frei0r_${host}_seconds" "$work" "$size" "$frames")") || return 1
  done
  fps=$(printf '%s\n' "${seconds[@]}" |
    awk -v frames="$frames" 'NR == 1 || $1 < least { least = $1 } END { printf "%.1f", frames / least }')
  frei0r_fps[$host,$size,$threads]=$fps
  echo "| $host, frei0r velumo | $size | $threads | $fps |"
}

frei0r_fps_rows() {
  local build=$1 work=$2 size host threads
  export FREI0R_PATH="$build/frei0r-1"
  for size in 1280x720 1920x1080 3840x2160; do
    frei0r_frame_files "$work" "$size"
    for host in ffmpeg melt; do
      for threads in 1 4 "$(nproc)"; do
        frei0r_row "$host" "$work" "$size" "$threads"
      done
    done
  done
}

frei0r_fps_targets() {
  local one=${frei0r_fps[ffmpeg,1920x1080,1]} four=${frei0r_fps[ffmpeg,1920x1080,4]} ratio
  ratio=$(awk -v four="$four" -v one="$one" 'BEGIN { printf "%.2f", four / one }')
  if (( $(nproc) < 4 )); then
    echo "ffmpeg frei0r at 1080p, 4 threads over 1: ${ratio}x (target 2.5x not applicable below 4 cores)"
  elif awk -v ratio="$ratio" 'BEGIN { exit !(ratio >= 2.5) }'; then
    echo "ffmpeg frei0r at 1080p, 4 threads over 1: ${ratio}x (target at least 2.5x): met"
  else
    echo "ffmpeg frei0r at 1080p, 4 threads over 1: ${ratio}x (target at least 2.5x): MISSED"
    return 1
  fi
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  build="${1:-/tmp/velumo-video-fps}"
  cmake --preset release -B "$build" -DVELUMO_BUILD_TESTS=OFF -DVELUMO_BUILD_APP=OFF \
    -DVELUMO_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$build" --target velumo_frei0r >/dev/null
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "frei0r filter velumo in ffmpeg and melt, frames per second"
  echo "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores)"
  echo
  echo "| host | size | threads | frames/s |"
  echo "|---|---|--:|--:|"
  frei0r_fps_rows "$build" "$work"
  echo
  frei0r_fps_targets
fi
