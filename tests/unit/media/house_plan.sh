#!/bin/sh
# The layers below the services include one way: the base includes nothing of ours, pictures
# include the base, AVI files include pictures and the base. The picture work (swscale calls,
# BMP file headers, the DIB records) lives in the picture layer alone.
root=$1
status=0

# only <folder> <allowed folder>...: fails on an include of ours from <folder> outside the others.
only() {
    folder=$1
    shift
    allowed=$(printf '%s\n' "$@" | sed 's#.*#"&/#' | paste -sd'|')
    if [ ! -d "$root/$folder" ]; then
        echo "$folder is missing"
        status=1
    elif grep -rn '#include "' "$root/$folder" | grep -vE "#include ($allowed)"; then
        echo "$folder includes from a folder it may not use (above)"
        status=1
    fi
}
only platform/base platform/base
only platform/media/picture platform/media/picture platform/base
only platform/media/avi platform/media/avi platform/media/picture platform/base
if find "$root/platform/media" -maxdepth 1 -type f | grep .; then
    echo "files in platform/media outside its layers (above)"
    status=1
fi

if grep -rnE 'sws_(scale|getCachedContext|getContext)\(|bfOffBits|struct (BITMAPINFOHEADER|BITMAPFILEHEADER|RGBQUAD)\b' \
        --include='*.cpp' --include='*.h' "$root/platform" "$root/app" "$root/ui" "$root/capture" \
        "$root/playback" | grep -v "^$root/platform/media/picture/"; then
    echo "picture conversion or BMP/DIB records outside platform/media/picture (above)"
    status=1
fi
exit $status
