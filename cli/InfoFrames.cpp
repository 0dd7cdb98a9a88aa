#include "cli/InfoFrames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "cli/AviInput.h"
#include "cli/Commands.h"
#include "platform/base/Path.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/VideoReader.h"

namespace cli {

namespace {

// What a position shows.
struct Position {
    std::int64_t offset = 0;
    std::uint32_t size = 0;
    int indexKey = -1;  // the index's key flag: 1, 0, -1 without an index entry
    int key = -1;       // the reader's: a decode may start here (-1: cannot tell, no decoder)
    const char* content = "unknown";  // picture, empty, not-coded, none, unknown
    std::int64_t shows = -1;          // the position whose picture is shown; -1: none
    std::int64_t palette = 0;         // the palette in effect
    bool paletteChange = false;       // a palette change applies from here on
};

// JSON text of a string (the file name as the user gave it).
std::string JsonString(const std::string& s) {
    const QByteArray a =
        QJsonDocument(QJsonArray{QString::fromStdString(s)}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2).toStdString();
}

std::string Text(const Position& p, std::int64_t n) {
    const char* index = p.indexKey == 1 ? "key" : p.indexKey == 0 ? "delta" : "-";
    const char* key = p.key == 1 ? "yes" : p.key == 0 ? "no" : "-";
    const std::string shows = p.shows >= 0 ? std::to_string(p.shows) : "-";
    char line[200];
    std::snprintf(line, sizeof line,
                  "%8" PRId64 " %12" PRId64 " %9" PRIu32 " %-6s %-4s %-10s %8s %7" PRId64 " %s\n",
                  n, p.offset, p.size, index, key, p.content, shows.c_str(), p.palette,
                  p.paletteChange ? "yes" : "no");
    return line;
}

std::string Json(const Position& p, std::int64_t n) {
    const char* index = p.indexKey == 1 ? "true" : p.indexKey == 0 ? "false" : "null";
    const char* key = p.key == 1 ? "true" : p.key == 0 ? "false" : "null";
    const std::string shows = p.shows >= 0 ? std::to_string(p.shows) : "null";
    char line[300];
    std::snprintf(line, sizeof line,
                  "{\"position\": %" PRId64 ", \"offset\": %" PRId64 ", \"size\": %" PRIu32
                  ", \"indexKey\": %s, \"key\": %s, \"content\": \"%s\", \"shows\": %s, "
                  "\"palette\": %" PRId64 ", \"paletteChange\": %s}",
                  n, p.offset, p.size, index, key, p.content, shows.c_str(), p.palette,
                  p.paletteChange ? "true" : "false");
    return line;
}

}  // namespace

int InfoFrames(const std::string& path, bool json, const Console& console) {
    static const char* kCommand = "info";
    AviInput input;  // the reasons a file cannot be read, as the other commands give them
    if (!input.open(path)) {
        Fail(console, kCommand, input.error());
        return kFailed;
    }
    const std::string resolved = media::ResolveIgnoringCase(path);
    media::AviLayout headers, layout;
    int video = -1;
    if (media::ReadAviLayout(resolved, -1, &headers) == media::AviError::None) {
        for (std::size_t i = 0; i < headers.streams.size() && video < 0; ++i)
            if (headers.streams[i].header.fccType == media::kVideoStream) video = int(i);
    }
    if (video < 0 || media::ReadAviLayout(resolved, video, &layout) != media::AviError::None) {
        Fail(console, kCommand, path + ": cannot be read");
        return kFailed;
    }
    const std::int64_t count = std::int64_t(layout.chunks.size());
    auto reader = media::VideoReader::open(resolved, video);
    if (reader && reader->frameCount() != count) reader.reset();  // not the same chunks

    if (json) {
        std::fprintf(console.out,
                     "{\"file\": %s, \"videoStream\": %d, \"frames\": %" PRId64
                     ", \"decodable\": %s, \"positions\": [",
                     JsonString(path).c_str(), video, count, reader ? "true" : "false");
    } else {
        std::fprintf(console.out, "%8s %12s %9s %-6s %-4s %-10s %8s %7s %s\n", "position", "offset",
                     "size", "index", "key", "content", "shows", "palette", "change");
    }
    std::size_t palette = 0;
    for (std::int64_t n = 0; n < count; ++n) {
        const media::AviChunk& c = layout.chunks[std::size_t(n)];
        Position p;
        p.offset = c.offset;
        p.size = c.size;
        p.indexKey = c.key;
        if (reader) {
            // Decoded in order: each picture once, as a play would.
            const bool shown = reader->frame(n) != nullptr;
            p.shows = shown ? reader->shownPosition() : -1;
            p.content = c.size == 0    ? "empty"
                        : !shown       ? "none"
                        : p.shows == n ? "picture"
                                       : "not-coded";
            p.key = reader->isKeyFrame(n) ? 1 : 0;
            const std::size_t now = reader->paletteAt(n);
            p.palette = std::int64_t(now);
            p.paletteChange = now != palette;
            palette = now;
        } else if (c.size == 0) {
            p.content = "empty";
        }
        const std::string line = json ? (n ? ",\n  " : "\n  ") + Json(p, n) : Text(p, n);
        std::fputs(line.c_str(), console.out);
    }
    if (json) std::fputs(count ? "\n]}\n" : "]}\n", console.out);
    return kOk;
}

}  // namespace cli
