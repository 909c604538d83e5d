#!/bin/sh
# The real Tessivane.exe under 32-bit wine in a virtual X display, in a wine
# prefix of its own:
# - start-up: a window of client size 1537 x 712 titled "算法用时 … ms"
#   appears, and its two boxes show, pixel for pixel, the sample as GDI+
#   decodes it and the library's result at the default levels, at 1:1 and
#   centred in their frames;
# - a click on the smoothing bar's right arrow shows the result at level 9;
# - a drag over the result box pans both pictures;
# - Ctrl+S and a name typed into the save dialog write that result as
#   NAME.png;
# - Ctrl+O and a picture file typed into the open dialog show that picture
#   and its result; a file that is no picture brings the message
#   "不支持的图像格式。" and leaves both pictures as they were;
# - a picture named on the command line is shown with its result, in the
#   same window;
# - without Velumo.dll beside it, the program says so and exits with 1.
# Usage: window_test.sh BIN_DIR SAMPLE WINE_RUN
# Exit status 77 (skipped) when the X tools are missing, unless CI=true.
set -eu
bin_dir=$1
sample=$2
wine_run=$3

missing=
for tool in xvfb-run xauth xdotool import convert compare; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "missing:$missing (tools/install-deps windows installs them)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

# A display of our own, with the wine server started inside it: a server
# started without a display would give the program a desktop of the wrong
# size.
if [ -z "${TESSIVANE_WINDOW_TEST_DISPLAY:-}" ]; then
  TESSIVANE_WINDOW_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessivane-window.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# The Windows name of a file, through the drive that maps the whole system.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# The first window whose caption matches the pattern, within 60 s.
wait_for_window() {
  tries=0
  while [ $tries -lt 120 ]; do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.5
    tries=$((tries + 1))
  done
  return 1
}

# Whether the window shows, at x, y of its client area, the w x h pixels
# of the picture file expected from its point px, py.
shows() {
  window=$1 x=$2 y=$3 w=$4 h=$5 expected=$6 px=$7 py=$8
  wanted="$expected.${w}x$h+$px+$py.png"
  [ -f "$wanted" ] || convert "$expected" -crop "${w}x${h}+${px}+${py}" +repage "$wanted"
  import -window "$window" -crop "${w}x${h}+${x}+${y}" +repage "$work/shown.png"
  compare -metric AE "$work/shown.png" "$wanted" null: 2>"$work/difference.txt"
}

# Opens the dialog titled $2 with the keys $4 in window $1, and answers it
# with the file name $3.
answer_dialog() {
  xdotool windowfocus --sync "$1" key "$4"
  dialog=$(wait_for_window "^$2\$") || fail "no dialog titled $2 after $4"
  sleep 1
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 20 "$3"
  sleep 1
  xdotool key Return
}

# Waits up to 20 s for a condition given as a command.
eventually() {
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ $tries -lt 80 ] || return 1
    sleep 0.25
  done
}

"$wine_run" "$bin_dir/tessivane_write_expected.exe" "$(windows_path "$sample")" \
  "$(windows_path "$work")" 8,0,5 9,0,5 || fail "the expected pictures could not be written"

# Start-up.
"$wine_run" "$bin_dir/Tessivane.exe" >"$work/program.log" 2>&1 &
program=$!
window=$(wait_for_window '^算法用时 [0-9]+([.,][0-9]+)? ms$') ||
  fail "no window titled 算法用时 … ms; $(cat "$work/program.log")"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1537 ] && [ "$HEIGHT" = 712 ] || fail "client area ${WIDTH}x$HEIGHT, not 1537x712"
# An 800 x 533 picture in a 750 x 650 frame at 1:1 sits at -25, 58.5, so
# its columns 25 to 774 show from the frame's left edge, 59 rows down. The
# frames are at 8, 8 and 772, 8.
shows "$window" 8 67 750 533 "$work/source.png" 25 0 ||
  fail "the source box differs from the decoded sample in $(cat "$work/difference.txt") pixels"
shows "$window" 772 67 750 533 "$work/result-8-0-5.png" 25 0 ||
  fail "the result box differs from the library's output in $(cat "$work/difference.txt") pixels"
echo "start-up: $(xdotool getwindowname "$window"), both boxes as expected"

# The smoothing bar spans 380 to 629 at 672 to 697; its right arrow ends it.
xdotool mousemove --window "$window" 622 684 click 1
eventually shows "$window" 772 67 750 533 "$work/result-9-0-5.png" 25 0 ||
  fail "after the click the result box differs from level 9's in $(cat "$work/difference.txt") pixels"
xdotool search --name '^算法用时 .* ms$' >/dev/null || fail "the caption lost its timing"
echo "smoothing 8 -> 9: the result box shows level 9's result"

# A drag 20 pixels to the left over the result box takes both pictures from
# -25 to -45, within the -50 that the frame allows.
xdotool mousemove --window "$window" 1100 300 mousedown 1 \
  mousemove --window "$window" 1080 300 mouseup 1
eventually shows "$window" 8 67 750 533 "$work/source.png" 45 0 ||
  fail "after the drag the source box is not panned to -45: $(cat "$work/difference.txt") pixels differ"
shows "$window" 772 67 750 533 "$work/result-9-0-5.png" 45 0 ||
  fail "after the drag the result box is not panned to -45: $(cat "$work/difference.txt") pixels differ"
echo "drag over the result: both pictures panned by 20 pixels"

answer_dialog "$window" 保存图像 "$(windows_path "$work/saved")" ctrl+s
eventually test -s "$work/saved.png" || fail "Ctrl+S and the name saved wrote no saved.png"
sleep 0.5
compare -metric AE "$work/saved.png" "$work/result-9-0-5.png" null: 2>"$work/difference.txt" ||
  fail "saved.png differs from level 9's result in $(cat "$work/difference.txt") pixels"
echo "Ctrl+S: saved.png holds the result"

# A picture of its own for the open command: the level 8 result, and what
# the library makes of it at level 9.
mkdir "$work/opened"
"$wine_run" "$bin_dir/tessivane_write_expected.exe" "$(windows_path "$work/result-8-0-5.png")" \
  "$(windows_path "$work/opened")" 8,0,5 9,0,5 || fail "the expected pictures could not be written"
answer_dialog "$window" 选择图像 "$(windows_path "$work/result-8-0-5.png")" ctrl+o
eventually shows "$window" 8 67 750 533 "$work/result-8-0-5.png" 25 0 ||
  fail "after opening, the source box differs from the file in $(cat "$work/difference.txt") pixels"
eventually shows "$window" 772 67 750 533 "$work/opened/result-9-0-5.png" 25 0 ||
  fail "after opening, the result box differs from the library's in $(cat "$work/difference.txt") pixels"
echo "Ctrl+O: the opened picture and its result"

echo "not a picture" >"$work/text.jpg"
answer_dialog "$window" 选择图像 "$(windows_path "$work/text.jpg")" ctrl+o
message=$(wait_for_window '^Tessivane$') || fail "no message after opening a file that is no picture"
xdotool windowfocus --sync "$message" key Return
eventually sh -c "! xdotool search --onlyvisible --name '^Tessivane\$' >/dev/null" ||
  fail "the message does not close"
shows "$window" 8 67 750 533 "$work/result-8-0-5.png" 25 0 &&
  shows "$window" 772 67 750 533 "$work/opened/result-9-0-5.png" 25 0 ||
  fail "a failed open changed the pictures: $(cat "$work/difference.txt") pixels differ"
echo "Ctrl+O of a file that is no picture: message, pictures kept"
kill "$program" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true

# A picture named on the command line, in the window of the same size.
"$wine_run" "$bin_dir/Tessivane.exe" "$(windows_path "$work/result-8-0-5.png")" >"$work/named.log" 2>&1 &
program=$!
window=$(wait_for_window '^算法用时 [0-9]+([.,][0-9]+)? ms$') ||
  fail "no window with a picture named; $(cat "$work/named.log")"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1537 ] && [ "$HEIGHT" = 712 ] || fail "client area ${WIDTH}x$HEIGHT with a picture named"
eventually shows "$window" 8 67 750 533 "$work/result-8-0-5.png" 25 0 ||
  fail "the source box differs from the named picture in $(cat "$work/difference.txt") pixels"
shows "$window" 772 67 750 533 "$work/opened/result-8-0-5.png" 25 0 ||
  fail "the result box differs from the library's result of the named picture in $(cat "$work/difference.txt") pixels"
echo "Tessivane.exe PICTURE: the named picture and its result"
kill "$program" 2>/dev/null || true
wineserver -k >/dev/null 2>&1 || true

# Without the library.
mkdir "$work/alone"
cp "$bin_dir/Tessivane.exe" "$work/alone/"
status=0
"$wine_run" "$work/alone/Tessivane.exe" >"$work/alone.log" 2>&1 &
program=$!
box=$(wait_for_window '^Tessivane$') || fail "no message without Velumo.dll"
xdotool windowfocus --sync "$box" key Return
wait "$program" || status=$?
[ "$status" = 1 ] || fail "exit status $status without Velumo.dll, not 1"
grep -q 'Velumo.dll' "$work/alone.log" || fail "the message does not name Velumo.dll: $(cat "$work/alone.log")"
echo "without Velumo.dll: message, exit status 1"
