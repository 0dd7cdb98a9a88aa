#!/bin/sh
# The media core is our lowest layer: it includes nothing from our other folders, and the
# picture work (swscale calls, BMP file headers, the DIB records) lives nowhere else.
root=$1
status=0
if grep -rn '#include "' "$root/platform/media" | grep -v '#include "platform/media/'; then
    echo "platform/media includes from another folder of ours (above)"
    status=1
fi
if grep -rnE 'sws_(scale|getCachedContext|getContext)\(|bfOffBits|struct (BITMAPINFOHEADER|BITMAPFILEHEADER|RGBQUAD)\b' \
        --include='*.cpp' --include='*.h' "$root/platform" "$root/app" "$root/ui" "$root/capture" \
        "$root/playback" | grep -v "^$root/platform/media/"; then
    echo "picture conversion or BMP/DIB records outside platform/media (above)"
    status=1
fi
exit $status
