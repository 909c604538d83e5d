#!/usr/bin/env bash
# Throughput of the velumo command line: 48 photographs of 12 megapixels
# (4000 x 3000 JPEG) retouched with 1 worker, 2 workers and one per core.
# Beside them, with one worker per core: the codec floor (the same reading,
# decoding, encoding and writing without the retouch), and vips running a
# plain Gaussian blur over the same files when vips is installed
# (libvips-tools), one picture per core. Prints a table of pictures per
# second and the speed-up over one worker.
#
# Usage: bench/cli_throughput.sh [--format png|jpg|tif|webp] [BUILD_DIR]
# BUILD_DIR (default /tmp/velumo-cli-throughput) receives an optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."

format=png
if [[ "${1:-}" == "--format" ]]; then
  format="$2"
  shift 2
fi
build="${1:-/tmp/velumo-cli-throughput}"
pictures=48
cores="$(nproc)"

cmake --preset release -B "$build" -DVELUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velumo_cli velumo_codec_floor >/dev/null
velumo="$build/bin/velumo"
floor="$build/bin/velumo_codec_floor"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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

# Runs one row: a label, the workers, then the command that fills $work/out.
row() {
  local label="$1" jobs="$2"
  shift 2
  rm -rf "$work/out" "$work/memory"
  mkdir -p "$work/out"
  local start end made rate memory
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  made=$(find "$work/out" -type f | wc -l)
  if [[ "$made" -ne "$pictures" ]]; then
    echo "$label: only $made of $pictures results were written" >&2
    exit 1
  fi
  rate=$(awk -v n="$pictures" -v a="$start" -v b="$end" 'BEGIN { print n / (b - a) }')
  [[ -z "$single" ]] && single="$rate"
  memory=$([[ -f "$work/memory" ]] && echo "$(( $(cat "$work/memory") / 1024 )) MiB" || echo "n/a")
  awk -v label="$label" -v jobs="$jobs" -v n="$pictures" -v rate="$rate" -v single="$single" -v memory="$memory" 'BEGIN {
    speedup = rate / single
    printf "| %s | %7d | %7.1f | %10.2f | %7.2fx | %9.0f%% | %11s |\n", label, jobs, n / rate, rate, speedup,
           100 * speedup / jobs, memory
  }'
}

for jobs in $(printf '%s\n' 1 2 "$cores" | awk '!seen[$0]++'); do
  row "velumo" "$jobs" "${measure[@]}" "$velumo" -q -j "$jobs" --format "$format" "$work/in" -o "$work/out"
done
row "codec floor" "$cores" "${measure[@]}" "$floor" "$cores" "$format" "$work/in" "$work/out"
if command -v vips >/dev/null; then
  (cd "$work/in" && ls) > "$work/names"
  row "vips gaussblur" "$cores" xargs -a "$work/names" -P "$cores" -I{} \
    env VIPS_CONCURRENCY=1 vips gaussblur "$work/in/{}" "$work/out/{}.$format" 1.5
else
  echo "(vips is not installed: no Gaussian blur row; libvips-tools provides it)"
fi
