#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into <out>/<target>/: tiny AVI files made by
# the ffmpeg CLI from lavfi sources, command texts for the command-string service, and packed
# DIBs of every depth and layout. Usage: fuzz/make-corpus.sh <out>
set -euo pipefail
out=${1:?usage: make-corpus.sh <out>}
rm -rf "$out"
mkdir -p "$out/fuzz_avifile" "$out/fuzz_mci" "$out/fuzz_mci_parser" "$out/fuzz_dib" "$out/fuzz_frame"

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
# Sound the sound reader reads by its chunks: ADPCM, and MP3 frames that its parser joins.
for codec in adpcm_ms libmp3lame; do
  ff -f lavfi -i "$src:duration=0.4" -f lavfi -i "anoisesrc=r=11025:a=0.2:duration=0.4" \
     -c:v mjpeg -q:v 8 -c:a $codec -ar 11025 "$avi/sound-$codec.avi"
done
# H.263 without an index (cut short), whose picture headers say which frames are key frames;
# MPEG-4 whose index calls every frame a key frame.
ff -f lavfi -i "testsrc=size=48x32:rate=15" -frames:v 8 -c:v h263p -g 3 "$avi/h263.avi"
size=$(stat -c %s "$avi/h263.avi")
head -c $((size * 9 / 10)) "$avi/h263.avi" >"$avi/h263-noindex.avi"
rm "$avi/h263.avi"
python3 - "$avi/mpeg4-bframes.avi" "$avi/mpeg4-allkeys.avi" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
i = b.rfind(b"idx1")
for e in range(i + 8, i + 8 + struct.unpack_from("<I", b, i + 4)[0], 16):
    b[e + 4] |= 0x10
open(sys.argv[2], "wb").write(b)
PY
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
# The parser target starts from the same command texts.
cp "$mci"/* "$out/fuzz_mci_parser/"

# Camera frames: the negotiated format and size in front (see fuzz/fuzz_frame.cpp), then the
# buffer: raw pictures in each layout, JPEG as cameras send it (whole, without Huffman tables,
# cut short, with stale bytes after the end marker), padded rows.
frames=$out/fuzz_frame
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
for f in yuyv422 uyvy422 nv12 nv21 yuv420p yuv422p rgb24 bgr24 gray; do
  ff -f lavfi -i "testsrc=size=32x24" -frames:v 1 -pix_fmt $f -f rawvideo "$raw/$f"
done
ff -f lavfi -i "testsrc=size=32x24" -frames:v 1 -q:v 5 -f mjpeg "$raw/mjpeg"
python3 - "$raw" "$frames" <<'PY'
import struct, sys
raw, out = sys.argv[1], sys.argv[2]
# Index into the target's format list, as V4L2 names them.
formats = {"mjpeg": 0, "yuyv422": 2, "uyvy422": 3, "nv12": 4, "nv21": 5, "yuv420p": 6,
           "yuv422p": 7, "rgb24": 8, "bgr24": 9, "gray": 10}
def frame(name, fmt, w, h, data, bytes_per_line=0):
    head = struct.pack("<BHHH", fmt, w - 1, h - 1, bytes_per_line)
    open(f"{out}/{name}.frame", "wb").write(head + data)
def read(name):
    return open(f"{raw}/{name}", "rb").read()
for name, fmt in formats.items():
    frame(name, fmt, 32, 24, read(name))
jpeg = read("mjpeg")
frame("jpeg-as-jpeg", 1, 32, 24, jpeg)
frame("mjpeg-cut-short", 0, 32, 24, jpeg[: len(jpeg) * 2 // 3])
frame("mjpeg-stale-tail", 0, 32, 24, jpeg + bytes(range(200)))
# Without its DHT segments, as many cameras send MJPEG.
i, stripped = 2, bytearray(jpeg[:2])
while i + 4 <= len(jpeg) and jpeg[i] == 0xFF and jpeg[i + 1] != 0xDA:
    length = struct.unpack(">H", jpeg[i + 2:i + 4])[0]
    if jpeg[i + 1] != 0xC4:
        stripped += jpeg[i:i + 2 + length]
    i += 2 + length
stripped += jpeg[i:]
frame("mjpeg-no-huffman-tables", 0, 32, 24, bytes(stripped))
frame("mjpeg-other-size", 0, 64, 48, jpeg)
# Rows padded to 80 bytes (64 used), and a buffer one row short.
yuyv = read("yuyv422")
padded = b"".join(yuyv[r * 64:(r + 1) * 64] + b"\x00" * 16 for r in range(24))
frame("yuyv-padded-rows", 2, 32, 24, padded, 80)
frame("yuyv-short", 2, 32, 24, yuyv[:-64])
nv12 = read("nv12")
padded = b"".join(nv12[r * 32:(r + 1) * 32] + b"\x00" * 8 for r in range(36))
frame("nv12-padded-rows", 4, 32, 24, padded, 40)
PY

echo "seeds in $out: $(find "$out" -type f | wc -l) files"
