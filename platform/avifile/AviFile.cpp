#include "platform/avifile/AviFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/avifile/Log.h"
#include "platform/base/Path.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/AviSource.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/media/picture/Convert.h"

// The objects are reference-counted with atomics so that a release on another thread is
// safe; each object is otherwise used by one thread at a time.
struct AviFileObject {
    std::atomic<ULONG> refs{1};
    std::string path;
    std::shared_ptr<const media::AviSource> source;  // one walk: headers and chunk tables
    const media::AviLayout& layout() const { return source->layout(); }
};

struct AviStreamObject {
    std::atomic<ULONG> refs{1};
    AviFileObject* file = nullptr;  // holds one reference
    int index = 0;                  // in file order
    std::int64_t frames = -1;       // of a video stream, counted on first use
};

struct AviGetFrameObject {
    AviStreamObject* stream = nullptr;  // holds one reference
    std::unique_ptr<media::VideoReader> reader;
    media::FrameConverter converter;
    std::vector<std::uint8_t> dib;  // the last frame asked for, reused
    bool force24 = false;
};

namespace {
std::atomic<int> g_initCount{0};  // AVIFileInit calls not yet matched by AVIFileExit

ULONG AddRef(std::atomic<ULONG>& refs) {
    return ++refs;
}
}  // namespace

void AVIFileInit() {
    ++g_initCount;
}

void AVIFileExit() {
    int n = g_initCount.load();
    while (n > 0 && !g_initCount.compare_exchange_weak(n, n - 1)) {
    }
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, UINT mode, const void*) {
    if (!file) return AVIERR_BADPARAM;
    *file = nullptr;
    if (!name || !*name) return AVIERR_BADPARAM;
    if (g_initCount.load() <= 0) return AVIERR_UNSUPPORTED;  // library not initialised
    if (mode != OF_READ) return AVIERR_UNSUPPORTED;          // reading only
    auto object = std::make_unique<AviFileObject>();
    object->path = base::ResolveIgnoringCase(name);
    media::AviError error = media::AviError::None;
    object->source = media::AviSource::open(object->path, &error);
    switch (error) {
        case media::AviError::None:
            break;
        case media::AviError::Open:
            qCInfo(avifile::lcAvifile)
                << "AVIFileOpen:" << object->path.c_str() << "cannot be opened";
            return AVIERR_FILEOPEN;
        case media::AviError::Read:
            qCInfo(avifile::lcAvifile)
                << "AVIFileOpen:" << object->path.c_str() << "cannot be read";
            return AVIERR_FILEREAD;
        case media::AviError::Format:
            qCInfo(avifile::lcAvifile)
                << "AVIFileOpen:" << object->path.c_str() << "has no AVI headers we can read";
            return AVIERR_BADFORMAT;
    }
    *file = object.release();
    return AVIERR_OK;
}

ULONG AVIFileRelease(PAVIFILE file) {
    if (!file) return 0;
    const ULONG left = --file->refs;
    if (left == 0) delete file;
    return left;
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG index) {
    if (!stream) return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!file || index < 0) return AVIERR_BADPARAM;
    LONG seen = 0;
    const auto& streams = file->layout().streams;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (fccType != 0 && streams[i].header.fccType != fccType) continue;
        if (seen++ != index) continue;
        auto* s = new AviStreamObject;
        s->file = file;
        s->index = int(i);
        AddRef(file->refs);
        *stream = s;
        return AVIERR_OK;
    }
    return AVIERR_NODATA;
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
    if (!stream) return 0;
    const ULONG left = --stream->refs;
    if (left == 0) {
        AVIFileRelease(stream->file);
        delete stream;
    }
    return left;
}

HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size) {
    if (!stream || !info || size < 0) return AVIERR_BADPARAM;
    const media::AviStream& s = stream->file->layout().streams[std::size_t(stream->index)];
    const media::AviStreamHeader& h = s.header;
    AVISTREAMINFOA out{};
    out.fccType = h.fccType;
    out.fccHandler = h.fccHandler;
    out.dwFlags = h.flags;
    out.wPriority = h.priority;
    out.wLanguage = h.language;
    out.dwScale = h.scale;
    out.dwRate = h.rate;
    out.dwStart = h.start;
    // A video stream's length is the frames the file really holds, counted as the playback
    // device and the frame decoder count them: a truncated file or a header left at 0 by a
    // killed capture gets the range that plays.
    out.dwLength = h.length;
    if (h.fccType == streamtypeVIDEO) {
        if (stream->frames < 0) {
            // The source lists the first video stream; another one is counted apart.
            const auto& source = *stream->file->source;
            media::AviLayout counted;
            if (stream->index == source.videoStream())
                stream->frames = std::int64_t(source.layout().chunks.size());
            else
                stream->frames = media::ReadAviLayout(stream->file->path, stream->index,
                                                      &counted) == media::AviError::None
                                     ? std::int64_t(counted.chunks.size())
                                     : 0;
        }
        out.dwLength = DWORD(std::min<std::int64_t>(stream->frames, INT32_MAX));
    }
    out.dwInitialFrames = h.initialFrames;
    out.dwSuggestedBufferSize = h.suggestedBufferSize;
    out.dwQuality = h.quality;
    out.dwSampleSize = h.sampleSize;
    out.rcFrame = RECT{h.frame[0], h.frame[1], h.frame[2], h.frame[3]};
    // Many writers leave the frame rectangle empty: the picture size stands in for it.
    if (h.fccType == streamtypeVIDEO && out.rcFrame.right == 0 && out.rcFrame.bottom == 0 &&
        s.format.size() >= 12) {
        const LONG w = LONG(base::Le32(s.format.data() + 4));
        const LONG ht = LONG(base::Le32(s.format.data() + 8));
        if (w > 0 && w <= 32767 && ht != INT32_MIN && std::abs(ht) <= 32767)
            out.rcFrame = RECT{0, 0, w, std::abs(ht)};
    }
    std::strncpy(out.szName, s.name.c_str(), sizeof out.szName - 1);
    std::memcpy(info, &out, std::min<std::size_t>(std::size_t(size), sizeof out));
    return AVIERR_OK;
}

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted) {
    if (!stream) return nullptr;
    const auto& header = stream->file->layout().streams[std::size_t(stream->index)].header;
    if (header.fccType != streamtypeVIDEO) return nullptr;
    bool force24 = false;
    if (wanted) {
        // Only the default formats are offered: 24-bit BI_RGB, or whatever suits the stream.
        if (wanted->biCompression != BI_RGB) return nullptr;
        if (wanted->biBitCount != 0 && wanted->biBitCount != 24) return nullptr;
        force24 = wanted->biBitCount == 24;
    }
    // A decoder of its own, on the file's chunk table when the stream is the one it lists.
    auto reader = stream->index == stream->file->source->videoStream()
                      ? media::VideoReader::open(stream->file->source)
                      : media::VideoReader::open(stream->file->path, stream->index);
    if (!reader) return nullptr;
    auto* g = new AviGetFrameObject;
    g->stream = stream;
    AddRef(stream->refs);
    g->reader = std::move(reader);
    g->force24 = force24;
    return g;
}

void* AVIStreamGetFrame(PGETFRAME g, LONG pos) {
    if (!g) return nullptr;
    const AVFrame* f = g->reader->frame(pos);
    if (!f) return nullptr;
    if (!g->converter.toDib(f, g->reader->width(), g->reader->height(), &g->dib, !g->force24))
        return nullptr;
    return g->dib.data();
}

HRESULT AVIStreamGetFrameClose(PGETFRAME g) {
    if (!g) return AVIERR_BADPARAM;
    AVIStreamRelease(g->stream);
    delete g;
    return AVIERR_OK;
}
