#!/usr/bin/env bash
# Makes the pictures of the README and the manual page: each card's preview of a sample picture
# as xterm (a VT340, so that it draws sixel graphics) shows it under Xvfb, paused by a key, and
# the Hercules card without colour in xterm's own black on white. Needs Xvfb, xterm, xwd
# (x11-apps) and xdotool; takes build/quillet, or the build folder it is given.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
quillet=$(realpath "$build/quillet")
work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
cp samples/*.PCX "$work/"

# picture name, sample, environment, xterm's colours
shoot() {
  local name=$1 sample=$2 environment=$3 colours=$4
  rm -f "$work/window"
  cat >"$work/run.sh" <<SCRIPT
cd '$work'
echo \$WINDOWID > window.tmp && mv window.tmp window
env $environment '$quillet' $sample
exec sleep 30
SCRIPT
  # shellcheck disable=SC2086
  xterm -xrm 'XTerm*decTerminalID: 340' $colours -geometry 100x38 -e sh "$work/run.sh" &
  local terminal=$!
  for _ in $(seq 100); do [ -s "$work/window" ] && break; sleep 0.1; done
  xdotool mousemove 40 40 key x # pauses the show
  sleep 2
  xwd -silent -id "$(cat "$work/window")" >"$work/shot.xwd"
  python3 doc/xwd_to_png.py "$work/shot.xwd" "doc/$name.png"
  kill $terminal
  echo "doc/$name.png"
}
shoot preview-ega BALLOONS.PCX "QUILLET_DISPLAY=ega" "-bg black -fg white"
shoot preview-cga BUNNY.PCX "QUILLET_DISPLAY=cga" "-bg black -fg white"
shoot preview-hercules BUNNY.PCX "QUILLET_DISPLAY=hercules" "-bg black -fg white"
shoot preview-hercules-plain BUNNY.PCX "NO_COLOR=1" ""
