#!/usr/bin/env bash
# End-to-end tests of the real program under Xvfb with no window manager, driven by xdotool
# in an empty temporary folder, at a Qt scale factor. Screenshots are kept as artefacts.
# Usage: e2e.sh <shell|capture_playback|frameless_then_capture> <vistrel> <e2e_xclose> <e2e_barcode> <artefact dir>
#               <e2e_contrast> [<Qt scale factor> [<fontconfig file>]]
# The fontconfig file, if given, is the machine's font set up (a window font of another size).
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
scenario=$1 vistrel=$2 xclose=$3 barcode=$4 artefacts=$5 contrast=$6 qt_scale=${7:-1} fonts=${8:-}
mkdir -p "$artefacts"
shots=$scenario
[ "$qt_scale" = 1 ] || shots=$scenario-x$qt_scale
[ -z "$fonts" ] || shots=$shots-$(basename "$fonts" .conf)
[ -z "$fonts" ] || export FONTCONFIG_FILE=$fonts
rm -f "$artefacts/$shots"-*.png
work=$(mktemp -d)
app_pid= xvfb_pid=

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "--- [$SECONDS s] $*"; }
shot() { import -window root "$artefacts/$shots-$1.png"; }
fail() {
  echo "FAIL: $*"
  shot failure 2>/dev/null
  exit 1
}

# --- X server on a display nobody uses -------------------------------------------------------
# Two servers started at the same moment (other test runs) can both settle on one number and
# one of them then serves nothing: a display that does not answer is given up and another tried.
# No reset when the last client goes: the scenarios start the program again right after it ended.
for attempt in 1 2 3 4 5; do
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(head -1 "$work/display")
  sleep 0.2
  kill -0 "$xvfb_pid" 2>/dev/null && xdpyinfo >/dev/null 2>&1 && break
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=
  [ "$attempt" = 5 ] && fail "no Xvfb display answers: $(cat "$work/xvfb.log")"
  sleep 0.$((RANDOM % 9 + 1))
done
export QT_QPA_PLATFORM=xcb
if [ "$qt_scale" = 1 ]; then unset QT_SCALE_FACTOR; else export QT_SCALE_FACTOR=$qt_scale; fi
mkdir "$work/run"
cd "$work/run"

# --- Helpers -------------------------------------------------------------------------------
start_program() {
  "$vistrel" >"$work/vistrel.log" 2>&1 &
  app_pid=$!
  main_win=$(wait_window "Vistrel - Video Test") ||
    fail "the main window did not appear; program $(kill -0 "$app_pid" 2>/dev/null && echo running || echo gone),
log: $(cat "$work/vistrel.log")
windows: $(xwininfo -root -tree 2>&1 | grep -i vistrel)"
  geometry "$main_win"
  # Design units become pixels by the factor the window font and Qt's scale factor give; the
  # main window's client area is designed 214 wide (no frame without a window manager).
  scale=$(awk -v w="$W" 'BEGIN { print w / 214 }')
}
# wait_window <title>: the id of the visible window with exactly that title.
wait_window() {
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
visible() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }
wait_hidden() {
  for _ in $(seq 100); do visible "$1" || return 0; sleep 0.1; done
  return 1
}
# geometry <id>: X Y W H of the window. For the video window, also the scale its layout got:
# a window grows by what its captions need, so it may be scaled more than the main window.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  X=$X Y=$Y W=$WIDTH H=$HEIGHT
  if [ "$1" = "${video_win:-}" ]; then scale=$(awk -v w="$W" 'BEGIN { print w / 690 }'); fi
  if [ "$1" = "${main_win:-}" ]; then scale=$(awk -v w="$W" 'BEGIN { print w / 214 }'); fi
}
px() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s + 0.5 }'; }
# click <id> <x> <y>: a left click at design coordinates of the window's client area.
click() {
  geometry "$1"
  # No --sync: it waits for a motion that never comes when the pointer is already there.
  xdotool mousemove $((X + $(px "$2"))) $((Y + $(px "$3")))
  sleep 0.1
  xdotool click 1
  sleep 0.3
}
# key <id> <key>...: keys to the window, which gets the keyboard focus first.
key() {
  local id=$1; shift
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  sleep 0.2
  xdotool key "$@"
  sleep 0.3
}
# wait_exit <seconds>: the program's exit code, or fails when it is still running.
wait_exit() {
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait "$app_pid"
      exit_code=$?
      app_pid=
      return 0
    fi
    sleep 0.1
  done
  fail "the program did not end within $1 s"
}
# pixel <png> <x> <y>: "r,g,b" of one pixel.
pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 \
    -format '%[fx:int(255*r+.5)],%[fx:int(255*g+.5)],%[fx:int(255*b+.5)]' info:
}
# region <png> <x> <y> <w> <h> <out>: cut a piece of a screenshot.
region() { convert "$1" -crop "$4x$5+$2+$3" +repage "$6"; }
# differing <a> <b>: how many pixels differ.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# --- Scenarios -----------------------------------------------------------------------------
scenario_shell() {
  step "start: the main window at 428,335, the video window hidden (Qt scale $qt_scale)"
  start_program
  shot main
  [ "$X,$Y" = "428,335" ] || fail "main window at $X,$Y"
  visible "Video" && fail "the video window is shown at start"

  step "Start Video shows the video window at 56,115, modally"
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear"
  main_scale=$scale
  geometry "$video_win"
  [ "$X,$Y" = "56,115" ] || fail "video window at $X,$Y"
  [ "$H" = "$(px 420)" ] || fail "video window client area $W x $H, not scaled as one piece"
  awk -v v="$scale" -v m="$main_scale" 'BEGIN { exit !(v >= m - 0.01) }' ||
    fail "the video window is scaled by $scale, less than its font's $main_scale"
  shot video
  # Both task bar entries carry the program's name and icon; the video window belongs to the
  # main window.
  for id in "$main_win" "$video_win"; do
    xprop -id "$id" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "window $id carries no 32 x 32 icon"
    xprop -id "$id" WM_CLASS | grep -qi '"vistrel"' || fail "window $id: $(xprop -id "$id" WM_CLASS)"
  done
  xprop -id "$video_win" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main_win")\$" ||
    fail "the video window is not transient for the main window: $(xprop -id "$video_win" WM_TRANSIENT_FOR)"
  # The main window takes no input meanwhile: neither its close box nor its keys.
  "$xclose" "$main_win" || fail "cannot send the close request"
  key "$main_win" Tab space
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended while the video window was shown"
  visible "Video" || fail "the video window went away"

  step "MCI Driver without a clip: the store button and the slider greyed, readable"
  click "$video_win" 146 314
  sleep 0.5
  shot disabled
  geometry "$video_win"
  # The store button's caption, right of its glyph, inside the bevel.
  read -r ratio grey <<<"$("$contrast" "$artefacts/$shots-disabled.png" $((X + $(px 230))) \
    $((Y + $(px 357))) "$(px 141)" "$(px 19)")"
  echo "disabled caption: contrast $ratio : 1 against the face"
  awk -v r="$ratio" 'BEGIN { exit !(r >= 3.0 && r < 7.0) }' ||
    fail "disabled caption contrast $ratio : 1 (wanted 3 to 7)"
  # The slider: nothing darker than the grey of disabled things.
  read -r ratio grey <<<"$("$contrast" "$artefacts/$shots-disabled.png" $((X + $(px 22))) \
    $((Y + $(px 384))) "$(px 551)" "$(px 30)")"
  [ "$grey" -ge 100 ] || fail "the disabled slider has pixels as dark as $grey"
  [ -z "$(ls -A .)" ] || fail "files left in the folder: $(ls -A .)"

  step "Escape closes the video window; Start Video shows it again"
  key "$video_win" Escape
  wait_hidden "Video" || fail "Escape did not close the video window"
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear again"
  geometry "$video_win"
  [ "$X,$Y" = "56,115" ] || fail "video window shown again at $X,$Y"
  key "$video_win" Escape
  wait_hidden "Video" || fail "Escape did not close the video window again"

  step "Exit ends the program with exit code 0"
  click "$main_win" 95 62
  wait_exit 10
  [ "$exit_code" = 0 ] || fail "exit code $exit_code after Exit"

  step "closing the main window ends the program with exit code 0"
  start_program
  "$xclose" "$main_win" || fail "cannot send the close request"
  wait_exit 10
  [ "$exit_code" = 0 ] || fail "exit code $exit_code after closing the main window"
  [ -z "$(ls -A .)" ] || fail "files left in the folder: $(ls -A .)"
}

# Places in the video window's client area, design units.
video_area=(39 15 320 240)  # x y w h
panel_border=(36 130)       # inside Panel1's 3-pixel border
# area_shot <name>: a screenshot and the video area cut from it, as $work/<name>-area.png.
area_shot() {
  shot "$1"
  geometry "$video_win"
  region "$artefacts/$shots-$1.png" $((X + $(px ${video_area[0]}))) \
    $((Y + $(px ${video_area[1]}))) "$(px ${video_area[2]})" "$(px ${video_area[3]})" \
    "$work/$1-area.png"
}
border_colour() {
  import -window root "$work/now.png"
  geometry "$video_win"
  pixel "$work/now.png" $((X + $(px ${panel_border[0]}))) $((Y + $(px ${panel_border[1]})))
}
# stored_frame: the frame number drawn into Image2.bmp after pressing the playback side's
# "Store single image".
stored_frame() {
  rm -f Image2.bmp
  click "$video_win" 284 366
  for _ in $(seq 30); do [ -s Image2.bmp ] && break; sleep 0.1; done
  [ -s Image2.bmp ] || fail "Image2.bmp was not written"
  "$barcode" Image2.bmp
}

scenario_capture_playback() {
  # The frame numbers come from the built-in test-pattern camera, which "Cap Driver" only
  # connects when no V4L2 video node answers first.
  if compgen -G "/dev/video*" >/dev/null; then
    echo "SKIP: a V4L2 video node is present; this scenario needs the test-pattern camera"
    exit 77
  fi
  start_program
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear"
  face=$(border_colour)

  step "Cap Driver: the video area shows the live test pattern"
  click "$video_win" 398 148
  sleep 1.5
  area_shot preview
  sleep 0.5
  area_shot preview-later
  mean=$(convert "$work/preview-area.png" -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m > 0.1) }' || fail "the video area stays dark ($mean)"
  [ "$(differing "$work/preview-area.png" "$work/preview-later-area.png")" -gt 100 ] ||
    fail "the preview does not move"
  [ "$("$barcode" "$work/preview-area.png")" -ge 0 ] || fail "no frame number in the preview"

  step "Start with 3 seconds: the panel turns red, the capture stops by itself"
  click "$video_win" 557 154
  [ "$(border_colour)" = "255,0,0" ] || fail "Panel1 is not red during the capture"
  shot capturing
  for _ in $(seq 60); do [ "$(border_colour)" = "$face" ] && break; sleep 0.25; done
  [ "$(border_colour)" = "$face" ] || fail "the capture did not end by itself"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames -of csv=p=0 Video.avi)
  [ "$frames" = 45 ] || fail "Video.avi holds $frames frames, not 45"
  mkdir "$work/frames"
  ffmpeg -v error -i Video.avi -vsync 0 "$work/frames/f%03d.png" || fail "Video.avi does not decode"
  # Each frame carries the camera's frame number. The built-in camera runs at the capture
  # rate and starts counting with the capture, so the clip holds frames 0 to 44 with no gap.
  codes=$("$barcode" "$work"/frames/f*.png | tr '\n' ' ')
  echo "frame numbers in Video.avi: $codes"
  [ "$codes" = "$(seq -s ' ' 0 44) " ] || fail "frame numbers in Video.avi are not 0 to 44: $codes"
  read -r -a code <<<"$codes"  # code[i]: the number drawn into frame i

  step "Store single image writes Image1.bmp"
  click "$video_win" 601 90
  sleep 1
  [ "$(identify -format '%m %w' Image1.bmp 2>/dev/null)" != "" ] || fail "Image1.bmp is no image"
  identify -format '%m\n' Image1.bmp | grep -q BMP || fail "Image1.bmp is not a BMP"
  [ "$("$barcode" Image1.bmp)" -ge 0 ] || fail "no frame number in Image1.bmp"

  step "MCI Driver: the slider covers frames 0 to 44"
  click "$video_win" 146 314
  sleep 1
  area_shot playback-open
  got=$(stored_frame)
  [ "$got" = "${code[0]}" ] || fail "the device does not stand at frame 0: $got"
  click "$video_win" 30 399  # the slider's thumb, for the keyboard focus
  xdotool key End
  sleep 0.5
  got=$(stored_frame)
  [ "$got" = "${code[44]}" ] || fail "End does not reach frame 44: $got"

  step "Start plays to the end and the slider returns to 0"
  # From frame 1: the end moves the slider back to 0, which seeks the device there (a play
  # from 0 to the end leaves the slider at 0, unmoved, and the device at its last frame).
  click "$video_win" 30 399  # the slider, for the keyboard focus
  xdotool key Home Right
  sleep 0.5
  click "$video_win" 67 366
  sleep 1
  area_shot playing
  sleep 3.5
  got=$(stored_frame)
  [ "$got" = "${code[0]}" ] || fail "the slider did not return to frame 0: $got"

  step "Display-Loop repeats the clip until Stop"
  click "$video_win" 408 361
  click "$video_win" 67 366
  sleep 4.5
  area_shot looping
  sleep 0.4
  area_shot looping-later
  [ "$(differing "$work/looping-area.png" "$work/looping-later-area.png")" -gt 100 ] ||
    fail "the clip does not loop"
  click "$video_win" 147 366
  sleep 0.5
  area_shot stopped
  sleep 0.5
  area_shot stopped-later
  [ "$(differing "$work/stopped-area.png" "$work/stopped-later-area.png")" -eq 0 ] ||
    fail "the clip goes on after Stop"

  step "Cancel closes the video window"
  click "$video_win" 588 27
  wait_hidden "Video" || fail "Cancel did not close the video window"

  step "Escape during a capture ends it and the modal display; the panel stays red"
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear again"
  click "$video_win" 398 148
  sleep 1
  click "$video_win" 557 154
  sleep 1
  key "$video_win" Escape
  wait_hidden "Video" || fail "Escape did not close the video window during the capture"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames -of csv=p=0 Video.avi)
  [ "$frames" -ge 1 ] && [ "$frames" -lt 45 ] || fail "the cut capture holds $frames frames"

  step "the close box during preview and during playback lets go of camera and device"
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear again"
  [ "$(border_colour)" = "255,0,0" ] || fail "Panel1 lost its red after a cancelled capture"
  click "$video_win" 398 148
  sleep 1
  area_shot preview-again
  "$xclose" "$video_win" || fail "cannot send the close request"
  wait_hidden "Video" || fail "the close box did not close the video window"
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear again"
  click "$video_win" 146 314
  sleep 1
  click "$video_win" 67 366
  sleep 0.3
  "$xclose" "$video_win" || fail "cannot send the close request"
  wait_hidden "Video" || fail "the close box did not close the video window during playback"

  step "shown again, MCI Driver plays: the alias was given back"
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear again"
  click "$video_win" 146 314
  sleep 1
  click "$video_win" 408 361
  click "$video_win" 67 366
  sleep 0.5
  area_shot replaying
  sleep 0.3
  area_shot replaying-later
  [ "$(differing "$work/replaying-area.png" "$work/replaying-later-area.png")" -gt 100 ] ||
    fail "MCI Driver does not play after the close box"
  click "$video_win" 147 366
  "$xclose" "$video_win" || fail "cannot send the close request"
  wait_hidden "Video" || fail "the close box did not close the video window"
  click "$main_win" 95 62
  wait_exit 10
  [ "$exit_code" = 0 ] || fail "exit code $exit_code after Exit"

  step "what the program wrote stays out of git status where the run command starts it"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Beside them, the hidden names a capture or a stored picture cut short leaves.
    for f in $(ls -A) ".Video.avi.$$-1.part" ".Image2.bmp.$$.0.tmp"; do
      git -C "$src" check-ignore -q "$f" || fail "git status in the checkout would show $f"
    done
  else
    echo "(not a git checkout: nothing to check)"
  fi
}

# read_codes <file>: the frame numbers drawn into the file's frames, in order, into code[].
read_codes() {
  rm -rf "$work/frames"
  mkdir "$work/frames"
  ffmpeg -v error -i "$1" -vsync 0 "$work/frames/f%03d.png" || fail "$1 does not decode"
  read -r -a code <<<"$("$barcode" "$work"/frames/f*.png | tr '\n' ' ')"
}

# A VIDEO.AVI with a header and no frame (a camera that stopped at once): Start there must not
# spoil playback for the rest of the run. A new capture then plays to its end and the slider's
# last frame is stored.
scenario_frameless_then_capture() {
  if compgen -G "/dev/video*" >/dev/null; then
    echo "SKIP: a V4L2 video node is present; this scenario needs the test-pattern camera"
    exit 77
  fi
  ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=15 -frames:v 0 -c:v mjpeg VIDEO.AVI ||
    fail "ffmpeg cannot write a frame-less AVI"
  start_program
  click "$main_win" 95 22
  video_win=$(wait_window "Video") || fail "the video window did not appear"
  face=$(border_colour)

  step "MCI Driver and Start on the frame-less VIDEO.AVI"
  click "$video_win" 146 314
  sleep 0.5
  click "$video_win" 67 366
  sleep 1
  shot frameless-start

  step "Cap Driver, then a capture of 3 seconds"
  click "$video_win" 398 148
  sleep 1
  click "$video_win" 557 154
  [ "$(border_colour)" = "255,0,0" ] || fail "Panel1 is not red during the capture"
  for _ in $(seq 60); do [ "$(border_colour)" = "$face" ] && break; sleep 0.25; done
  [ "$(border_colour)" = "$face" ] || fail "the capture did not end by itself"
  # The capture took the place of the file it found, and with it its name.
  read_codes "$(ls | grep -ix 'video\.avi')"
  [ "${#code[@]}" = 45 ] || fail "the new clip holds ${#code[@]} frames, not 45"

  step "MCI Driver, Start: the new clip plays to its end"
  click "$video_win" 146 314
  sleep 1
  # From frame 1, so that the end moves the slider back to 0 and the device with it.
  click "$video_win" 30 399  # the slider's thumb, for the keyboard focus
  xdotool key Right
  sleep 0.5
  click "$video_win" 67 366
  sleep 1
  area_shot playing-new
  mean=$(convert "$work/playing-new-area.png" -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m > 0.1) }' || fail "the picture stays dark during the play ($mean)"
  sleep 3.5
  # The end of the play gave the store button back, with the slider at 0.
  got=$(stored_frame)
  [ "$got" = "${code[0]}" ] || fail "after the play the slider is not at frame 0: $got"

  step "End, then Store single image: Image2.bmp is the last frame"
  click "$video_win" 30 399  # the slider's thumb, for the keyboard focus
  xdotool key End
  sleep 0.5
  area_shot end
  got=$(stored_frame)
  [ "$got" = "${code[44]}" ] || fail "Image2.bmp holds frame $got, not the last (${code[44]})"
  [ "$("$barcode" "$work/end-area.png")" = "${code[44]}" ] || fail "the picture is not the last frame"

  key "$video_win" Escape
  wait_hidden "Video" || fail "Escape did not close the video window"
  click "$main_win" 95 62
  wait_exit 10
  [ "$exit_code" = 0 ] || fail "exit code $exit_code after Exit"
}

"scenario_$scenario"
echo "PASS: $scenario"
