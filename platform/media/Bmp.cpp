/*
 * Sizes come from DescribeDib rather than the caller's header, so a DIB that claims more bytes
 * than its buffer holds is refused before the path is touched. The file header, a corrected info
 * header and the remaining bytes then go out in that order.
 */
#include "platform/media/Bmp.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/media/Dib.h"

namespace media {

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

bool WriteBmpFile(const std::string& path, const BITMAPINFOHEADER* dib, std::size_t dibBytes) {
    if (!dib || dibBytes < sizeof(BITMAPINFOHEADER)) return false;
    DibLayout layout;
    if (!DescribeDib(*dib, &layout) || layout.totalBytes() > dibBytes) return false;
    const std::size_t fileBytes = sizeof(BITMAPFILEHEADER) + layout.totalBytes();
    if (fileBytes > 0xFFFFFFFFu) return false;

    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfSize = static_cast<DWORD>(fileBytes);
    // Pixels start after both headers and the table: a 40-byte header with 256 colours gives 14 +
    // 40 + 1024 = 1078.
    fh.bfOffBits = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + layout.headerBytes +
                                      layout.tableBytes);

    // The stored header carries the real image size, whatever the source header said.
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    if (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS)
        header.biSizeImage = static_cast<DWORD>(layout.imageBytes);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(dib);
    const std::size_t rest = layout.totalBytes() - sizeof header;
    bool ok = std::fwrite(&fh, sizeof fh, 1, file.get()) == 1 &&
              std::fwrite(&header, sizeof header, 1, file.get()) == 1 &&
              (rest == 0 || std::fwrite(bytes + sizeof header, rest, 1, file.get()) == 1);
    ok = std::fflush(file.get()) == 0 && ok;
    // release() gives up ownership, so FileCloser does not close the file again. The call stands
    // left of && to run even after a failed write.
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace media
