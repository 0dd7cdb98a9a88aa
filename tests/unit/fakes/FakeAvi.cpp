/*
 * Replaces the AVI file calls and GetDC, ReleaseDC and CreateDIBitmap with versions that log a
 * line and then answer from a script or with a fixed result. All state sits in the one AviService
 * behind fake::Avi(): a test fills the script, runs its code, then reads the log and the recorded
 * arguments. Handles are addresses of four static objects, which Name turns back into words. The
 * state outlasts a single test, so Reset has to run between tests.
 */
#include "FakeAvi.h"

#include <QImage>
#include <cstring>

// Distinct objects so that the log can tell which one a call got.
struct AviFileObject {
    int tag;
};
struct AviStreamObject {
    int tag;
};
struct AviGetFrameObject {
    int tag;
};
struct GdiDeviceContext {
    int tag;
};

namespace {

AviFileObject theFile{1};
AviStreamObject theStream{2};
AviGetFrameObject theDecoder{3};
GdiDeviceContext theDc{4};

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Compares addresses without reading through the handle, so a null or foreign one ends up in the
// log as "null" or "unknown" instead of crashing.
template <class T>
std::string Name(T* object, T* expected, const char* name) {
    if (!object) return "null";
    return object == expected ? name : "unknown";
}

long OffsetInFrame(const void* p) {
    const auto& bytes = fake::Avi().script.frameBytes;
    const auto* base = bytes.data();
    const auto* at = static_cast<const std::uint8_t*>(p);
    // The end position counts as inside: in a frame of 40 bytes, a pointer 40 bytes in gives 40,
    // while null or an address beyond that gives -1.
    if (!p || at < base || at > base + bytes.size()) return -1;
    return long(at - base);
}

}  // namespace

namespace fake {

AviService& Avi() {
    static AviService service;
    return service;
}

// Replacing the script drops frameBytes, so pointers handed out by AVIStreamGetFrame are no longer
// valid. The image is forgotten but not deleted, because it belongs to whoever received it.
void AviService::Reset() {
    script = {};
    log.clear();
    created = {};
    image = nullptr;
}

std::vector<std::uint8_t> PackedDib(int width, int height, int bits, DWORD clrUsed,
                                    DWORD compression) {
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    // The table size is worked out from the header, so the fields above must be set first.
    const long table = gdi::ColorTableBytes(h);
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes. A negative height stays negative in the header but counts as positive
    // for the buffer size.
    const long stride = ((long(width) * bits + 31) / 32) * 4;
    std::vector<std::uint8_t> out(sizeof h + std::size_t(table) +
                                  std::size_t(stride * (height < 0 ? -height : height)));
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

}  // namespace fake

void AVIFileInit() {
    fake::Avi().log.push_back("AVIFileInit");
}

void AVIFileExit() {
    fake::Avi().log.push_back("AVIFileExit");
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, UINT mode, const void* handler) {
    auto& s = fake::Avi();
    s.log.push_back(std::string("AVIFileOpenA ") + (name ? name : "(null)") + " mode " +
                    std::to_string(mode) + (handler ? " handler" : " no handler"));
    *file = s.script.open == AVIERR_OK ? &theFile : nullptr;
    return s.script.open;
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG index) {
    auto& s = fake::Avi();
    s.log.push_back("AVIFileGetStream " + Name(file, &theFile, "file") + " type " + Hex(fccType) +
                    " index " + std::to_string(index));
    *stream = s.script.getStream == AVIERR_OK ? &theStream : nullptr;
    return s.script.getStream;
}

HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size) {
    auto& s = fake::Avi();
    s.log.push_back("AVIStreamInfo " + Name(stream, &theStream, "stream") + " size " +
                    std::to_string(size));
    // On a scripted failure the caller's record is left untouched.
    if (s.script.info == AVIERR_OK) {
        std::memset(info, 0, sizeof *info);
        info->fccType = s.script.fccType;
        info->dwLength = s.script.length;
    }
    return s.script.info;
}

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted) {
    auto& s = fake::Avi();
    s.log.push_back("AVIStreamGetFrameOpen " + Name(stream, &theStream, "stream") +
                    (wanted ? " wanted" : " default"));
    return s.script.decoder ? &theDecoder : nullptr;
}

void* AVIStreamGetFrame(PGETFRAME getFrame, LONG pos) {
    auto& s = fake::Avi();
    s.log.push_back("AVIStreamGetFrame " + Name(getFrame, &theDecoder, "decoder") + " " +
                    std::to_string(pos));
    // Every position gets the same bytes, lent and not copied, so frameBytes must not change while
    // the caller still uses the pointer.
    return s.script.frame ? s.script.frameBytes.data() : nullptr;
}

HRESULT AVIStreamGetFrameClose(PGETFRAME getFrame) {
    fake::Avi().log.push_back("AVIStreamGetFrameClose " + Name(getFrame, &theDecoder, "decoder"));
    return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
    fake::Avi().log.push_back("AVIStreamRelease " + Name(stream, &theStream, "stream"));
    return 0;
}

ULONG AVIFileRelease(PAVIFILE file) {
    fake::Avi().log.push_back("AVIFileRelease " + Name(file, &theFile, "file"));
    return 0;
}

HDC GetDC(HWND hwnd) {
    fake::Avi().log.push_back("GetDC " + std::to_string(hwnd));
    return &theDc;
}

// Answers 1 even for a null or unknown context, so a wrong release shows only in the log.
int ReleaseDC(HWND hwnd, HDC dc) {
    fake::Avi().log.push_back("ReleaseDC " + std::to_string(hwnd) + " " + Name(dc, &theDc, "dc"));
    return 1;
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    auto& s = fake::Avi();
    s.log.push_back("CreateDIBitmap " + Name(dc, &theDc, "dc"));
    s.created = {dc, OffsetInFrame(header), init, OffsetInFrame(bits), OffsetInFrame(info), usage};
    // An image of the header's size, as the real service would make.
    const int width = header ? header->biWidth : 0;
    const int height = header ? (header->biHeight < 0 ? -header->biHeight : header->biHeight) : 0;
    // A new QImage has unset pixels, so a test can rely on the size of this image but not on its
    // colours.
    s.image =
        s.script.image ? gdi::MakeBitmap(QImage(width, height, QImage::Format_RGB32)) : nullptr;
    return s.image;
}
