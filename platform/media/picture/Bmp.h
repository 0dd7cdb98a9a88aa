#pragma once
// The one BMP writer: a packed DIB (header, colour table, pixels) as a BMP file, written
// whole or not at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Fd.h"
#include "platform/media/picture/Dib.h"

namespace media {

enum class BmpResult {
    Ok,
    BadDib,        // the header does not describe an uncompressed DIB that fits the buffer
    CannotCreate,  // the folder refuses a new file (or the name is a folder)
    CannotWrite,   // the bytes did not all reach the disk
};

// Writes `dib` (`dibBytes` long) to `path`. The name ignores case: an existing file whose
// name differs only in case is the one replaced. The file is written beside the old one
// under a temporary name and renamed over it, so a crash or a full disk never leaves half a
// picture and a link planted under the name is replaced, not followed. A device node (such
// as /dev/null) is written in place. On failure errno says why. A 0 x 0 24-bit picture is
// stored as its headers alone. With a batch, the name is given later (see BmpBatch).
class BmpBatch;
BmpResult WriteBmp(const std::string& path, const BITMAPINFOHEADER* dib, std::size_t dibBytes,
                   BmpBatch* batch = nullptr);
inline bool WriteBmpFile(const std::string& path, const BITMAPINFOHEADER* dib,
                         std::size_t dibBytes) {
    return WriteBmp(path, dib, dibBytes) == BmpResult::Ok;
}

// A packed bottom-up DIB of top-down rows `stride` bytes apart: 24-bit blue-green-red
// pixels, or 8-bit indices with `entries` colour-table entries (at most 256). Empty when the
// size is beyond the limits; a 0 x 0 24-bit picture is a header alone.
std::vector<std::uint8_t> PackDib(const std::uint8_t* rows, std::size_t stride, int width,
                                  int height, unsigned bitCount, const RGBQUAD* table = nullptr,
                                  std::size_t entries = 0);

// Many files written in one go (a range of frames) share their trips to the disk. WriteBmp
// with a batch writes the file under its temporary name and starts it on its way to the disk
// without waiting; every 32 files, and at finish(), the batch waits until those are on disk,
// then gives each its name and syncs their folder once. Each name still appears only once its
// file is whole on disk, so a crash leaves every file whole or absent, while the waits overlap
// the writing of the next files instead of following each one. A device node is written in
// place, as without a batch. Files not finished when the batch goes are removed.
class BmpBatch {
public:
    BmpBatch() = default;
    ~BmpBatch();
    BmpBatch(const BmpBatch&) = delete;
    BmpBatch& operator=(const BmpBatch&) = delete;
    // Names every file written so far; on failure errno says why, and the files that could
    // not be made whole are removed (the others keep their names).
    BmpResult finish();

private:
    friend BmpResult WriteBmp(const std::string&, const BITMAPINFOHEADER*, std::size_t, BmpBatch*);
    struct Pending {
        base::UniqueFd fd;
        std::string temp, target;
    };
    BmpResult add(base::UniqueFd fd, std::string temp, std::string target);
    std::vector<Pending> pending_;
};

}  // namespace media
