#!/usr/bin/env bash
# The capture service against the kernel's virtual camera (vivid) and an MJPEG camera
# (v4l2loopback fed by our producer), in one kernel booted under QEMU (tests/vivid). Reuses the
# main build; the kernel, the loopback module and the base initramfs are cached in it. The
# capture files the guest wrote are checked again here with ffprobe.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${VISTREL_VIVID_BUILD:-$top/build}

# The tests are switched on where they are off (scripts/run leaves them off in build/).
if ! grep -qx 'VISTREL_TESTS:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$top" -B "$build" -G Ninja -DVISTREL_TESTS=ON >/dev/null
fi
cmake --build "$build" --target test_vivid mjpeg_producer mjpeg_frames

# The MJPEG camera's pictures: our test pattern with its bar codes, compressed by ffmpeg with
# the standard Huffman tables (those a decoder assumes when a webcam leaves them out).
frames=$build/mjpeg-frames
rm -rf "$frames"
mkdir -p "$frames"
"$build/tests/vivid/mjpeg_frames" pictures "$frames/pictures.yuv" 90 640 480
ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 640x480 -i "$frames/pictures.yuv" -c:v mjpeg \
    -huffman default -pix_fmt yuvj422p -q:v 4 -start_number 0 "$frames/full-%03d.jpg"
rm "$frames/pictures.yuv"
"$build/tests/vivid/mjpeg_frames" finish "$frames"

programs=("$build/tests/vivid/test_vivid" "$build/tests/vivid/mjpeg_producer" "$frames")
if command -v v4l2-ctl >/dev/null; then
    programs+=("$(command -v v4l2-ctl)")
else
    echo "vivid: v4l2-ctl is missing (install v4l-utils)"
    exit 1
fi

# Two vivid instances: the default one (webcam capture node, then output and metadata nodes)
# and a multiplanar capture node whose only input is S-Video at the 25 fps of PAL.
vivid="n_devs=2 node_types=0xe1d3d,0x1 num_inputs=4,1 input_types=0xe4,0x2 multiplanar=1,2"
# The MJPEG camera: a capture device only while a producer streams into it, as the guest's
# tests expect (tests/vivid/test_mjpeg.cpp knows the label). Its default ring of two buffers
# lets the producer overwrite the buffer a slow reader holds, which no webcam does: eight.
loopback="exclusive_caps=1 max_buffers=8 card_label=Loopback-MJPEG"
results=$build/vivid-results
set +e
"$top/tests/vivid/run.sh" --timeout 600 --vivid "$vivid" --loopback "$loopback" --results "$results" \
    "$build" "${programs[@]}"
rc=$?
set -e
if [ "$rc" -eq 77 ]; then
    echo "vivid: SKIPPED (QEMU cannot run here)"
    exit 0
fi
[ "$rc" -eq 0 ] || exit 1

# The guest listed each capture file with the frames it must hold; a second reader agrees.
expected=$results/expected-frames.txt
[ -s "$expected" ] || { echo "vivid: the guest listed no capture files"; exit 1; }
bad=0
while read -r file frames; do
    info=$(ffprobe -v error -select_streams v:0 -count_packets \
        -show_entries stream=nb_read_packets,nb_frames,r_frame_rate -of default=nw=1 "$results/$file")
    packets=$(sed -n 's/^nb_read_packets=//p' <<<"$info")
    length=$(sed -n 's/^nb_frames=//p' <<<"$info")
    rate=$(sed -n 's/^r_frame_rate=//p' <<<"$info")
    if [ "$packets" != "$frames" ] || [ "$length" != "$frames" ] || [ "$rate" != 15/1 ]; then
        echo "vivid: $file: ffprobe reads $packets packets, header $length frames at $rate; expected $frames at 15/1"
        bad=1
    fi
done <"$expected"
[ "$bad" -eq 0 ] && echo "vivid: ffprobe agrees on $(wc -l <"$expected") capture files"
exit "$bad"
