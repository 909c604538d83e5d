# Helpers of the GStreamer benchmarks, sourced: the rows of a table of
# frames per second, each the best of three runs, and the targets as ratios
# within one run. The caller sets `work`, the folder of the frame files
# (WORK/SIZE.FORMAT, raw), and reads `fps[KEY,SIZE]` and `missed`.

declare -A fps=()

# The element built in `build` (a release build of its own, without tests)
# and GStreamer pointed at it; `work` made, and removed at exit.
gst_bench_setup() {
  local build=$1
  tools/install-deps video >/dev/null
  cmake --preset release -B "$build" -DVELUMO_BUILD_TESTS=OFF -DVELUMO_BUILD_APP=OFF \
    -DVELUMO_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$build" --target gstvelumo >/dev/null
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  export GST_PLUGIN_PATH="$build/gstreamer-1.0" GST_REGISTRY="$work/registry.bin"
}

# The processor as /proc/cpuinfo names it and the cores this run may use.
cpu_line() {
  cpu_field() { grep -m1 "^$1" /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'; }
  echo "($(cpu_field 'model name'), family $(cpu_field 'cpu family') model $(cpu_field 'model'), on cores" \
    "$(taskset -pc $$ | cut -d: -f2- | sed 's/^ *//'))"
}

# The frame repeated: gst-launch-1.0's elements up to the one measured.
gst_source() {
  local size=$1 format=$2 count=$3
  echo "filesrc location=$work/$size.$format ! rawvideoparse format=$format width=${size%x*}" \
       "height=${size#*x} framerate=25/1 ! imagefreeze num-buffers=$count"
}

# Frames per second of the frames after the first, from PLAYING to the end.
gst_fps() {
  local count=$1 pipeline=$2 seconds
  # shellcheck disable=SC2086 # the pipeline is words for gst-launch-1.0
  seconds=$(gst-launch-1.0 $pipeline ! fakesink 2>&1 |
    sed -n 's/^Execution ended after \([0-9]*\):\([0-9]*\):\([0-9.]*\)$/\1 \2 \3/p' |
    awk '{ print $1 * 3600 + $2 * 60 + $3 }')
  [[ -n "$seconds" ]] || { echo "gst-launch-1.0 failed: $pipeline" >&2; exit 1; }
  awk -v frames=$((count - 1)) -v seconds="$seconds" 'BEGIN { printf "%.1f", frames / seconds }'
}

# The best rate of three runs of a command, the one least disturbed by
# whatever else the machine runs.
best_of_3() {
  local best=0 rate
  for _ in 1 2 3; do
    rate=$("$@")
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$best"
}

# One row: its key for the targets, its label, size, threads, then the
# command that prints its rate.
row() {
  local key=$1 label=$2 size=$3 threads=$4 rate
  shift 4
  rate=$(best_of_3 "$@")
  fps[$key,$size]=$rate
  echo "| $label | $size | $threads | $rate |"
}

# A target's line; `ratio` must be at most (or, with "at least", at least)
# `limit`. Remembers a miss for the exit status.
missed=0
target() {
  local text=$1 ratio=$2 relation=$3 limit=$4 met
  if [[ "$relation" == "at most" ]]; then
    met=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) }')
  else
    met=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r >= l) }')
  fi
  if [[ "$met" == 1 ]]; then
    echo "- $text: ${ratio}x (target $relation ${limit}x): met"
  else
    echo "- $text: ${ratio}x (target $relation ${limit}x): MISSED"
    missed=1
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

