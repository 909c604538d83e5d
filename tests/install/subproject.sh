#!/usr/bin/env bash
# The source tree added to another project with add_subdirectory: the
# project links Velumo::Velumo, and its build holds the library and nothing
# else of ours (no tests, programs, benchmarks or fuzzers).
#   subproject.sh SOURCE_DIR   (needs Ninja)
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Host LANGUAGES C CXX)
add_subdirectory("$source_dir" velumo)
add_executable(retouch_ppm "$source_dir/examples/retouch_ppm.c")
target_link_libraries(retouch_ppm PRIVATE Velumo::Velumo)
CMAKE
cmake -S "$work" -B "$work/build" -G Ninja >/dev/null

# What a build of everything would do, without doing it.
cmake --build "$work/build" -- -n > "$work/steps"
grep -q "Linking C executable retouch_ppm" "$work/steps" \
  || { echo "FAIL: the host's program is not built against Velumo::Velumo" >&2; exit 1; }
unwanted=$(grep -Ewo "Tessivane|velumo_cli|[a-z_]+_tests?|velumo_bench|fuzz_[a-z_]+|tessivane_[a-z_]+" \
             "$work/steps" | sort -u | tr '\n' ' ' || true)
if [ -n "$unwanted" ]; then
  echo "FAIL: a subproject build also makes $unwanted" >&2
  exit 1
fi
echo "as a subproject: the library alone ($(grep -c '^\[' "$work/steps") build steps), linked as Velumo::Velumo"
