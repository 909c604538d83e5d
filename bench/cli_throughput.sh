#!/usr/bin/env bash
# Throughput of the velumo command line: 48 photographs of 12 megapixels
# (4000 x 3000 JPEG) retouched with 1 worker, 2 workers and one per core.
# Beside them, with one worker per core: the codec floor (the same reading,
# decoding, encoding and writing without the retouch), and vips running a
# plain Gaussian blur over the same files when vips is installed
# (libvips-tools), one picture per core. Prints a table of pictures per
# second and the speed-up over one worker.
#
# With --against REV, the command line of the git revision REV is built as
# well, and for each row the two run in turn on the same pictures, ROUNDS
# times each (--rounds, default 5); a second table gives their median
# times and how much longer this one takes. With REV before a change of
# the writer, that is what the change costs (results flushed to disk).
# Every run starts after a sync, so that none pays for the writes that an
# earlier one left to the system.
#
# Usage: bench/cli_throughput.sh [--format png|jpg|tif|webp] [--against REV [--rounds N]] [BUILD_DIR]
# BUILD_DIR (default /tmp/velumo-cli-throughput) receives an optimised build,
# BUILD_DIR-against the one of REV.
set -euo pipefail
cd "$(dirname "$0")/.."

format=png
against=""
rounds=5
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --format) format="$2" ;;
    --against) against="$2" ;;
    --rounds) rounds="$2" ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
build="${1:-/tmp/velumo-cli-throughput}"
pictures=48
cores="$(nproc)"

cmake --preset release -B "$build" -DVELUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velumo_cli velumo_codec_floor >/dev/null
velumo="$build/bin/velumo"
floor="$build/bin/velumo_codec_floor"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [[ -n "$against" ]]; then
  # The revision's sources, unpacked with their commit times, so that an
  # unchanged revision is not rebuilt.
  sources="$build-against-sources"
  rm -rf "$sources"
  mkdir -p "$sources"
  git archive "$against" | tar -x -C "$sources"
  (cd "$sources" && cmake --preset release -B "$build-against" -DVELUMO_BUILD_TESTS=OFF >/dev/null)
  cmake --build "$build-against" --target velumo_cli >/dev/null
  against_velumo="$build-against/bin/velumo"
fi

# One photograph: the sample portrait enlarged to 4000 x 3000 (nearest
# neighbour, from the uncompressed copy of the sample), retouched once and
# stored as a JPEG, as a camera would deliver it; then copied under 48 names.
python3 - "tests/fixtures/sample-portrait.bmp" "$work/large.ppm" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
offset, width, height = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) & ~3
rows = []
for y in range(abs(height)):
    row = data[offset + y * stride: offset + y * stride + width * 3]
    rgb = b"".join(row[x * 3: x * 3 + 3][::-1] for x in range(width))
    rows.append(rgb)
if height > 0:
    rows.reverse()
W, H = 4000, 3000
wide = []
for rgb in rows:
    wide.append(b"".join(rgb[(x * width // W) * 3: (x * width // W) * 3 + 3] for x in range(W)))
with open(sys.argv[2], "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (W, H))
    for y in range(H):
        out.write(wide[y * len(rows) // H])
PY
"$velumo" -q "$work/large.ppm" -o "$work/photo.jpg"
mkdir "$work/in"
for i in $(seq -w 1 "$pictures"); do cp "$work/photo.jpg" "$work/in/photo-$i.jpg"; done

echo "velumo throughput: $pictures pictures of 4000 x 3000, results as $format, $cores cores"
echo "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'))"
echo
echo "| run | workers | seconds | pictures/s | speed-up | per worker | peak memory |"
echo "|---|--------:|--------:|-----------:|---------:|-----------:|------------:|"
# Peak memory comes from GNU time where it is installed (not for vips, which
# runs as many processes).
measure=()
[[ -x /usr/bin/time ]] && measure=(/usr/bin/time -f "%M" -o "$work/memory")
single=""

# Times one run of the command that fills $work/out into $elapsed.
timed() {
  rm -rf "$work/out" "$work/memory"
  mkdir -p "$work/out"
  sync
  local start end made
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  made=$(find "$work/out" -type f | wc -l)
  if [[ "$made" -ne "$pictures" ]]; then
    echo "$1: $made files in the results' folder, not $pictures" >&2
    exit 1
  fi
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
}

# Runs one row: a label, the workers, then the command that fills $work/out.
row() {
  local label="$1" jobs="$2"
  shift 2
  timed "$@"
  local rate memory
  rate=$(awk -v n="$pictures" -v seconds="$elapsed" 'BEGIN { print n / seconds }')
  [[ -z "$single" ]] && single="$rate"
  memory=$([[ -f "$work/memory" ]] && echo "$(( $(cat "$work/memory") / 1024 )) MiB" || echo "n/a")
  awk -v label="$label" -v jobs="$jobs" -v n="$pictures" -v rate="$rate" -v single="$single" -v memory="$memory" 'BEGIN {
    speedup = rate / single
    printf "| %s | %7d | %7.1f | %10.2f | %7.2fx | %9.0f%% | %11s |\n", label, jobs, n / rate, rate, speedup,
           100 * speedup / jobs, memory
  }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ times[NR] = $1 } END { print times[int((NR + 1) / 2)] }'; }

writer_rows=()
for jobs in $(printf '%s\n' 1 2 "$cores" | awk '!seen[$0]++'); do
  run=(-q -j "$jobs" --format "$format" "$work/in" -o "$work/out")
  if [[ -z "$against" ]]; then
    row "velumo" "$jobs" "${measure[@]}" "$velumo" "${run[@]}"
    continue
  fi
  before=()
  after=()
  for ((round = 1; round <= rounds; ++round)); do
    timed "$against_velumo" "${run[@]}"
    before+=("$elapsed")
    if ((round < rounds)); then
      timed "$velumo" "${run[@]}"
    else
      row "velumo" "$jobs" "${measure[@]}" "$velumo" "${run[@]}"
    fi
    after+=("$elapsed")
  done
  writer_rows+=("$(awk -v jobs="$jobs" -v a="$(median "${before[@]}")" -v b="$(median "${after[@]}")" \
    'BEGIN { printf "| %7d | %9.2f | %9.2f | %6.2fx |", jobs, a, b, b / a }')")
done
row "codec floor" "$cores" "${measure[@]}" "$floor" "$cores" "$format" "$work/in" "$work/out"
if command -v vips >/dev/null; then
  (cd "$work/in" && ls) > "$work/names"
  row "vips gaussblur" "$cores" xargs -a "$work/names" -P "$cores" -I{} \
    env VIPS_CONCURRENCY=1 vips gaussblur "$work/in/{}" "$work/out/{}.$format" 1.5
else
  echo "(vips is not installed: no Gaussian blur row; libvips-tools provides it)"
fi
if [[ -n "$against" ]]; then
  echo
  echo "velumo of $(git rev-parse --short "$against") against this one, median seconds for the $pictures pictures over $rounds runs each:"
  echo
  echo "| workers | $against | this one | this / that |"
  echo "|--------:|---:|---:|---:|"
  printf '%s\n' "${writer_rows[@]}"
fi
