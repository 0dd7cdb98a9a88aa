#!/usr/bin/env bash
# Boots the prepared kernel under QEMU (software emulation) with the virtual camera loaded and
# runs a test program inside; passes when the guest prints its pass marker.
#
#   run.sh [options] <build-dir> <program> [extra program or data folder]... [-- program arguments]
#     --vivid "n_devs=1 ..."   vivid's module parameters (default: its own defaults)
#     --loopback "..."         v4l2loopback's module parameters (default: its own defaults)
#     --timeout S              the guest's limit for the program (default 300)
#     --results DIR            where the guest's /tmp/out is unpacked (default <build-dir>/vivid-results)
#
# Exit 0 on pass, 1 on failure, 77 when QEMU cannot run here at all.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

vivid=
loopback=
limit=300
results=
while [ $# -gt 0 ]; do
    case $1 in
        --vivid) vivid=$2; shift 2 ;;
        --loopback) loopback=$2; shift 2 ;;
        --timeout) limit=$2; shift 2 ;;
        --results) results=$2; shift 2 ;;
        *) break ;;
    esac
done
build=${1:?usage: run.sh [options] <build-dir> <program>... [-- args]}
shift
programs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do programs+=("$1"); shift; done
[ $# -gt 0 ] && shift
[ ${#programs[@]} -gt 0 ] || { echo "run.sh: no program given" >&2; exit 1; }
build=$(cd "$build" && pwd)
cache=$build/vivid-cache
results=${results:-$build/vivid-results}

qemu=$(command -v qemu-system-x86_64 || true)
if [ -z "$qemu" ] || ! "$qemu" -version >/dev/null 2>&1; then
    echo "SKIPPED: qemu-system-x86_64 cannot run on this machine (install qemu-system-x86)"
    exit 77
fi

"$here/prepare.sh" "$cache" "$cache/payload.cpio" "${programs[@]}"
cat "$cache/base.cpio" "$cache/payload.cpio" >"$cache/initrd.cpio"

disk=$cache/results.img
rm -f "$disk"
truncate -s 512M "$disk"

params=()
for p in $vivid; do params+=("vivid.$p"); done
for p in $loopback; do params+=("v4l2loopback.$p"); done
cmdline="console=ttyS0 panic=-1 quiet loglevel=3 vistrel.timeout=$limit ${params[*]}"
[ $# -gt 0 ] && cmdline="$cmdline -- $*"

logfile=$build/vivid-console.log
echo "vivid: booting (kernel $(readlink "$cache/vmlinuz" | cut -d/ -f1), vivid: ${vivid:-defaults}, v4l2loopback: ${loopback:-defaults})"
start=$SECONDS
set +e
timeout -s KILL $((limit + 90)) "$qemu" -accel tcg -cpu max -smp 1 -m 1536 \
    -no-user-config -nodefaults -display none -monitor none -serial stdio -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd.cpio" -append "$cmdline" \
    -drive "file=$disk,format=raw,if=virtio" </dev/null | tee "$logfile"
qrc=${PIPESTATUS[0]}
set -e
echo "vivid: guest finished in $((SECONDS - start)) s (qemu exit $qrc)"

rm -rf "$results"
mkdir -p "$results"
tar -xf "$disk" -C "$results" 2>/dev/null || true
rm -f "$disk" "$cache/initrd.cpio"

if grep -q '^VISTREL-VIVID-RESULT: PASS' "$logfile"; then
    exit 0
fi
if [ "$qrc" -eq 137 ]; then
    echo "vivid: the guest did not finish within $((limit + 90)) s"
fi
exit 1
