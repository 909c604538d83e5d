#!/usr/bin/env bash
# Installs a build into a temporary prefix, checks what the prefix holds,
# builds the two example consumers against it (CMake package, pkg-config)
# and runs them on small pictures.
#   consumers.sh SOURCE_DIR BUILD_DIR GENERATOR NM C_FLAGS EXE_LINKER_FLAGS [PROGRAM...]
# PROGRAM: the programs that the build installs into bin/.
set -euo pipefail

source_dir=$1 build_dir=$2 generator=$3 nm=$4 c_flags=$5 linker_flags=$6
shift 6
programs=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

# The library under its versioned name with both links, its headers, the
# CMake package, the .pc file and the programs.
libdir=$(dirname "$(find "$prefix" -name libVelumo.so.1.0.0 -print -quit)")
[ -f "$libdir/libVelumo.so.1.0.0" ] || fail "no libVelumo.so.1.0.0 under $prefix"
[ "$(readlink "$libdir/libVelumo.so.1")" = libVelumo.so.1.0.0 ] || fail "libVelumo.so.1 link"
[ "$(readlink "$libdir/libVelumo.so")" = libVelumo.so.1 ] || fail "libVelumo.so link"
for file in include/velumo.h include/velumo_version.h \
            "${libdir#"$prefix"/}/cmake/Velumo/VelumoConfig.cmake" \
            "${libdir#"$prefix"/}/cmake/Velumo/VelumoConfigVersion.cmake" \
            "${libdir#"$prefix"/}/pkgconfig/velumo.pc"; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed"
done
cmake -DNM="$nm" -DLIBRARY="$libdir/libVelumo.so.1.0.0" \
      -P "$source_dir/tests/library/check_exports.cmake"

# The two consumers, built as their users would.
cmake -S "$source_dir/examples/find_package" -B "$work/find_package" -G "$generator" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS="$c_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
cmake --build "$work/find_package" >/dev/null
mkdir "$work/pkg-config"
PKG_CONFIG_PATH="$libdir/pkgconfig" CFLAGS="-O2 -Wall -Wextra -Werror $c_flags" \
  LDFLAGS="$linker_flags" make --no-print-directory -s -C "$work/pkg-config" \
  -f "$source_dir/examples/pkg-config/Makefile"
consumers=("$work/find_package/retouch_ppm" "$work/pkg-config/retouch_ppm")

# A uniform grey 128 picture comes out uniformly 161 at whitening level 1 of
# the log curve, whatever the smoothing.
width=61 height=50
header=$(printf 'P6\n%d %d\n255\n' "$width" "$height")
{ printf '%s\n' "$header"; head -c $((width * height * 3)) /dev/zero | tr '\0' '\200'; } \
  > "$work/grey.ppm"
for consumer in "${consumers[@]}"; do
  LD_LIBRARY_PATH="$libdir" "$consumer" "$work/grey.ppm" "$work/result.ppm" 8 1 log \
    || fail "$consumer could not retouch the grey picture"
  [ "$(head -c $((${#header} + 1)) "$work/result.ppm")" = "$header" ] \
    || fail "$consumer wrote another header"
  others=$(tail -c +$((${#header} + 2)) "$work/result.ppm" | tr -d '\241' | wc -c)
  [ "$(stat -c %s "$work/result.ppm")" -eq $((${#header} + 1 + width * height * 3)) ] \
    && [ "$others" -eq 0 ] || fail "$consumer: grey 128 did not become 161 everywhere"

  # A file that is not a picture is refused with a message and status 1.
  echo "not a picture" > "$work/text.ppm"
  status=0
  LD_LIBRARY_PATH="$libdir" "$consumer" "$work/text.ppm" "$work/none.ppm" 2> "$work/error" \
    || status=$?
  [ "$status" -eq 1 ] && grep -q "not a binary PPM" "$work/error" && [ ! -e "$work/none.ppm" ] \
    || fail "$consumer accepted a text file (status $status)"
done
echo "both consumers built against the installed tree and ran"
