#!/usr/bin/env bash
# Regenerates the replay corpus of real scrolling frames in this folder: text
# shown by xterm running less, by a small Qt text view and by a GTK text view
# (zenity), grabbed from an Xvfb screen while scrolled by 1, 5, 10 and 15 lines
# and by half a screen, plus a stretch of blank lines and a repeated block; and
# C functions that differ only in their numbers (data/scroll/c_functions.py)
# in the Qt view and in mousepad, dark and light, by arrow keys, wheel and
# Page Down, past the region and back, with a blinking caret and a clock, and
# in dense sets (a few lines or one wheel notch a frame) that the replay of
# random step plans cuts its frames from.
# Every set is a folder of frames 00.png, 01.png, … cut to the same region, and
# a line in sets.txt: folder, lines per step ("half" for half a screen).
# A third field, where there is one, is the number of columns at the right of
# the region that hold the view's scroll bar.
# Arguments pick the viewers to grab again (xterm, qt, gtk, code, dense, repeat,
# bar); none: all.
#
# Needs xvfb-run, openbox, xterm, xdotool, ImageMagick, zenity, mousepad, g++
# and Qt 6.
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
python3 "$here/c_functions.py" "$work/code.c"
# A log whose lines differ only in their numbers, and a table set by column -t.
seq 1 600 | awk '{printf "2026-12-16 09:%02d:%02d.%03d INFO  worker-%d  batch %05d done in %d ms\n",
  int($1 / 60) % 60, $1 % 60, ($1 * 37) % 1000, $1 % 7, $1, ($1 * 131) % 900 + 20}' > "$work/log.txt"
seq 1 400 | awk '{printf "item-%d %d %d.%02d %s\n", $1, ($1 * 17) % 1000, ($1 * 7) % 100, $1 % 100,
  ($1 % 3 == 0 ? "ok" : "pending")}' | column -t > "$work/table.txt"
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

# One message repeated line after line, its minute changing every 30 lines.
seq 1 600 | awk '{printf "2026-12-16 09:%02d WARN  upstream gateway timed out, request queued for retry (pool busy)\n",
  int(($1 - 1) / 30) % 60}' > "$work/replog.txt"

viewers=${*:-xterm qt gtk code dense repeat bar}
want() { [[ " $viewers " == *" $1 "* ]]; }
[ "$viewers" = "xterm qt gtk code dense repeat bar" ] && : > "$here/sets.txt"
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
# With BAR set, the set's line in sets.txt names that many columns at the
# right as the view's scroll bar.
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
  grep -q "^$set " "$here/sets.txt" 2>/dev/null || echo "$set $step${BAR:+ $BAR}" >> "$here/sets.txt"
}

keys() { xdotool type --delay 40 "$1"; }
presses() { for _ in $(seq "$1"); do xdotool key "$2"; done; }
# wheel N: N notches down (up when N is negative) over the window's middle.
wheel() {
  read -r x y < <(origin)
  xdotool mousemove $((x + 240)) $((y + 400))
  local button=5 n=$1
  [ "$n" -lt 0 ] && { button=4; n=$((-n)); }
  xdotool click --repeat "$n" --delay 30 "$button"
}
# plan STEP…: one step of a set per frame, taken in turn (a counter in $work).
plan() {
  local i
  i=$(cat "$work/plan-index" 2>/dev/null || echo 0)
  echo $((i + 1)) > "$work/plan-index"
  local steps=("$@")
  # shellcheck disable=SC2086
  eval "${steps[$i]}"
}
planned() { rm -f "$work/plan-index"; take "$@"; }

# start_xterm FILE [COLUMNSxROWS]
start_xterm() {
  xterm -fa 'DejaVu Sans Mono' -fd 'Noto Sans Mono CJK KR' -fs 11 -geometry "${2:-90x40}" -u8 -title corpus-term \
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

# Source code with near-identical blocks. The Qt view moves by whole lines:
# 3 lines a frame for the dense sets; 20 lines by the arrow keys, one Page Down
# (more than the region holds), then the wheel back up and down again.
if want code; then
for theme in dark light; do
  "$work/text_view_fixture" "$work/code.c" "DejaVu Sans Mono" 15 $theme &
  window=$(xdotool search --sync --onlyvisible --name scroll-fixture | head -1)
  sleep 1
  take "qt-code-$theme-dense" 3 60 12 12 456 740 g keys 3j
  planned "qt-code-$theme-keys" plan 12 12 12 456 740 g plan \
    "presses 20 Down" "presses 20 Down" "presses 20 Down" "presses 20 Down" "xdotool key Next" \
    "wheel -5" "wheel -5" "wheel -5" "wheel 3" "wheel 3" "wheel 3"
  stop_window
done
# A caret that blinks in the text (moved to the last line in view first) and
# a clock under the view that changes every frame.
"$work/text_view_fixture" "$work/code.c" "DejaVu Sans Mono" 15 caret clock &
window=$(xdotool search --sync --onlyvisible --name scroll-fixture | head -1)
sleep 1
planned "qt-code-light-caret-clock" plan 10 12 12 456 884 "ctrl+Home $(printf 'Down %.0s' $(seq 55))" plan \
  "presses 10 Down" "presses 10 Down" "presses 25 Down" "presses 5 Down" "presses 1 Down" \
  "presses 20 Down" "presses 20 Down" "presses 3 Down" "presses 20 Down"
stop_window

# mousepad (GTK) scrolls by pixels: one wheel notch a frame for the dense
# sets; then three notches, one Page Down, the wheel back up, and one step of
# ten notches, further than the region.
mkdir -p "$work/config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\n' > "$work/config/gtk-3.0/settings.ini"
for theme in dark light; do
  gtk_theme=Adwaita
  [ "$theme" = dark ] && gtk_theme=Adwaita:dark
  XDG_CONFIG_HOME="$work/config" GTK_THEME=$gtk_theme mousepad "$work/code.c" >/dev/null 2>&1 &
  window=$(xdotool search --sync --onlyvisible --name 'code.c' | head -1)
  xdotool windowsize "$window" 700 1000
  sleep 2
  take "gtk-code-$theme-dense" 1notch 40 4 60 456 740 "ctrl+End ctrl+Home" wheel 1
  planned "gtk-code-$theme-wheel" plan 11 4 60 456 740 "ctrl+End ctrl+Home" plan \
    "wheel 3" "wheel 3" "wheel 3" "xdotool key Next" "wheel -3" "wheel -3" "wheel -3" "wheel 10" "wheel 3" \
    "wheel 3"
  stop_window
done
fi

# Dense sets of other kinds, 3 lines a frame: bare numbers, the log, the
# table, English and Korean prose in the pager, Korean in the Qt view.
if want dense; then
for text in seq log table prose korean; do
  start_xterm "$work/$text.txt"
  take "xterm-$text-dense" 3 45 2 2 456 740 g keys 3j
  stop_window
done
"$work/text_view_fixture" "$work/korean.txt" "Noto Sans CJK KR" 15 &
window=$(xdotool search --sync --onlyvisible --name scroll-fixture | head -1)
sleep 1
take "qt-korean-dense" 3 45 12 12 456 740 g keys 3j
stop_window
fi

# The repeated log in a wider pager (780 pixels of a 110x52 terminal): dense
# by five lines; then ten lines, Page Down (51 lines, further than the
# region's 38), Page Up back past the region, and down again.
if want repeat; then
  start_xterm "$work/replog.txt" 110x52
  take "xterm-replog-wide-dense" 5 50 2 2 780 740 g keys 5j
  planned "xterm-replog-wide-keys" plan 12 2 2 780 740 g plan \
    "keys 10j" "xdotool key Next" "keys 10j" "keys 10j" "xdotool key Next" "xdotool key Prior" \
    "xdotool key Next" "keys 20j" "xdotool key Next" "keys 10j" "keys 10j"
  stop_window
fi

# Views whose scroll bar lies inside the region (its last columns): the Qt
# view with the Korean prose (a short thumb) and with its first 70 lines (a
# tall one), three wheel notches (nine lines) a frame, 750x900; then the ends
# of its lines and the bar (500 columns) dense by three lines, and by mixed
# steps: wheel, Page Down, the wheel back up and down again. Then a GTK view
# with classic scroll bars, by the wheel.
if want bar; then
  head -70 "$work/korean.txt" > "$work/korean-short.txt"
  for length in long short; do
    text="$work/korean.txt"
    [ "$length" = short ] && text="$work/korean-short.txt"
    "$work/text_view_fixture" "$text" "Noto Sans CJK KR" 15 &
    window=$(xdotool search --sync --onlyvisible --name scroll-fixture | head -1)
    xdotool windowsize "$window" 800 1000
    sleep 1
    BAR=16 take "qt-korbar-$length-wheel3" 9 6 50 12 750 900 g wheel 3
    [ "$length" = long ] && {
      BAR=16 take "qt-korbar-long-dense" 3 45 300 12 500 900 g keys 3j
      BAR=16 planned "qt-korbar-long-wheel" plan 12 300 12 500 900 g plan \
        "wheel 3" "wheel 3" "xdotool key Next" "wheel -3" "wheel -3" "wheel 5" "wheel 3" "xdotool key Next" \
        "wheel -1" "wheel 3" "wheel 3"
    }
    stop_window
  done
  GTK_OVERLAY_SCROLLING=0 zenity --text-info --filename="$work/korean.txt" --width=800 --height=1000 \
    --title=corpus-gtk >/dev/null 2>&1 &
  window=$(xdotool search --sync --onlyvisible --name corpus-gtk | head -1)
  sleep 2
  BAR=16 take "gtk-korbar-long-wheel" 3notch 8 288 20 500 900 ctrl+Home wheel 3
  stop_window
fi
