#!/usr/bin/env bash
# velumo on a video file against ffmpeg re-encoding it alone: a 1080p H.264
# clip with AAC sound (the sample portrait at 1920 x 1080 with moving noise,
# 30 frames per second), re-encoded with libx264 at the same preset and CRF
# (libavcodec's defaults: medium, 23) and the sound copied:
#   ffmpeg -i clip.mp4 -c:v libx264 -c:a copy out.mp4
#   velumo clip.mp4 -o out.mp4
# The two run in turn, ROUNDS times each (default 3), and the best time of
# each counts. Prints the machine, both times, frames per second and the
# ratio; the target is at most 1.25x, and the exit status is 1 when it is
# missed.
#
# Usage: bench/clip_speed.sh [--rounds N] [--seconds S] [BUILD_DIR]
# BUILD_DIR (default /tmp/velumo-clip-speed) receives an optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
seconds=10
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --rounds) rounds="$2" ;;
    --seconds) seconds="$2" ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
build="${1:-/tmp/velumo-clip-speed}"
frames=$((seconds * 30))

cmake --preset release -B "$build" -DVELUMO_BUILD_TESTS=OFF -DVELUMO_BUILD_PYTHON=OFF -DVELUMO_BUILD_VIDEO=OFF >/dev/null
cmake --build "$build" --target velumo_cli >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -t "$seconds" -i tests/fixtures/sample-portrait.bmp \
  -f lavfi -i "sine=f=440:d=$seconds" \
  -vf "scale=1920:1080,format=yuv420p,noise=alls=6:allf=t" -c:v libx264 -c:a aac -shortest "$work/clip.mp4"

# Seconds of one command, to the millisecond.
timed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

best_ffmpeg="" best_velumo=""
for ((round = 0; round < rounds; round++)); do
  rm -f "$work/ffmpeg.mp4" "$work/velumo.mp4"
  ms=$(timed ffmpeg -nostdin -v error -y -i "$work/clip.mp4" -c:v libx264 -c:a copy "$work/ffmpeg.mp4")
  [ -z "$best_ffmpeg" ] || [ "$ms" -lt "$best_ffmpeg" ] && best_ffmpeg=$ms
  ms=$(timed "$build/bin/velumo" -q "$work/clip.mp4" -o "$work/velumo.mp4")
  [ -z "$best_velumo" ] || [ "$ms" -lt "$best_velumo" ] && best_velumo=$ms
done

python3 - "$best_ffmpeg" "$best_velumo" "$frames" "$rounds" <<'PYTHON'
import platform, sys
ffmpeg, velumo, frames, rounds = (int(v) for v in sys.argv[1:])
cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
family = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("cpu family")), "?")
model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model\t")), "?")
import os
print(f"machine: {cpu} (family {family}, model {model}), {os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}")
print(f"1080p H.264 clip with AAC sound, {frames} frames; best of {rounds}")
print("| command | seconds | frames/s |")
print("|---|---|---|")
print(f"| ffmpeg -i clip.mp4 -c:v libx264 -c:a copy | {ffmpeg / 1000:.2f} | {frames * 1000 / ffmpeg:.1f} |")
print(f"| velumo clip.mp4 -o out.mp4 | {velumo / 1000:.2f} | {frames * 1000 / velumo:.1f} |")
ratio = velumo / ffmpeg
print(f"velumo / ffmpeg: {ratio:.2f}x (target at most 1.25x): {'met' if ratio <= 1.25 else 'MISSED'}")
sys.exit(0 if ratio <= 1.25 else 1)
PYTHON
