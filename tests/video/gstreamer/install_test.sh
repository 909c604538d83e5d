#!/usr/bin/env bash
# The plug-in installed by cmake --install under a prefix of its own:
# GStreamer finds it there through GST_PLUGIN_PATH, and it carries no run
# path.
#   install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" --component gstreamer >/dev/null
plugin="$work/prefix/lib/gstreamer-1.0/libgstvelumo.so"
[[ -f "$plugin" ]] || { echo "FAIL: no $plugin" >&2; exit 1; }
if readelf -d "$plugin" | grep -q -E 'RPATH|RUNPATH'; then
  echo "FAIL: $plugin has a run path" >&2
  exit 1
fi
export GST_PLUGIN_PATH="$work/prefix/lib/gstreamer-1.0" GST_REGISTRY="$work/registry.bin"
found=$(gst-inspect-1.0 velumo | sed -n 's/^ *Filename *//p')
if [[ "$found" != "$plugin" ]]; then
  echo "FAIL: GStreamer took velumo from '$found', not $plugin" >&2
  exit 1
fi
gst-launch-1.0 -q videotestsrc num-buffers=2 ! videoconvert ! velumo ! videoconvert ! fakesink
echo "installed under $work/prefix and found through GST_PLUGIN_PATH"
