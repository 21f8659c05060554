#!/usr/bin/env bash
# Regenerates the replay corpus of real scrolling frames in this folder: text
# shown by xterm running less, by a small Qt text view and by a GTK text view
# (zenity), grabbed from an Xvfb screen while scrolled by 1, 5, 10 and 15 lines
# and by half a screen, plus a stretch of blank lines and a repeated block.
# Every set is a folder of frames 00.png, 01.png, … cut to the same region, and
# a line in sets.txt: folder, lines per step ("half" for half a screen).
# Arguments pick the viewers to grab again (xterm, qt, gtk); none: all.
#
# Needs xvfb-run, openbox, xterm, xdotool, ImageMagick, zenity, g++ and Qt 6.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${SCROLL_CORPUS_DISPLAY:-}" ]; then
  export SCROLL_CORPUS_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export LANG=C.UTF-8 LESSCHARSET=utf-8 NO_AT_BRIDGE=1

openbox >/dev/null 2>&1 &
sleep 1

# Texts.
seq 1 2000 > "$work/seq.txt"
cat -n /usr/share/common-licenses/GPL-3 > "$work/prose.txt"
python3 "$here/korean_prose.py" "$work/korean.txt"
{
  sed -n 1,60p "$work/prose.txt"
  for _ in $(seq 80); do echo; done
  for _ in $(seq 20); do
    printf '%s\n' "== 반복되는 블록 ==" "같은 네 줄이 스무 번 이어집니다." "  - 첫째 항목" "  - 둘째 항목"
  done
  sed -n 200,259p "$work/prose.txt"
} > "$work/stretch.txt"
g++ -std=c++20 -O1 -fPIC "$here/text_view_fixture.cpp" -o "$work/text_view_fixture" \
  $(pkg-config --cflags --libs Qt6Widgets)

viewers=${*:-xterm qt gtk}
want() { [[ " $viewers " == *" $1 "* ]]; }
[ "$viewers" = "xterm qt gtk" ] && : > "$here/sets.txt"
window=""

# The client window's top-left corner on the screen.
origin() { xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }

# grab SET INDEX DX DY W H: the region at (DX, DY) inside the window.
grab() {
  read -r x y < <(origin)
  mkdir -p "$here/$1"
  local out
  out="$here/$1/$(printf %02d "$2").png"
  import -window root -crop "$5x$6+$((x + $3))+$((y + $4))" +repage "PNG24:$out"
  # A palette where the colours fit one (losslessly), no ancillary chunks.
  local kind=PNG24
  [ "$(identify -format %k "$out")" -le 256 ] && kind=PNG8
  convert "$out" -define png:exclude-chunk=all -define png:compression-level=9 "$kind:$out.tmp"
  mv "$out.tmp" "$out"
}

# take SET STEP FRAMES DX DY W H TOP KEYS…: back to the top, then a frame
# after every press of KEYS.
take() {
  local set=$1 step=$2 frames=$3 dx=$4 dy=$5 w=$6 h=$7 top=$8
  shift 8
  rm -rf "${here:?}/$set"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  sleep 0.3
  # shellcheck disable=SC2086
  xdotool key --delay 20 $top
  sleep 0.8
  for i in $(seq 0 $((frames - 1))); do
    [ "$i" -gt 0 ] && { "$@"; sleep 0.6; }
    grab "$set" "$i" "$dx" "$dy" "$w" "$h"
  done
  grep -q "^$set " "$here/sets.txt" 2>/dev/null || echo "$set $step" >> "$here/sets.txt"
}

keys() { xdotool type --delay 40 "$1"; }
presses() { for _ in $(seq "$1"); do xdotool key "$2"; done; }

start_xterm() {
  xterm -fa 'DejaVu Sans Mono' -fd 'Noto Sans Mono CJK KR' -fs 11 -geometry 90x40 -u8 -title corpus-term \
    -e less -S "$1" &
  window=$(xdotool search --sync --onlyvisible --name corpus-term | head -1)
  sleep 1
}
stop_window() { xdotool windowkill "$window" 2>/dev/null || true; sleep 0.5; }

# xterm with less: text begins 2 pixels inside the window; 740 rows stay above the prompt.
want xterm && for text in seq prose korean; do
  start_xterm "$work/$text.txt"
  take "xterm-$text-1" 1 4 2 2 456 740 g keys j
  take "xterm-$text-5" 5 5 2 2 456 740 g keys 5j
  take "xterm-$text-10" 10 5 2 2 456 740 g keys 10j
  take "xterm-$text-15" 15 5 2 2 456 740 g keys 15j
  take "xterm-$text-half" half 6 2 2 456 740 g keys d
  [ "$text" = seq ] && take "xterm-seq-half-wide" half 5 2 2 800 740 g keys d
  stop_window
done
if want xterm; then
  start_xterm "$work/stretch.txt"
  take "xterm-stretch-half" half 11 2 2 456 740 g keys d
  stop_window
fi

# The Qt view: Korean prose in Noto Sans CJK KR.
if want qt; then
"$work/text_view_fixture" "$work/korean.txt" "Noto Sans CJK KR" 15 &
window=$(xdotool search --sync --onlyvisible --name scroll-fixture | head -1)
sleep 1
take "qt-korean-1" 1 4 12 12 456 740 g keys j
take "qt-korean-5" 5 5 12 12 456 740 g keys 5j
take "qt-korean-10" 10 5 12 12 456 740 g keys 10j
take "qt-korean-15" 15 5 12 12 456 740 g keys 15j
take "qt-korean-half" half 6 12 12 456 740 g keys d
stop_window
fi

# The GTK view: the numbered licence text. Down moves the (hidden) cursor, so
# it is first taken to the last line in view; from there each Down scrolls
# the view by one line.
if want gtk; then
zenity --text-info --filename="$work/prose.txt" --width=700 --height=900 --title=corpus-gtk >/dev/null 2>&1 &
window=$(xdotool search --sync --onlyvisible --name corpus-gtk | head -1)
sleep 2
top="ctrl+Home $(printf 'Down %.0s' $(seq 44))"
take "gtk-prose-1" 1 4 20 20 456 740 "$top" presses 1 Down
take "gtk-prose-5" 5 5 20 20 456 740 "$top" presses 5 Down
take "gtk-prose-10" 10 5 20 20 456 740 "$top" presses 10 Down
take "gtk-prose-15" 15 5 20 20 456 740 "$top" presses 15 Down
take "gtk-prose-half" half 6 20 20 456 740 "$top" presses 20 Down
stop_window
fi
