#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into <out>/<target>/: tiny AVI files made by
# the ffmpeg CLI from lavfi sources, command texts for the command-string service, and packed
# DIBs of every depth and layout. Usage: fuzz/make-corpus.sh <out>
set -euo pipefail
out=${1:?usage: make-corpus.sh <out>}
rm -rf "$out"
mkdir -p "$out/fuzz_avifile" "$out/fuzz_mci" "$out/fuzz_dib"

ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
avi=$out/fuzz_avifile
src="testsrc=size=32x24:rate=15"
ff -f lavfi -i "$src" -frames:v 5 -c:v rawvideo -pix_fmt bgr24 "$avi/raw-bgr24.avi"
ff -f lavfi -i "$src" -frames:v 4 -c:v rawvideo -pix_fmt pal8 "$avi/raw-pal8.avi"
ff -f lavfi -i "$src" -frames:v 6 -c:v mjpeg -q:v 8 "$avi/mjpeg.avi"
ff -f lavfi -i "testsrc=size=48x32:rate=15" -frames:v 12 -c:v mpeg4 -bf 2 -g 6 -q:v 8 "$avi/mpeg4-bframes.avi"
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.4" -f lavfi -i "$src:duration=0.34" \
   -map 0:a -map 1:v -frames:v 5 -c:a pcm_u8 -c:v mjpeg -q:v 8 "$avi/audio-first.avi"
ff -f lavfi -i "$src" -frames:v 3 -c:v msvideo1 "$avi/msvideo1.avi"
size=$(stat -c %s "$avi/mjpeg.avi")
head -c $((size * 6 / 10)) "$avi/mjpeg.avi" >"$avi/mjpeg-truncated.avi"
size=$(stat -c %s "$avi/raw-bgr24.avi")
head -c $((size / 2)) "$avi/raw-bgr24.avi" >"$avi/raw-truncated.avi"

# Command texts: what the program sends, and the rest of the language around it.
mci=$out/fuzz_mci
n=0
cmd() { n=$((n + 1)); printf '%s' "$1" >"$mci/cmd-$n.txt"; }
cmd $'open clip.avi alias PlixaVideo style child parent 1000 wait\nput PlixaVideo window at 0 0 320 240 wait\nset PlixaVideo seek exactly off wait\nstatus PlixaVideo position wait'
cmd $'open CLIP.AVI alias v wait\nplay v from 2 notify\nstop v wait'
cmd $'open clip.avi alias v\nseek v to 5 wait\nstatus v position'
cmd $'open clip.avi type avivideo alias v\nplay v from 0 to 3 wait\nstatus v length'
cmd $'open clip.avi alias v\nstatus v mode\nstatus v ready\nset v time format frames'
cmd $'open clip.avi alias v\nseek v to end\nplay v from -1 notify'
cmd $'open "clip.avi" alias v\nwhere v source\nwindow v state hide'
cmd 'status PlixaVideo position wait'
cmd 'close all'
cmd 'open missing.avi alias PlixaVideo wait'

# DIBs: header, colour table, pixels; small enough to mutate quickly.
python3 - "$out/fuzz_dib" <<'PY'
import struct, sys
out = sys.argv[1]
def dib(name, w, h, bits, comp=0, clr_used=0, table=b"", pixels=None, size_image=0):
    stride = ((w * bits + 31) // 32) * 4
    if pixels is None:
        pixels = bytes((i * 7) & 0xFF for i in range(stride * abs(h)))
    head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, comp, size_image or len(pixels),
                       2835, 2835, clr_used, 0)
    open(f"{out}/{name}.dib", "wb").write(head + table + pixels)
def palette(n):
    return b"".join(struct.pack("<BBBB", i * 3 & 255, i * 5 & 255, i * 11 & 255, 0) for i in range(n))
dib("rgb24-bottom-up", 7, 5, 24)
dib("rgb24-top-down", 7, -5, 24)
dib("rgb32", 4, 3, 32)
dib("pal8", 9, 4, 8, table=palette(256))
dib("pal8-16-entries", 9, 4, 8, clr_used=16, table=palette(16))
dib("pal4", 9, 4, 4, table=palette(16))
dib("mono", 17, 3, 1, table=palette(2))
dib("rgb16", 5, 3, 16)
dib("bitfields565", 5, 3, 16, comp=3, table=struct.pack("<III", 0xF800, 0x07E0, 0x001F))
dib("bitfields32", 3, 2, 32, comp=3, table=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF))
rle8 = bytes([3, 1, 0, 3, 5, 6, 7, 0, 0, 4, 2, 0, 0, 0, 1])
dib("rle8", 6, 3, 8, comp=1, table=palette(256), pixels=rle8, size_image=len(rle8))
rle4 = bytes([4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1])
dib("rle4", 4, 2, 4, comp=2, table=palette(16), pixels=rle4, size_image=len(rle4))
PY
echo "seeds in $out: $(find "$out" -type f | wc -l) files"
