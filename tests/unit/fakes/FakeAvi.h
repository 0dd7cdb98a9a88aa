#pragma once
// A recording stand-in for the AVI file services and the device-context functions: every call
// goes into one log, in order, so a test sees what was obtained and given back, and when.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avifile/AviFile.h"
#include "platform/gdi/Gdi.h"

namespace fake {

struct AviScript {
    HRESULT open = AVIERR_OK;
    HRESULT getStream = AVIERR_OK;
    HRESULT info = AVIERR_OK;
    DWORD fccType = streamtypeVIDEO;
    DWORD length = 0;
    bool decoder = true;
    bool frame = true;
    std::vector<std::uint8_t> frameBytes;  // the packed DIB handed out by AVIStreamGetFrame
    bool image = true;                     // whether CreateDIBitmap makes an image
};

// The arguments of the last CreateDIBitmap, as offsets into the frame where they point there.
struct CreateDIBitmapCall {
    HDC dc = nullptr;
    long headerOffset = -1;
    DWORD init = 0;
    long bitsOffset = -1;
    long infoOffset = -1;
    UINT usage = 99;
};

struct AviService {
    AviScript script;
    std::vector<std::string> log;
    CreateDIBitmapCall created;
    HBITMAP image = nullptr;  // the image made last (owned by whoever it was handed to)

    void Reset();
};

AviService& Avi();

// A packed DIB of zeroed pixels: a 40-byte header, the colour table the header calls for,
// then the rows.
std::vector<std::uint8_t> PackedDib(int width, int height, int bits, DWORD clrUsed,
                                    DWORD compression = BI_RGB);

}  // namespace fake
