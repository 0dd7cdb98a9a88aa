#!/usr/bin/env bash
# Prepares a guest for the virtual-camera tests: the distribution kernel, the modules of the
# kernel's virtual camera (vivid), of a loopback camera (v4l2loopback, built here) and of a
# virtio disk for results, and an initramfs whose /init
# loads them, runs /payload/run and prints a result marker on the serial console.
#
#   prepare.sh <cache-dir>                                  kernel and base initramfs (cached)
#   prepare.sh <cache-dir> <payload.cpio> <program> [extra program or data folder]...
#                                                           also packs the programs, their libraries
#                                                           and the loader into a second archive
#                                                           (programs in /payload/bin, folders in
#                                                           /payload)
#
# The kernel and base archive are made once per kernel version and /init script; the payload is
# packed anew each time since the test program changes. The kernel joins the two archives.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${1:?usage: prepare.sh <cache-dir> [payload.cpio program...]}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

log() { echo "vivid-prepare: $*" >&2; }

# The image package that the distribution's kernel meta package points at.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1
}
pkg=$(kernel_package)
if [ -z "$pkg" ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    pkg=$(kernel_package)
fi
if [ -z "$pkg" ]; then
    # No package lists: fall back on a kernel prepared earlier.
    pkg=$(cd "$cache" && ls -d linux-image-*-amd64 2>/dev/null | tail -n1 || true)
fi
[ -n "$pkg" ] || { log "cannot find the kernel package (apt-cache depends linux-image-amd64)"; exit 1; }
kver=${pkg#linux-image-}
kdir=$cache/$pkg

# Modules in load order: the virtual camera and what it needs, then the virtio disk.
modules=(vivid virtio_pci virtio_blk)

if [ ! -e "$kdir/done" ]; then
    log "fetching $pkg"
    rm -rf "$kdir" "$cache/unpack"
    mkdir -p "$cache/unpack" "$kdir"
    (cd "$cache/unpack" && apt-get download "$pkg" >/dev/null 2>&1) ||
        { log "apt-get download $pkg failed"; exit 1; }
    dpkg-deb -x "$cache"/unpack/"$pkg"_*.deb "$cache/unpack/root"
    src=$cache/unpack/root
    cp "$src/boot/vmlinuz-$kver" "$kdir/vmlinuz"
    mkdir -p "$kdir/lib/modules/$kver"
    cp "$src/lib/modules/$kver"/modules.{order,builtin,builtin.modinfo} "$kdir/lib/modules/$kver/"
    depmod -b "$src" "$kver"
    : >"$kdir/load-order"
    for m in "${modules[@]}"; do
        modprobe -d "$src" -S "$kver" --show-depends "$m" | awk '$1 == "insmod" { print $2 }'
    done | awk '!seen[$0]++' | while read -r ko; do
        rel=${ko#"$src"/}
        mkdir -p "$kdir/$(dirname "$rel")"
        cp "$ko" "$kdir/$rel"
        echo "/$rel" >>"$kdir/load-order"
    done
    depmod -b "$kdir" "$kver"
    rm -rf "$cache/unpack"
    touch "$kdir/done"
fi

# The MJPEG camera: v4l2loopback, built from the distribution's source package against the
# headers of the guest's kernel, and loaded after the modules above (it needs videodev).
loopback=$kdir/lib/modules/$kver/extra/v4l2loopback.ko
if [ ! -e "$loopback" ]; then
    headers=/usr/src/linux-headers-$kver
    if [ ! -e "$headers/Makefile" ]; then
        log "installing linux-headers-$kver"
        sudo=
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        # Without the option apt would also upgrade the host's linux-libc-dev.
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            -o APT::Get::Upgrade-By-Source-Package=false "linux-headers-$kver" >/dev/null ||
            { log "cannot install linux-headers-$kver"; exit 1; }
    fi
    log "building v4l2loopback for $kver"
    work=$cache/loopback-build
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get download v4l2loopback-dkms >/dev/null 2>&1) ||
        { log "apt-get download v4l2loopback-dkms failed"; exit 1; }
    dpkg-deb -x "$work"/v4l2loopback-dkms_*.deb "$work/root"
    src=$(ls -d "$work"/root/usr/src/v4l2loopback-* | head -n1)
    make -s -C "$headers" M="$src" modules >"$work/make.log" 2>&1 ||
        { cat "$work/make.log" >&2; log "building v4l2loopback failed"; exit 1; }
    mkdir -p "$(dirname "$loopback")"
    cp "$src/v4l2loopback.ko" "$loopback.tmp"
    mv "$loopback.tmp" "$loopback"
    rm -rf "$work"
fi

# Base archive: busybox, the modules and /init. Rebuilt when /init, the kernel or a module
# changes.
stamp=$(cat "$here/init" "$kdir/load-order" "$loopback" | sha256sum | cut -c1-16)
base=$cache/base-$stamp.cpio
if [ ! -e "$base" ]; then
    log "packing the base initramfs"
    rm -f "$cache"/base-*.cpio
    root=$cache/base-root
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,payload,usr/lib,usr/lib64,usr/bin,etc}
    ln -s usr/lib "$root/lib"
    ln -s usr/lib64 "$root/lib64"
    busybox=$(command -v busybox)
    file -L "$busybox" | grep -q 'statically linked' || { log "busybox is not static (install busybox-static)"; exit 1; }
    cp "$busybox" "$root/bin/busybox"
    for applet in $("$busybox" --list); do
        [ "$applet" = busybox ] || ln -sf busybox "$root/bin/$applet"
    done
    cp -r "$kdir/lib/modules" "$root/usr/lib/"
    { cat "$kdir/load-order"; echo "/lib/modules/$kver/extra/v4l2loopback.ko"; } >"$root/etc/load-order"
    install -m 0755 "$here/init" "$root/init"
    (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet >"$base.tmp")
    mv "$base.tmp" "$base"
    rm -rf "$root"
fi
ln -sf "$(basename "$base")" "$cache/base.cpio"
ln -sf "$pkg/vmlinuz" "$cache/vmlinuz"

[ $# -ge 3 ] || exit 0
payload=$2
shift 2

# Payload archive: the programs under /payload/bin, every library they load at its own path,
# and the loader. Qt's offscreen platform plugin comes along, since the test runs Qt widgets.
root=$(mktemp -d "$cache/payload-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/payload/bin"
objects=()
for prog in "$@"; do
    if [ -d "$prog" ]; then  # a data folder: /payload/<its name>
        cp -rL "$prog" "$root/payload/"
        continue
    fi
    cp -L "$prog" "$root/payload/bin/"
    strip --strip-debug "$root/payload/bin/$(basename "$prog")" 2>/dev/null || true
    objects+=("$prog")
done
qtplugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
if [ -e "$qtplugins/platforms/libqoffscreen.so" ]; then
    mkdir -p "$root$qtplugins/platforms"
    cp -L "$qtplugins/platforms/libqoffscreen.so" "$root$qtplugins/platforms/"
    objects+=("$qtplugins/platforms/libqoffscreen.so")
fi
# Paths under /lib are copied under /usr/lib: the archive's /lib is a link to it.
place() {
    local path=$1 dest
    case $path in
        /lib/*|/lib64/*) dest=/usr$path ;;
        *) dest=$path ;;
    esac
    [ -e "$root$dest" ] && return 0
    mkdir -p "$root$(dirname "$dest")"
    cp -L "$path" "$root$dest"
}
for obj in "${objects[@]}"; do
    ldd "$obj" | awk '/=> \// { print $3 } /^\t\/.*ld-linux/ { print $1 }' | while read -r lib; do
        place "$lib"
    done
done
# A font and fontconfig's configuration keep Qt's text layout quiet and real.
for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
    [ -e "$font" ] && place "$font"
done
if [ -d /etc/fonts ]; then
    mkdir -p "$root/etc"
    cp -rL /etc/fonts "$root/etc/"
fi
# The first program is the test: it runs offscreen in a scratch folder of the guest's tmpfs.
cat >"$root/payload/run" <<RUN
#!/bin/sh
export QT_QPA_PLATFORM=offscreen HOME=/tmp XDG_RUNTIME_DIR=/tmp/xdg PATH=/payload/bin:\$PATH
export QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu
mkdir -p /tmp/xdg && chmod 700 /tmp/xdg
cd /tmp/out && exec /payload/bin/$(basename "$1") "\$@"
RUN
chmod 0755 "$root/payload/run"
(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet >"$payload")
