#pragma once
// AVI file services: files, streams and get-frame objects, reference-counted.

#include <cstddef>

#include "platform/base/Bytes.h"
#include "platform/gdi/Gdi.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/win/Win.h"

using HRESULT = std::int32_t;
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = static_cast<HRESULT>(0x80044065);
constexpr HRESULT AVIERR_BADFORMAT = static_cast<HRESULT>(0x80044066);
constexpr HRESULT AVIERR_MEMORY = static_cast<HRESULT>(0x80044067);
constexpr HRESULT AVIERR_FILEREAD = static_cast<HRESULT>(0x8004406D);
constexpr HRESULT AVIERR_FILEOPEN = static_cast<HRESULT>(0x80044070);
constexpr HRESULT AVIERR_NODATA = static_cast<HRESULT>(0x80044073);
constexpr HRESULT AVIERR_BADPARAM = static_cast<HRESULT>(0x80044074);

constexpr UINT OF_READ = 0;

constexpr DWORD mmioFOURCC(char a, char b, char c, char d) {
    return base::FourCC(a, b, c, d);
}
constexpr DWORD streamtypeVIDEO = media::kVideoStream;
constexpr DWORD streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

struct RECT {
    LONG left, top, right, bottom;
};

struct AVISTREAMINFOA {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};
static_assert(sizeof(AVISTREAMINFOA) == 140);
static_assert(offsetof(AVISTREAMINFOA, dwLength) == 32);

struct AviFileObject;
struct AviStreamObject;
struct AviGetFrameObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;
using PGETFRAME = AviGetFrameObject*;

void AVIFileInit();
void AVIFileExit();
HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, UINT mode, const void* handler);
// Stream `index` among the streams of type `fccType` (0: any type), in file order.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG index);
HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size);
// A decoder whose frames are packed DIBs; with no wanted format, bottom-up 24-bit BI_RGB
// (8-bit with its colour table for palettised streams). nullptr when the stream cannot be
// decoded.
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted);
// The packed DIB of frame `pos`, valid until the next call or the close; nullptr when there is
// no such frame.
void* AVIStreamGetFrame(PGETFRAME getFrame, LONG pos);
HRESULT AVIStreamGetFrameClose(PGETFRAME getFrame);
using ULONG = std::uint32_t;
ULONG AVIStreamRelease(PAVISTREAM stream);
ULONG AVIFileRelease(PAVIFILE file);
