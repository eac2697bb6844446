#!/usr/bin/env bash
# tools/make_screenshots.sh: makes the README's pictures from the real
# program, run from the repository root after a build:
#   docs/brindel.png  a frame of the demo, rendered with --render
#   docs/editor.png   the editor over brindel, driven as a user would
# It starts its own Xvfb (the server picks a free display) and drives the
# program with xdotool; it needs xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "make_screenshots: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2
    exit 1
  fi
done
[ -x build/brindel ] || { echo "make_screenshots: build/brindel is missing (scripts/build build)" >&2; exit 1; }
mkdir -p docs
work=$(mktemp -d)
xvfb_pid=""
brindel_pid=""
# The editor's run keeps its edits in an autosave beside the show; one the
# user had before is left alone, the one this run made goes with it.
autosave=data/brindel.show.autosave
had_autosave=""
[ -e "$autosave" ] && had_autosave=yes
cleanup() {
  # A stopped editor keeps its edits on the way out: waited for.
  if [ -n "$brindel_pid" ]; then
    kill "$brindel_pid" 2>/dev/null || true
    wait "$brindel_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$had_autosave" ] && rm -f "$autosave"
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "make_screenshots: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export LIBGL_ALWAYS_SOFTWARE=1

# The demo: one frame of the title over the tunnel, exactly as a render shows it.
build/brindel --render "$work/frames" --size 1280x720 --fps 30 --from 5.5 --to 5.53 data/brindel.show >/dev/null
cp "$work/frames/frame_000000.png" docs/brindel.png

# settle: waits until two captures of the screen a moment apart are equal,
# so a picture is taken only once the program has drawn what it was told.
settle() {
  local previous="" current
  for _ in $(seq 100); do
    import -window root "$work/shot.png"
    current=$(md5sum <"$work/shot.png")
    [ "$current" = "$previous" ] && return 0
    previous="$current"
    sleep 0.2
  done
  echo "make_screenshots: the screen never settled" >&2
  return 1
}

# The editor: paused at 17 s, inside the "Build" section and its valley
# fly-over, so that the fly-over's property tracks and keys show.
build/brindel --windowed --size 1280x720 data/brindel.show >"$work/brindel.log" 2>&1 &
brindel_pid=$!
xdotool search --sync --name brindel >/dev/null
xdotool key Tab space
settle
# The time display: it opens with the current time selected; type a time
# over it and Enter to seek there.
xdotool mousemove 900 379 click 1
settle
xdotool type --delay 20 "17"
xdotool key Return
settle
# Right-click the "Build" bar, then "Enter", the first item of its menu,
# which opens above the pointer.
xdotool mousemove 340 464 click 3
settle
xdotool mousemove 361 361 click 1
settle
# The same for "Valley flight": its property tracks and their keys (a
# Scene's menu also offers "Add Blend" and "Add Opacity", so it is taller).
xdotool mousemove 200 490 click 3
settle
xdotool mousemove 221 342 click 1
settle
# Zoomed in with the Zoom slider above the track names, so that the
# fly-over's keys spread over the timeline.
xdotool mousemove 15 424 mousedown 1
for x in 20 25 30 35 40 45; do xdotool mousemove "$x" 424; done
xdotool mouseup 1
settle
cp "$work/shot.png" docs/editor.png
echo "Wrote docs/brindel.png and docs/editor.png"
