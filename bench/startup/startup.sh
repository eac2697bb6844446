#!/usr/bin/env bash
# bench/startup/startup.sh [BUILD] [RUNS]: how long the program takes from
# its start to the end of a 0.05 s show, against RawGLX (the least a GL
# program on X does), side by side: with hyperfine when it is installed,
# otherwise RUNS rounds (default 12) that each run every program once, in
# turn. Prints each program's median and its ratio to RawGLX, which plays
# frames for the show's 0.05 s too (RawGLX-frame, beside it, quits after
# its first frame: the player cannot come nearer it than the show's
# length). Needs an X
# display (DISPLAY). BUILD is the build folder (default build). Beside
# them runs the player linked as before the media module
# (bench/brindel-player-eager); set OTHER to one more program (an older
# build/brindel) to see it too.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
runs="${2:-12}"
work=$(mktemp -d /tmp/tovel-startup.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/short.show" <<'SHOW'
<show title="Short">
 <effect name="e" type="Clear screen" duration="0.05"><property name="Color"><key moment="0" value="0 0.5 1"/></property></effect>
</show>
SHOW
names=(RawGLX brindel-player brindel player-eager RawGLX-frame)
commands=("$build/bench/RawGLX 0.05" "$build/brindel-player --windowed $work/short.show"
          "$build/brindel --windowed $work/short.show"
          "$build/bench/brindel-player-eager --windowed $work/short.show" "$build/bench/RawGLX")
if [ -n "${OTHER:-}" ]; then
  names+=(other)
  commands+=("$OTHER --windowed $work/short.show")
fi
for c in "${commands[@]}"; do $c >/dev/null 2>&1 || { echo "FAILED: $c"; exit 1; }; done

if command -v hyperfine >/dev/null; then
  hyperfine -N -w 2 -r "$runs" "${commands[@]}"
  exit 0
fi
declare -A times
for _ in $(seq "$runs"); do
  for i in "${!commands[@]}"; do
    start=$(date +%s%N)
    ${commands[$i]} >/dev/null 2>&1
    end=$(date +%s%N)
    times[$i]+="$(( (end - start) / 1000 )) "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
raw=$(echo "${times[0]}" | median)
for i in "${!commands[@]}"; do
  m=$(echo "${times[$i]}" | median)
  printf '%-15s median %7.1f ms  %.2f x RawGLX   (%s shared objects)\n' "${names[$i]}" "$(echo "$m / 1000" | bc -l)" \
    "$(echo "$m / $raw" | bc -l)" "$(ldd $(echo "${commands[$i]}" | cut -d' ' -f1) | wc -l)"
done
