#include "platform/media/picture/Bmp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/Fd.h"
#include "platform/base/Path.h"

namespace media {

namespace {

// Shared by all threads: the process id in the name separates processes and this number separates
// calls within one, so parallel saves of the same picture try different names.
std::atomic<unsigned> tempCounter{0};

// A new file beside `target` under a name nobody else uses; its name in `tempPath`.
base::UniqueFd CreateBeside(const std::string& target, std::string* tempPath) {
    const std::size_t slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", long(::getpid()), tempCounter++);
        *tempPath = dir + "." + base + suffix;
        base::UniqueFd fd(::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST) return fd;
    }
    return base::UniqueFd();
}

}  // namespace

BmpResult WriteBmp(const std::string& path, const BITMAPINFOHEADER* dib, std::size_t dibBytes,
                   BmpBatch* batch) {
    if (!dib || dibBytes < sizeof(BITMAPINFOHEADER)) return BmpResult::BadDib;
    DibLayout layout;
    // A picture with no pixels at all (an empty bitmap) is stored as its headers alone.
    const bool empty = dib->biWidth == 0 && dib->biHeight == 0 && dib->biCompression == BI_RGB &&
                       dib->biBitCount == 24 && dib->biSize == sizeof(BITMAPINFOHEADER);
    if (empty)
        layout.headerBytes = sizeof(BITMAPINFOHEADER);
    else if (!DescribeDib(*dib, &layout) || layout.totalBytes() > dibBytes)
        return BmpResult::BadDib;
    const std::size_t fileBytes = sizeof(BITMAPFILEHEADER) + layout.totalBytes();
    if (fileBytes > 0xFFFFFFFFu) return BmpResult::BadDib;
    if (path.empty()) {
        errno = ENOENT;
        return BmpResult::CannotCreate;
    }

    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfSize = static_cast<std::uint32_t>(fileBytes);
    fh.bfOffBits = static_cast<std::uint32_t>(sizeof(BITMAPFILEHEADER) + layout.headerBytes +
                                              layout.tableBytes);
    // The stored header carries the real image size, whatever the source header said.
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    header.biSizeImage = static_cast<std::uint32_t>(layout.imageBytes);
    const auto* rest = reinterpret_cast<const unsigned char*>(dib) + sizeof header;
    const std::size_t restBytes = layout.totalBytes() - sizeof header;
    auto writeTo = [&](int fd) {
        iovec parts[3] = {{&fh, sizeof fh},
                          {&header, sizeof header},
                          {const_cast<unsigned char*>(rest), restBytes}};
        return base::WriteParts(fd, -1, parts, 3);
    };

    const std::string target = base::ResolveIgnoringCase(path);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return BmpResult::CannotCreate;
        }
        // A device or pipe cannot be replaced by a file; it takes the bytes as they come.
        base::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
        if (!fd) return BmpResult::CannotCreate;
        int e = writeTo(fd.get());
        if (const int c = fd.reset(); !e) e = c;
        if (e) errno = e;
        return e ? BmpResult::CannotWrite : BmpResult::Ok;
    }

    std::string temp;
    base::UniqueFd fd = CreateBeside(target, &temp);
    if (!fd) return BmpResult::CannotCreate;
    int e = writeTo(fd.get());
    if (!e && batch) {
        // Written back while the next files are made; the batch waits for it before the rename.
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        return batch->add(std::move(fd), std::move(temp), target);
    }
    // On disk before it takes the name: a crash shows the old picture or the new, never half.
    if (!e && ::fsync(fd.get()) != 0) e = errno;
    if (const int c = fd.reset(); !e) e = c;
    if (!e && ::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        ::unlink(temp.c_str());
        errno = e;
        return BmpResult::CannotCreate;
    }
    if (e) {
        ::unlink(temp.c_str());
        errno = e;  // the caller may say why
        return BmpResult::CannotWrite;
    }
    return BmpResult::Ok;
}

namespace {
// Files a batch holds before it names them: enough to share the disk's waits, few enough
// that a long run shows its files as it goes and keeps few descriptors open.
constexpr std::size_t kBatchFiles = 32;
}  // namespace

BmpBatch::~BmpBatch() {
    for (const Pending& p : pending_) ::unlink(p.temp.c_str());
}

BmpResult BmpBatch::add(base::UniqueFd fd, std::string temp, std::string target) {
    pending_.push_back({std::move(fd), std::move(temp), std::move(target)});
    return pending_.size() < kBatchFiles ? BmpResult::Ok : finish();
}

BmpResult BmpBatch::finish() {
    BmpResult result = BmpResult::Ok;
    int error = 0;
    auto fail = [&](BmpResult r, int e) {
        if (result == BmpResult::Ok) result = r, error = e;
    };
    std::vector<std::string> folders;
    for (Pending& p : pending_) {
        // On disk before it takes the name: a crash shows the old picture or the new, never half.
        int e = ::fsync(p.fd.get()) != 0 ? errno : 0;
        if (const int c = p.fd.reset(); !e) e = c;
        if (!e && ::rename(p.temp.c_str(), p.target.c_str()) != 0) {
            fail(BmpResult::CannotCreate, errno);
            ::unlink(p.temp.c_str());
            continue;
        }
        if (e) {
            fail(BmpResult::CannotWrite, e);
            ::unlink(p.temp.c_str());
            continue;
        }
        const std::size_t slash = p.target.rfind('/');
        std::string folder = slash == std::string::npos ? "." : p.target.substr(0, slash + 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    pending_.clear();
    // The new names themselves on disk, once for all of them.
    for (const std::string& folder : folders) {
        base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir && ::fsync(dir.get()) != 0 && errno != EINVAL) fail(BmpResult::CannotWrite, errno);
    }
    if (result != BmpResult::Ok) errno = error;
    return result;
}

std::vector<std::uint8_t> PackDib(const std::uint8_t* rows, std::size_t stride, int width,
                                  int height, unsigned bitCount, const RGBQUAD* table,
                                  std::size_t entries) {
    if ((bitCount != 8 && bitCount != 24) || entries > 256) return {};
    if (width == 0 && height == 0 && bitCount == 24) {
        const BITMAPINFOHEADER h = MakeDibHeader(0, 0, 24);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&h);
        return std::vector<std::uint8_t>(bytes, bytes + sizeof h);
    }
    if (!DimensionsAllowed(width, height)) return {};
    if (bitCount == 24) entries = 0;
    const BITMAPINFOHEADER h =
        MakeDibHeader(width, height, bitCount, false, std::uint32_t(entries));
    const std::size_t tableBytes = entries * sizeof(RGBQUAD);
    const std::size_t dibStride = DibStride(width, bitCount);
    std::vector<std::uint8_t> dib(sizeof h + tableBytes + dibStride * std::size_t(height), 0);
    std::memcpy(dib.data(), &h, sizeof h);
    if (tableBytes) std::memcpy(dib.data() + sizeof h, table, tableBytes);
    std::uint8_t* pixels = dib.data() + sizeof h + tableBytes;
    const std::size_t rowBytes = std::size_t(width) * (bitCount / 8);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + std::size_t(height - 1 - y) * dibStride,
                    rows + std::size_t(y) * stride, rowBytes);
    return dib;
}

}  // namespace media
