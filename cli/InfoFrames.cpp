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

// How a line spells its fields: the index's key flag, then a yes, a no and a cannot-tell.
struct Words {
    const char *indexKey, *indexDelta, *yes, *no, *unknown;
};

// The two forms of a line, with the same fields in the same order: position, offset, size,
// index, key, content, shows, palette, change.
constexpr Words kTextWords{"key", "delta", "yes", "no", "-"};
constexpr const char* kTextLine =
    "%8" PRId64 " %12" PRId64 " %9" PRIu32 " %-6s %-4s %-10s %8s %7" PRId64 " %s\n";
constexpr Words kJsonWords{"true", "false", "true", "false", "null"};
constexpr const char* kJsonLine =
    "{\"position\": %" PRId64 ", \"offset\": %" PRId64 ", \"size\": %" PRIu32
    ", \"indexKey\": %s, \"key\": %s, \"content\": \"%s\", \"shows\": %s, \"palette\": %" PRId64
    ", \"paletteChange\": %s}";

// A flag that is 1, 0 or -1 (cannot tell).
const char* Flag(int flag, const char* yes, const char* no, const char* unknown) {
    return flag == 1 ? yes : flag == 0 ? no : unknown;
}

std::string Line(const Position& p, std::int64_t n, const char* format, const Words& f) {
    const std::string shows = p.shows >= 0 ? std::to_string(p.shows) : f.unknown;
    char line[300];
    std::snprintf(line, sizeof line, format, n, p.offset, p.size,
                  Flag(p.indexKey, f.indexKey, f.indexDelta, f.unknown),
                  Flag(p.key, f.yes, f.no, f.unknown), p.content, shows.c_str(), p.palette,
                  p.paletteChange ? f.yes : f.no);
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
    const std::string resolved = base::ResolveIgnoringCase(path);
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
        const std::string line = json ? (n ? ",\n  " : "\n  ") + Line(p, n, kJsonLine, kJsonWords)
                                      : Line(p, n, kTextLine, kTextWords);
        std::fputs(line.c_str(), console.out);
    }
    if (json) std::fputs(count ? "\n]}\n" : "]}\n", console.out);
    return kOk;
}

}  // namespace cli
