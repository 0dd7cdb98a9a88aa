// `vistrel info` and `vistrel count`: what the AVI services and the reader make of a file.

#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "cli/Args.h"
#include "cli/AviInput.h"
#include "cli/Commands.h"
#include "cli/InfoFrames.h"
#include "platform/base/Bytes.h"
#include "platform/base/Path.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/media/avi/WaveFormat.h"
#include "platform/media/picture/Dib.h"

namespace cli {

namespace {

// InfoCommand prints both of its forms from one list of these: key and value go under "reader" in
// the JSON, text becomes an indented line. A decision with an empty text therefore still shows in
// the JSON.
struct Decision {
    const char* key;  // the JSON name
    QJsonValue value;
    std::string text;  // one line for people; empty: not worth a line
};

// What the reader had to decide about the video stream's chunks. Each decision is one entry, so
// a new one the reader learns to take is one more line here.
std::vector<Decision> ReaderDecisions(const media::AviLayout& layout,
                                      const media::AviStreamHeader& header) {
    std::vector<Decision> out;
    const std::int64_t chunks = std::int64_t(layout.chunks.size());
    // An OpenDML index is named first, then idx1. "none" goes with the second text below, where
    // key frames are taken from the pictures instead of an index.
    const char* index = layout.fromOdmlIndex ? "OpenDML" : layout.hasIndex ? "idx1" : "none";
    out.push_back(
        {"index", index,
         layout.hasIndex
             ? std::string("the ") + index + " index matches the chunks: its key frames are used"
             : "no index that matches the chunks: the chunks were found by walking the file, "
               "key frames from the pictures' own headers"});
    std::int64_t empty = 0;
    // The comparison adds 1 for a chunk of size 0 and 0 otherwise: sizes 0, 512, 0 count as 2.
    for (const auto& c : layout.chunks) empty += c.size == 0;
    out.push_back({"emptyChunks", qint64(empty),
                   empty == 1 ? "1 empty chunk: it shows the picture before it"
                   : empty
                       ? std::to_string(empty) + " empty chunks: each shows the picture before it"
                       : ""});
    const std::size_t palettes = layout.paletteChanges.size();
    out.push_back(
        {"paletteChanges", qint64(palettes),
         palettes == 1 ? "1 palette change: it applies from its chunk on"
         : palettes ? std::to_string(palettes) + " palette changes: each applies from its chunk on"
                    : ""});
    // The header's length goes into the JSON even when it agrees with the chunks; people get a
    // line only when it does not. A header of 100 over 97 chunks is reported as 97 frames, since a
    // header can be wrong about what follows it.
    out.push_back({"headerLength", qint64(header.length),
                   header.length != chunks
                       ? "the header says " + std::to_string(header.length) +
                             " frames; the file holds " + std::to_string(chunks) +
                             " whole chunks, and those are the frames"
                       : ""});
    out.push_back({"capped", layout.capped,
                   layout.capped ? "more than " + std::to_string(media::kMaxChunks) +
                                       " chunks: only those are counted"
                                 : ""});
    return out;
}

// The format record's fields; 0 where the record is too short to hold them.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The record comes from the file and may have any length, while base::Le16 gets a bare pointer
    // and cannot check it. Offset 14 needs a record of at least 16 bytes; with 14 bytes the answer
    // is 0.
    return at + 2 <= b.size() ? base::Le16(b.data() + at) : 0;
}
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Same bound for four bytes: offset 16, where VideoCodec reads, needs a record of at least 20
    // bytes.
    return at + 4 <= b.size() ? base::Le32(b.data() + at) : 0;
}

std::string VideoCodec(const media::AviStream& s) {
    // Offset 16 is the compression field of a BITMAPINFOHEADER. It holds either one of the small
    // BI_ numbers, named below, or a four-character code, which the default case spells out.
    const std::uint32_t compression = Le32(s.format, 16);
    switch (compression) {
        case media::BI_RGB:
            return "uncompressed RGB";
        case media::BI_RLE8:
            return "RLE8";
        case media::BI_RLE4:
            return "RLE4";
        case media::BI_BITFIELDS:
            return "RGB bit fields";
        default:
            return FourccText(compression);
    }
}

std::string Rate(std::uint32_t rate, std::uint32_t scale) {
    // A scale of 0 would make the quotient meaningless, so the text says so instead of printing an
    // infinity.
    if (scale == 0) return "unknown";
    char text[64];
    // Six significant digits without trailing zeros: 30000 over 1001 gives "29.97 frames a second
    // (30000/1001)". The raw pair is kept because the quotient is rounded. The longest result is
    // 51 characters, within the 64.
    std::snprintf(text, sizeof text, "%.6g frames a second (%u/%u)", double(rate) / scale, rate,
                  scale);
    return text;
}

// Returns the stream's JSON object and sets *line to the same facts for people, without a newline,
// which the caller adds. Fields common to all streams come first, then those read from the format
// record, whose layout depends on the stream type.
QJsonObject Describe(const media::AviStream& s, int index, std::string* line) {
    const auto& h = s.header;
    QJsonObject o{{"index", index},
                  {"type", QString::fromStdString(FourccText(h.fccType))},
                  {"handler", QString::fromStdString(FourccText(h.fccHandler))},
                  {"rate", qint64(h.rate)},
                  {"scale", qint64(h.scale)},
                  {"headerLength", qint64(h.length)}};
    if (!s.name.empty()) o["name"] = QString::fromStdString(s.name);
    *line = "Stream " + std::to_string(index) + ": ";
    if (h.fccType == media::kVideoStream) {
        // Offsets 4, 8 and 14 are width, height and bit count of a BITMAPINFOHEADER. The cast to
        // signed matters: a negative height marks a picture stored top row first, and unsigned it
        // would read as some four billion rows.
        const std::int32_t width = std::int32_t(Le32(s.format, 4)),
                           height = std::int32_t(Le32(s.format, 8));
        const std::string codec = VideoCodec(s);
        const int bits = Le16(s.format, 14);
        o["type"] = "video";
        o["codec"] = QString::fromStdString(codec);
        o["width"] = width;
        // Widened before the sign is turned, since the lowest 32-bit value has no positive
        // counterpart in 32 bits. A stored -240 is reported as 240, here and in the text line.
        o["height"] = height < 0 ? -qint64(height) : qint64(height);
        o["bitsPerPixel"] = bits;
        // JSON has no infinity, so a scale of 0 gives 0 here where Rate says "unknown".
        o["framesPerSecond"] = h.scale ? double(h.rate) / h.scale : 0.0;
        *line += "video, " + codec + ", " + std::to_string(width) + " x " +
                 std::to_string(height < 0 ? -std::int64_t(height) : height) + ", " +
                 std::to_string(bits) + " bits, " + Rate(h.rate, h.scale);
    } else if (h.fccType == media::kAudioStream) {
        // Offsets 0, 2, 4 and 14 follow WAVEFORMATEX: tag, channels, samples a second, bits a
        // sample. A record that ends before offset 16 reports 0 bits.
        const std::uint16_t tag = Le16(s.format, 0);
        const int channels = Le16(s.format, 2);
        const std::uint32_t sampleRate = Le32(s.format, 4);
        const int bits = Le16(s.format, 14);
        const media::AudioCodecName codec = media::NameAudioCodec(s.format);
        char tagText[16];
        // Hexadecimal for the text line only, so tag 1 reads 0x0001; the JSON carries the plain
        // number. Both ways of naming the codec below leave a bracket open, and the one after
        // tagText closes it.
        std::snprintf(tagText, sizeof tagText, "0x%04X", tag);
        o["type"] = "audio";
        o["codec"] = codec.name.empty() ? QString("unknown") : QString::fromStdString(codec.name);
        o["formatTag"] = tag;
        o["channels"] = channels;
        o["sampleRate"] = qint64(sampleRate);
        o["bitsPerSample"] = bits;
        *line += "audio, " +
                 (codec.name.empty() ? std::string("unknown format (")
                                     : codec.longName + " (" + codec.name + ", ") +
                 tagText + "), " + std::to_string(channels) +
                 (channels == 1 ? " channel, " : " channels, ") + std::to_string(sampleRate) +
                 " Hz, " + std::to_string(bits) + " bits";
    } else {
        *line += FourccText(h.fccType) + ", handler " + FourccText(h.fccHandler);
    }
    return o;
}

// InfoCommand builds both forms in full and calls this last, so a run that fails on the way prints
// no half description. fputs takes the text as it is: a % in a file name needs no escaping.
void Print(const Console& console, const QJsonObject& json, const std::string& text, bool asJson) {
    if (asJson)
        std::fputs(QJsonDocument(json).toJson(QJsonDocument::Indented).constData(), console.out);
    else
        std::fputs(text.c_str(), console.out);
}

}  // namespace

int InfoCommand(const Arguments& arguments, const Console& console) {
    static const char* kCommand = "info";
    const Args args = ParseArgs(arguments, {}, {"--json", "--frames"});
    if (!args.error.empty()) return Usage(console, kCommand, args.error);
    if (args.operands.size() != 1)
        return Usage(console, kCommand, args.operands.empty() ? "no FILE given" : "one FILE only");
    const std::string& path = args.operands[0];
    // Must come before the open below: InfoFrames opens the file itself and fails without a video
    // stream, while the plain description goes on without one.
    if (args.has("--frames")) return InfoFrames(path, args.has("--json"), console);
    AviInput input;
    // A file without video (sound alone) is described all the same.
    if (!input.open(path, false)) {
        Fail(console, kCommand, input.error());
        return kFailed;
    }
    // Only the media readers get the resolved name; output and messages keep the path as the user
    // typed it.
    const std::string resolved = base::ResolveIgnoringCase(path);
    media::AviLayout headers;
    // Two passes: this one asks for no stream (-1), because its headers are what tells which
    // stream is video. The second, below, asks for that stream and supplies the chunks
    // ReaderDecisions works on.
    if (media::ReadAviLayout(resolved, -1, &headers) != media::AviError::None) {
        Fail(console, kCommand, path + ": cannot be read");
        return kFailed;
    }
    int video = -1;
    // The loop ends at the first video stream: audio, video, video gives 1. Without one, video
    // stays -1, which the rest of the function tests.
    for (std::size_t i = 0; i < headers.streams.size() && video < 0; ++i)
        if (headers.streams[i].header.fccType == media::kVideoStream) video = int(i);
    media::AviLayout chunks;
    if (video >= 0 && media::ReadAviLayout(resolved, video, &chunks) != media::AviError::None) {
        Fail(console, kCommand, path + ": cannot be read");
        return kFailed;
    }

    QJsonObject json{{"file", QString::fromStdString(path)}, {"bytes", qint64(headers.fileSize)}};
    std::string text = "File: " + path + " (" + std::to_string(headers.fileSize) + " bytes)\n";
    QJsonArray streams;
    for (std::size_t i = 0; i < headers.streams.size(); ++i) {
        std::string line;
        streams.append(Describe(headers.streams[i], int(i), &line));
        text += line + "\n";
    }
    json["streams"] = streams;
    // Null, not a missing key, when there is no video stream; "slider" does the same.
    json["videoStream"] = video >= 0 ? QJsonValue(video) : QJsonValue();

    const std::int64_t frames = input.frames();
    json["frames"] = qint64(frames);
    // The window's slider needs the first stream to be video, and at least one frame.
    const bool slider = video == 0 && frames > 0;
    // Positions count from 0, so 75 frames give a slider from 0 to 74.
    json["slider"] =
        slider ? QJsonValue(QJsonObject{{"min", 0}, {"max", qint64(frames - 1)}}) : QJsonValue();
    text += "Frames: " + std::to_string(frames) +
            (slider       ? " (the playback slider runs 0-" + std::to_string(frames - 1) + ")"
             : video == 0 ? " (no slider: nothing to play)"
             : video < 0  ? " (no slider: the file has no video stream)"
                          : " (no slider: the first stream is not video)") +
            "\n";
    char duration[64];
    if (video < 0) {
        // Sound alone: the first stream's length by its header, in its own units.
        double seconds = 0;
        for (const auto& stream : headers.streams) {
            const auto& h = stream.header;
            // A rate of 0 cannot be divided by, so the next stream is tried; if none has a rate,
            // the duration stays 0. A length of 441000 with scale 1 and rate 44100 gives 10
            // seconds.
            if (h.rate == 0) continue;
            seconds = double(h.length) * h.scale / h.rate;
            break;
        }
        json["durationSeconds"] = seconds;
        json["decodable"] = false;
        json["keyFrames"] = QJsonArray();
        json["reader"] = QJsonValue();
        std::snprintf(duration, sizeof duration, "%.3f s", seconds);
        text += std::string("Duration: ") + duration + " (by the stream's header)\n";
        text += "Reader: no video stream, nothing to decide\n";
        Print(console, json, text, args.has("--json"));
        return kOk;
    }

    const auto& vh = headers.streams[std::size_t(video)].header;
    // Uses the frames counted, not the header's length: 75 frames at 15/1 last 5 seconds. The
    // product is taken in double, so it cannot wrap.
    const double seconds = vh.rate ? double(frames) * vh.scale / vh.rate : 0.0;
    json["durationSeconds"] = seconds;

    // Key frames as the reader takes them: where a decode may start.
    auto reader = media::VideoReader::open(resolved, video);
    // A video that cannot be decoded is still described, with status kOk; the JSON then has no
    // "keyFrames" key.
    json["decodable"] = reader != nullptr;
    if (reader) {
        QJsonArray keys;
        std::string listed;
        std::int64_t count = 0;
        for (std::int64_t n = 0; n < reader->frameCount(); ++n) {
            if (!reader->isKeyFrame(n)) continue;
            keys.append(qint64(n));
            // The JSON lists every key frame, the text the first 12. With keys at 0, 10 and so on
            // to 190, the text says 20, lists 0 to 110 and ends in dots.
            if (++count <= 12) listed += " " + std::to_string(n);
        }
        if (count > 12) listed += " ...";
        json["keyFrames"] = keys;
        text +=
            "Key frames: " + std::to_string(count) + (count ? ":" + listed : std::string()) + "\n";
    } else {
        text += "Key frames: unknown (the video cannot be decoded)\n";
    }
    std::snprintf(duration, sizeof duration, "%.3f s", seconds);
    text += std::string("Duration: ") + duration + "\n";

    QJsonObject decided;
    std::string lines;
    // Needs only the layout and the header, so it runs without a decoder too. The index decision
    // always has a text, so "Reader:" is never left without a line.
    for (const Decision& d : ReaderDecisions(chunks, vh)) {
        decided[d.key] = d.value;
        if (!d.text.empty()) lines += "  " + d.text + "\n";
    }
    json["reader"] = decided;
    text += "Reader:\n" + lines;

    Print(console, json, text, args.has("--json"));
    return kOk;
}

int CountCommand(const Arguments& arguments, const Console& console) {
    static const char* kCommand = "count";
    const Args args = ParseArgs(arguments, {}, {});
    if (!args.error.empty()) return Usage(console, kCommand, args.error);
    if (args.operands.size() != 1)
        return Usage(console, kCommand, args.operands.empty() ? "no FILE given" : "one FILE only");
    AviInput input;
    // Leaves the second argument at its default, where InfoCommand passes false to accept sound
    // alone.
    if (!input.open(args.operands[0])) {
        Fail(console, kCommand, input.error());
        return kFailed;
    }
    // The bare number and a newline, so a script can read it directly.
    std::fprintf(console.out, "%" PRId32 "\n", input.frames());
    return kOk;
}

}  // namespace cli
