#!/usr/bin/env bash
# Packaging: a Release build installed into a temporary prefix (files, desktop entry, AppStream
# data), the Debian package made by CPack (contents, Depends), that package installed into a
# throw-away root and the installed program started under Xvfb the way a menu starts it.
#
# VISTREL_PKG_BUILD=<dir>: package that build folder as it is configured (the test command passes
# the main build, which is what the README packages from) instead of a Release build of its own
# in build-pkg.
#
# VISTREL_PKG_BASE_ROOT=<dir>: the throw-away root lies over that system instead of this one, for
# instance a fresh `debootstrap --variant=minbase bookworm <dir>`; apt then downloads what the
# package depends on (needs Debian's mirror and some minutes).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${VISTREL_PKG_BUILD:-$top/build-pkg}
id=io.github.vistrel.Vistrel
title="Vistrel - Video Test"

fail() { echo "40-package: FAIL: $*" >&2; exit 1; }
fail_log() { cat "$1" >&2; shift; fail "$@"; }  # fail_log <log to show> <message>
app_pid=  # the started program while it should be running; ended by the exit trap
stop_app() { [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true; }
export VISTREL_PKG_START=${VISTREL_PKG_START:-$(date +%s)}
note() { echo "40-package: [$(($(date +%s) - VISTREL_PKG_START)) s] $*"; }

# see_main_window <pid> <display> <log> <folder> <icon>: the program started in the background as
# <pid> must show its main window with the installed 32x32 <icon> as its window icon, run in
# <folder>, and end with exit code 0 when "Exit" is pressed.
see_main_window() {
  local pid=$1 display=$2 log=$3 folder=$4 icon=$5 wid rc=0 shown expected
  app_pid=$pid
  wid=$(DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" \
    2>/dev/null | head -n1) || true
  [ -n "$wid" ] || fail_log "$log" "no window titled \"$title\" within 30 s"
  note "main window $wid \"$(DISPLAY=$display xdotool getwindowname "$wid")\" is shown"
  [ "$(readlink "/proc/$pid/cwd")" = "$folder" ] \
    || fail "the program runs in $(readlink "/proc/$pid/cwd"), not in $folder"
  shown=$(DISPLAY=$display xprop -id "$wid" -notype -f _NET_WM_ICON 32c ' $0+' _NET_WM_ICON \
    | sed 's/^_NET_WM_ICON *//' | tr -d ' ')
  expected=32,32,$(convert "$icon" -depth 8 rgba:- | od -An -v -tu1 -w4 \
    | awk '{printf "%.0f\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3}' | paste -sd,)
  case ",$shown," in
    *",$expected,"*) note "the window shows the installed 32x32 icon" ;;
    *) fail "the window's icon is not the installed 32x32 icon" ;;
  esac
  [ "$(DISPLAY=$display xprop -id "$wid" -notype WM_CLASS)" = 'WM_CLASS = "vistrel", "vistrel"' ] \
    || fail "WM_CLASS is not vistrel, which the desktop entry's StartupWMClass names"
  store_single_image "$display" "$wid" "$folder"
  # Focus is on "Start Video" (tab order 0); Tab moves it to "Exit".
  DISPLAY=$display xdotool windowfocus --sync "$wid" 2>/dev/null || true
  DISPLAY=$display xdotool key --clearmodifiers Tab space
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end after \"Exit\" was pressed"
  fi
  app_pid=
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail_log "$log" "the program ended with exit code $rc"
  note "\"Exit\" ended the program with exit code 0"
}

# store_single_image <display> <main window> <folder>: "Start Video", "Cap Driver" (with no camera
# the built-in test pattern), "Store single image", then Cancel (Escape). The frame must land as
# Image1.bmp in <folder>, the program's current folder.
store_single_image() {
  local display=$1 main=$2 folder=$3 vid width scale kind
  export DISPLAY=$display
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key --clearmodifiers space
  vid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Video$' 2>/dev/null | head -n1) \
    || fail "\"Start Video\" showed no video window"
  # Clicks go to the controls' designed places, scaled as the window was for its font.
  width=$(xdotool getwindowgeometry --shell "$vid" | sed -n 's/^WIDTH=//p')
  scale=$(awk -v w="$width" 'BEGIN {print w / 690}')
  scaled() { awk -v v="$1" -v s="$scale" 'BEGIN {printf "%d", v * s}'; }
  click() { xdotool mousemove --window "$vid" "$(scaled "$1")" "$(scaled "$2")" click 1; }
  click 398 148  # "Cap Driver"
  sleep 1        # a moment of preview, as a user would see before grabbing
  click 601 90   # "Store single image"
  for _ in $(seq 1 100); do
    [ -s "$folder/Image1.bmp" ] && break
    sleep 0.1
  done
  [ -s "$folder/Image1.bmp" ] || fail "\"Store single image\" wrote no Image1.bmp into $folder"
  kind=$(file -b "$folder/Image1.bmp")
  [[ $kind == "PC bitmap"* ]] || fail "Image1.bmp is $kind"
  note "the video window stored Image1.bmp ($(echo "$kind" | cut -d, -f1-3)) in the home folder"
  xdotool windowfocus --sync "$vid" 2>/dev/null || true
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name '^Video$' >/dev/null 2>&1 || break
    sleep 0.1
  done
  ! xdotool search --onlyvisible --name '^Video$' >/dev/null 2>&1 \
    || fail "Escape did not close the video window"
}

# check_command_line <runner>: the installed program answers on the command line with no display:
# `vistrel --version` gives the package's version, and `man vistrel` shows its manual page.
# <runner> runs a command as the installed system would (in_root_user or in_extracted).
check_command_line() {
  local run=$1 answer page
  answer=$($run vistrel --version 2>&1) || fail "vistrel --version failed: $answer"
  [ "$answer" = "vistrel $version" ] || fail "vistrel --version says \"$answer\", not \"vistrel $version\""
  page=$($run man vistrel 2>&1) || fail "man vistrel failed: $page"
  grep -q 'vistrel frame' <<<"$page" || fail "man vistrel shows no page of the command line: $page"
  note "the installed program answers \"$answer\" and \"man vistrel\" shows its page"
}
in_root_user() {  # an ordinary user of the throw-away root, with no display
  chroot --userspec=vtuser:vtuser "$root" env -i PATH=/usr/bin:/bin HOME=/home/vtuser LANG=C.UTF-8 \
    MANPAGER=cat PAGER=cat "$@"
}
in_extracted() {  # the extracted package, its manual pages found before the system's
  env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/x/usr/bin:$PATH" MANPATH="$work/x/usr/share/man:" \
    MANPAGER=cat PAGER=cat "$@"
}

# relation_met "<name> (<op> <version>) | <name> ...": one Depends relation against the installed
# packages.
relation_met() {
  local alternative name op version installed
  while read -r alternative; do
    name=${alternative%% *}
    installed=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null) || continue
    [[ $installed == "install ok installed "* ]] || continue
    installed=${installed#install ok installed }
    if [[ $alternative =~ \(([<>=]+)\ *([^\)]+)\) ]]; then
      op=${BASH_REMATCH[1]} version=${BASH_REMATCH[2]}
      case $op in '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;; esac
      dpkg --compare-versions "$installed" "$op" "$version" || continue
    fi
    return 0
  done < <(echo "$1" | tr '|' '\n' | sed 's/^ *//')
  return 1
}

# ---------------------------------------------------------------------------------------------
# Runs inside a private mount namespace (started at the end of this script): an overlay of the
# running system (or of VISTREL_PKG_BASE_ROOT) whose changes live in a tmpfs, so installing and
# removing the package leaves no trace.
if [ "${1:-}" = --in-throwaway-root ]; then
  deb=$2 tmp=$3 display=$4 log=$5
  version=$(dpkg-deb -f "$deb" Version)
  base=${VISTREL_PKG_BASE_ROOT:-/}
  trap stop_app EXIT
  root=$tmp/root
  mount -t tmpfs tmpfs "$tmp/layer"
  mkdir -p "$tmp/layer/upper" "$tmp/layer/work" "$root"
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$tmp/layer/upper,workdir=$tmp/layer/work" \
    "$root"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive "$@"
  }
  if [ "$base" != / ]; then
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    in_root apt-get update -q >"$tmp/apt-update.log" 2>&1 \
      || fail_log "$tmp/apt-update.log" "apt-get update failed in $base"
  fi

  # The system's own copy, if any, would hide what the package brings.
  in_root dpkg -s vistrel >/dev/null 2>&1 && in_root dpkg --purge vistrel >/dev/null
  cp "$deb" "$root/tmp/"
  debname=$(basename "$deb")
  chmod 644 "$root/tmp/$debname"
  in_root apt-get install -y -q --no-install-recommends "/tmp/$debname" \
    >"$tmp/apt-install.log" 2>&1 \
    || fail_log "$tmp/apt-install.log" "apt-get install ./$debname failed in the throw-away root"
  # The program linked against libraries installed here, so apt must find every dependency
  # already present: any other package installed means Depends asks for more than it needs.
  if [ "$base" = / ]; then
    grep -q '^0 upgraded, 1 newly installed, 0 to remove' "$tmp/apt-install.log" \
      || fail_log "$tmp/apt-install.log" "apt-get install ./$debname changed other packages"
  fi
  in_root dpkg -s vistrel | grep -q '^Status: install ok installed' || fail "vistrel not installed"
  in_root dpkg -L vistrel >"$tmp/dpkg-L.txt"
  grep -q '^/usr/lib/.*vistrel/vistrel-window\.so$' "$tmp/dpkg-L.txt" \
    || fail "dpkg -L vistrel does not list the windows' module"
  for f in /usr/bin/vistrel /usr/share/applications/$id.desktop \
           /usr/share/metainfo/$id.metainfo.xml /usr/share/icons/hicolor/32x32/apps/$id.png \
           /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/man/man1/vistrel.1.gz; do
    grep -qx "$f" "$tmp/dpkg-L.txt" || fail "dpkg -L vistrel does not list $f"
    [ -f "$root$f" ] || fail "$f missing after installing the package"
  done
  added=$(grep -o '[0-9]* newly installed' "$tmp/apt-install.log")
  note "apt-get installed $debname over $base ($added)"
  in_root id vtuser >/dev/null 2>&1 || in_root useradd -m -s /bin/sh vtuser
  check_command_line in_root_user

  # Started as a menu starts it: an ordinary user, the Exec= line of the installed entry, in the
  # user's home folder.
  exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$id.desktop")
  (
    exec chroot --userspec=vtuser:vtuser "$root" env -i PATH=/usr/bin:/bin HOME=/home/vtuser \
      USER=vtuser LANG=C.UTF-8 DISPLAY="$display" sh -c "cd \"\$HOME\" && exec $exec_line"
  ) >"$log" 2>&1 &
  see_main_window $! "$display" "$log" "$root/home/vtuser" \
    "$root/usr/share/icons/hicolor/32x32/apps/$id.png"

  in_root dpkg --purge vistrel >"$tmp/purge.log" 2>&1 \
    || fail_log "$tmp/purge.log" "dpkg --purge vistrel failed"
  while read -r f; do
    if [ -f "$root$f" ]; then fail "$f left behind after purging the package"; fi
  done <"$tmp/dpkg-L.txt"
  [ ! -e "$root/usr/share/doc/vistrel" ] || fail "/usr/share/doc/vistrel left behind after purging"
  note "purged the package: none of its files remain"
  exit 0
fi

# ---------------------------------------------------------------------------------------------
work=$(mktemp -d /tmp/vistrel-pkg.XXXXXX)
xvfb_pid=
cleanup() {
  stop_app
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "${VISTREL_PKG_BUILD:-}" ]; then
  [ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build folder"
  ! grep -qE '^VISTREL_(SANITIZE|TSAN|FUZZ):BOOL=ON' "$build/CMakeCache.txt" \
    || fail "$build is a sanitizer or fuzzing build; packages come from a plain one"
  note "packaging the build in $build"
  # What the install rules take from it; the rest of the build is not packaged.
  cmake --build "$build" -j2 --target vistrel vistrel_icons vistrel_man >"$work/build.log" 2>&1 \
    || fail_log "$work/build.log" "build failed"
else
  note "configuring and building a Release build in $build"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF \
    -DVISTREL_BENCH=OFF -DVISTREL_FUZZ=OFF -DVISTREL_SANITIZE=OFF -DVISTREL_TSAN=OFF >/dev/null
  cmake --build "$build" -j2 >"$work/build.log" 2>&1 || fail_log "$work/build.log" "build failed"
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the cache"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no library folder in the cache"
# The windows and the subcommands over the program's services, loaded by the binary from here.
module=usr/$libdir/vistrel/vistrel-window.so

# --- cmake --install into a temporary prefix --------------------------------------------------
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
expected=(
  usr/bin/vistrel
  "$module"
  usr/share/applications/$id.desktop
  usr/share/metainfo/$id.metainfo.xml
  usr/share/icons/hicolor/32x32/apps/$id.png
  usr/share/icons/hicolor/scalable/apps/$id.svg
  usr/share/doc/vistrel/copyright
  usr/share/man/man1/vistrel.1.gz
)
for f in "${expected[@]}"; do
  [ -f "$stage/$f" ] || fail "cmake --install did not install /$f"
done
(cd "$stage" && find . -type f | sed 's|^\./||' | sort) >"$work/installed.txt"
printf '%s\n' "${expected[@]}" | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/installed.txt" >&2 \
  || fail "cmake --install installs other files than expected"
[ -x "$stage/usr/bin/vistrel" ] || fail "/usr/bin/vistrel is not executable"
file -b "$stage/usr/bin/vistrel" | grep -q '^ELF 64-bit LSB pie executable, x86-64' \
  || fail "/usr/bin/vistrel is not an x86-64 executable: $(file -b "$stage/usr/bin/vistrel")"
for f in usr/bin/vistrel "$module"; do
  if readelf -d "$stage/$f" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "the installed /$f keeps a build RPATH"
  fi
done
file -b "$stage/$module" | grep -q '^ELF 64-bit LSB shared object, x86-64' \
  || fail "/$module is not an x86-64 shared object: $(file -b "$stage/$module")"
note "cmake --install: ${#expected[@]} files where expected"

# Icons: the 32 x 32 one keeps the program's 16 colours; the SVG is a real drawing.
png=$stage/usr/share/icons/hicolor/32x32/apps/$id.png
svg=$stage/usr/share/icons/hicolor/scalable/apps/$id.svg
file -b "$png" | grep -q '^PNG image data, 32 x 32' || fail "32x32 icon is $(file -b "$png")"
colours=$(identify -format '%k' "$png")
[ "$colours" -ge 2 ] && [ "$colours" -le 16 ] || fail "32x32 icon has $colours colours, not 2 to 16"
file -b "$svg" | grep -q 'SVG' || fail "scalable icon is $(file -b "$svg")"
# Rendered as the desktop renders it (librsvg), at 32 and at 256 pixels, the SVG must be the
# same picture as the PNG, scaled without blur.
for size in 32 256; do
  rsvg-convert -w $size -h $size "$svg" -o "$work/svg$size.png"
  convert "$png" -filter point -resize ${size}x$size "$work/png$size.png"
  diffpx=$(compare -metric AE "$work/png$size.png" "$work/svg$size.png" null: 2>&1) || true
  [ "$diffpx" = 0 ] || fail "the SVG icon at $size px differs from the 32x32 icon in $diffpx pixels"
done
note "icons: 32x32 PNG with $colours colours, SVG of the same picture"

# Desktop entry: valid, and the keys a menu needs, with no Path= so the program runs in $HOME.
desktop=$stage/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
for kv in Type=Application Name=Vistrel Exec=vistrel Icon=$id Terminal=false \
          'Categories=AudioVideo;Video;Recorder;' StartupWMClass=vistrel; do
  grep -qxF "$kv" "$desktop" || fail "$id.desktop lacks $kv"
done
grep -q '^Comment=.' "$desktop" || fail "$id.desktop has no Comment"
! grep -q '^Path=' "$desktop" \
  || fail "$id.desktop sets Path=; the program must run in the home folder"
note "desktop entry valid"

# AppStream data: valid on its own and together with the entry and icon it names.
metainfo=$stage/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/as.log" 2>&1 \
  || fail_log "$work/as.log" "appstreamcli rejects the metainfo"
appstreamcli validate-tree --no-net "$stage/usr" >"$work/as-tree.log" 2>&1 \
  || fail_log "$work/as-tree.log" "appstreamcli validate-tree rejects the installed tree"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
note "metainfo valid (release $version)"

# --- the Debian package ------------------------------------------------------------------------
rm -f "$build"/vistrel_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || fail_log "$work/cpack.log" "cpack failed"
deb=$build/vistrel_${version}_amd64.deb
[ -f "$deb" ] || { ls "$build"/*.deb >&2 || true; fail "cpack did not make $(basename "$deb")"; }
note "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"
dpkg-deb -c "$deb" | tee "$work/contents.txt" | sed 's/^/    /'
awk '{print $6}' "$work/contents.txt" | grep -v '/$' | sed 's|^\./||' | sort >"$work/deb-files.txt"
diff -u "$work/installed.txt" "$work/deb-files.txt" >&2 \
  || fail "the package holds other files than cmake --install"
awk '$2 != "root/root" {bad = 1} END {exit bad}' "$work/contents.txt" \
  || fail "files in the package not owned by root"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends Recommends Description \
  | sed 's/^/    /'
[ "$(dpkg-deb -f "$deb" Package)" = vistrel ] || fail "Package is not vistrel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "Architecture is not amd64"
[ "$(dpkg-deb -f "$deb" Section)" = video ] || fail "Section is not video"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no Depends"
! echo "$depends" | grep -q -- '-dev\b' || fail "Depends names a development package: $depends"

# Every library the binary or its module links directly must come from a package named in
# Depends, so that installing the package pulls in exactly what the program loads.
mkdir "$work/x"
dpkg-deb -x "$deb" "$work/x"
dep_names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
# Qt's X11 platform plugin is loaded at run time, not linked: its package must be named too.
xcb_plugin=$(ls /usr/lib/*/qt6/plugins/platforms/libqxcb.so | head -n1)
# One dpkg -S for every path: dpkg knows some files only under /lib, others only under /usr/lib.
declare -A lib_path
candidates=("$xcb_plugin")
for elf in usr/bin/vistrel "$module"; do
  linked=$(readelf -d "$work/x/$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$linked" ] || fail "/$elf links no shared library"
  for lib in $linked; do
    [ -z "${lib_path[$lib]:-}" ] || continue
    # ldd names most libraries "name => path", the dynamic loader by its path alone (it is
    # linked directly when the program uses thread-local storage).
    # awk reads to the end: leaving early could end ldd with SIGPIPE, which pipefail reports.
    path=$(ldd "$work/x/$elf" | awk -v l="$lib" 'found {next} $1 == l {print $3; found = 1}
      {n = split($1, part, "/")} !found && n > 1 && part[n] == l {print $1; found = 1}')
    [ -n "$path" ] || fail "$lib (linked by /$elf) not found by ldd"
    lib_path[$lib]=$path
    real=$(readlink -f "$path")
    candidates+=("$path" "$real" "${real#/usr}" "/usr${path#/usr}")
  done
done
needed="${!lib_path[*]}"
dpkg -S "${candidates[@]}" >"$work/owners.txt" 2>/dev/null || true
owner_of() {  # the package that ships one of the given paths
  local p
  for p in "$@"; do
    awk -F': ' -v p="$p" '$2 == p {sub(/:.*/, "", $1); print $1; exit}' "$work/owners.txt" \
      | grep . && return 0
  done
  return 1
}
for lib in $needed; do
  path=${lib_path[$lib]}
  real=$(readlink -f "$path")
  pkg=$(owner_of "$path" "$real" "${real#/usr}" "/usr${path#/usr}") \
    || fail "no Debian package owns $path ($lib)"
  echo "$dep_names" | grep -qx "$pkg" || fail "$lib comes from $pkg, which Depends does not name"
done
xcb_pkg=$(owner_of "$xcb_plugin") || fail "no Debian package owns $xcb_plugin"
echo "$dep_names" | grep -qx "$xcb_pkg" \
  || fail "Depends does not name $xcb_pkg (the X11 platform plugin)"
note "Depends covers the $(echo "$needed" | wc -w) linked libraries and Qt's xcb plugin"

# --- installed, started under Xvfb, closed -----------------------------------------------------
exec 3>"$work/xvfb.display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 50); do [ -s "$work/xvfb.display" ] && break; sleep 0.1; done
[ -s "$work/xvfb.display" ] || fail_log "$work/xvfb.log" "Xvfb did not start"
display=:$(cat "$work/xvfb.display")
note "Xvfb on $display"

mkdir -p "$work/ns/layer"
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  unshare -m --propagation private \
    bash "$0" --in-throwaway-root "$deb" "$work/ns" "$display" "$work/app.log"
else
  [ -z "${VISTREL_PKG_BASE_ROOT:-}" ] \
    || fail "VISTREL_PKG_BASE_ROOT needs root and a mount namespace"
  # No throw-away root here: check what dpkg would do and that every dependency is met, then run
  # the extracted copy.
  note "no mount namespace available: checking the dependencies and running the extracted package"
  if [ "$(id -u)" -eq 0 ]; then
    dpkg --dry-run -i "$deb" >"$work/dry.log" 2>&1 \
      || fail_log "$work/dry.log" "dpkg --dry-run -i failed"
  fi
  echo "$depends" | tr ',' '\n' | while read -r relation; do
    relation_met "$relation" || fail "dependency not met on this system: $relation"
  done
  check_command_line in_extracted
  home=$work/home
  mkdir -p "$home"
  (cd "$home" && HOME=$home DISPLAY=$display exec "$work/x/usr/bin/vistrel") >"$work/app.log" 2>&1 &
  see_main_window $! "$display" "$work/app.log" "$home" \
    "$work/x/usr/share/icons/hicolor/32x32/apps/$id.png"
fi
note "ok"
