#pragma once
// Decodes the video stream of an AVI file frame by frame, with exact and key-frame seeks.
// Frame n is the n-th data chunk of the stream (an empty chunk repeats the picture before
// it), so counting and seeking do not depend on the header's length or on an index.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Fd.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/AviSource.h"
#include "platform/media/avi/PaletteChanges.h"
#include "platform/media/picture/Ffmpeg.h"

namespace media {

// What a picture's header says: its type (AV_PICTURE_TYPE_NONE when it cannot tell) and whether
// it is a key frame (-1: it does not say).
struct PictureHeader {
    int type;
    int key;
};

class VideoReader {
public:
    // Opens stream `streamIndex` (file order) of `path`, with a source of its own; nullptr
    // when it is not a video stream that can be decoded within our limits.
    static std::unique_ptr<VideoReader> open(const std::string& path, int streamIndex);
    // Opens the source's video stream, reading its chunk table and codec parameters.
    static std::unique_ptr<VideoReader> open(std::shared_ptr<const AviSource> source);
    // Decoding threads of the readers opened from now on: 0 (the default) is one per core the
    // process may use, up to 4; a fuzzer, which runs one process per core, asks for 1.
    static void setDecodingThreads(int count);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    const AviStreamHeader& header() const { return layout_.streams[std::size_t(index_)].header; }
    // Frames present in the file, whatever the header says.
    std::int64_t frameCount() const { return std::int64_t(layout_.chunks.size()); }
    // Whether a decode may start at frame n, as far as the reader knows now: the index's (or
    // the codec's own) key marks, less those that a picture header or, once decoded, the
    // decoder itself refuted.
    bool isKeyFrame(std::int64_t n) const;
    int decoderDelay() const { return delay_; }
    // Packets sent to the decoder since the reader opened: a read from the first frame to the
    // last sends each once.
    std::int64_t packetsSent() const { return packetsSent_; }

    // The picture of frame n; nullptr beyond the end or when it cannot be decoded. Valid
    // until the next call. Reading forward from the last frame continues the decode.
    const AVFrame* frame(std::int64_t n);
    // After frame() answered a picture: the position whose chunk carried it (itself, or the one
    // an empty or not-coded chunk repeats).
    std::int64_t shownPosition() const {
        return held_ >= 0 && held_ < std::int64_t(unitChunk_.size())
                   ? unitChunk_[std::size_t(held_)]
                   : -1;
    }
    // The palette in effect at position n: 0 the format record's, k after the k-th change the
    // reader applies (always 0 for a stream without a palette).
    std::size_t paletteAt(std::int64_t n) const {
        return palette_.empty() ? 0 : palettes_.versionAt(n);
    }
    // The key frame at or before n that the decoder confirms; *shown receives its number.
    const AVFrame* keyFrame(std::int64_t n, std::int64_t* shown);
    // Asked between two packets of a decode: true gives up (frame() answers nullptr) and
    // leaves the decoder where it stands, so a later frame ahead continues from there.
    void setCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    // A play going forward: only the last few pictures are kept for turning back (a step
    // back from where it stops), so the decoder keeps reusing a few warm buffers.
    void setPlaying(bool playing) { playing_ = playing; }

private:
    explicit VideoReader(std::shared_ptr<const AviSource> source);
    bool openDecoder(const std::string& path);
    bool openCodec(bool withExtradata);
    // Whether the decoder turns the stream's first key frame into a picture.
    bool decodesFirstKeyFrame();
    void findKeyFrames();
    bool readUnit(std::int64_t unit, AVPacket* pkt);
    void restart(std::int64_t unit);
    // The next picture in display order, numbered in units; false at the end or on failure.
    bool pull(std::int64_t* number);
    // The latest unit at or before `unit` that an index or the bitstream calls a key frame and
    // whose own header does not say otherwise.
    std::int64_t keyUnitAtOrBefore(std::int64_t unit);
    // False when the unit's picture header says it is predicted from others.
    bool headerAllowsKey(std::int64_t unit);
    // What the codec's own frame says of a decode starting at the unit (see StartsPicture).
    int ownKeyMark(std::int64_t unit);
    // Whether picture headers can be read: FFmpeg has a parser for the codec, or it is H.263,
    // whose headers we read ourselves (FFmpeg's parser only finds where pictures end).
    bool readsHeaders();
    bool isH263() const;
    // The header of a unit's picture.
    PictureHeader headerOf(const AVPacket* pkt);
    const AVFrame* decodeUnit(std::int64_t unit);
    // The picture number shown for `number`: itself, or where no picture has that number (a
    // chunk that decodes to none), the picture before it; before the first picture, the first
    // where pictures are reordered, else -1.
    std::int64_t shownFor(std::int64_t number) const;
    // After a decode ran past `target` without a picture numbered so (`next`: the picture that
    // came after it, or -1 at the stream's end): the picture shown instead (Shown), when the
    // decode proves that none was skipped; Skipped when skipping may have hidden one, Unknown
    // when it cannot tell otherwise.
    enum class Settled { Shown, Skipped, Unknown };
    Settled settleMissing(std::int64_t target, std::int64_t next, const AVFrame** out);
    // Holds the decoder's word on the picture just received (`first` of its decode) against
    // the key mark of the unit that carried it: a picture the decoder does not call a key
    // frame (AVFrame's key flag or an intra picture type) takes the mark away, and so does a
    // decode start whose own picture does not come first.
    void judgeKey(std::int64_t carrier, bool first);
    // Takes a unit's key mark away for good, unless the decoder confirmed it; `spoilsRun`:
    // the pictures of the current decode are wrong from here on (runRefuted_).
    void refute(std::int64_t unit, bool spoilsRun);
    // Where a decode starts again after the decoder refuted the start of the last one, the
    // one from `key`; `spent` adds up the packets such decodes sent for one frame.
    std::int64_t keyBeforeRefuted(std::int64_t key, std::int64_t* spent);
    // Makes the picture numbered `number` the one held, from the recent ones.
    bool hold(std::int64_t number);
    // Keeps a reference to the picture just received as `number`.
    void remember(std::int64_t number);

    std::shared_ptr<const AviSource> source_;
    const AviLayout& layout_;  // the source's
    int index_ = 0;
    int width_ = 0;
    int height_ = 0;
    int delay_ = 0;
    const int fd_;                         // the source's
    std::vector<std::int64_t> unitChunk_;  // non-empty chunk of each unit
    std::vector<std::int64_t> chunkUnit_;  // unit shown for each chunk (-1: none yet)
    std::vector<bool> unitKey_;
    std::vector<bool> keyChecked_;  // key flag already held against the picture header
    // The decoder's word on a unit's picture, once a decode has shown it: 1 a key frame, 0 not
    // (or a decode started there gave another picture first), -1 not yet known.
    std::vector<std::int8_t> decoderKey_;
    bool indexKeysAll_ = false;  // the index calls every frame a key frame
    ParserPtr keyParser_;        // reads picture headers, primed with the first unit
    CodecPtr keyParserCtx_;
    bool keyParserTried_ = false;
    std::vector<std::uint32_t> palette_;  // from 'strf', for palettised streams
    PaletteChanges palettes_;             // of palettised streams, over their chunks
    std::size_t sentPalette_ = 0;         // the one the decoder has
    ParametersPtr params_;
    CodecPtr codec_;
    FramePtr frame_;
    PacketPtr packet_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t nextUnit_ = 0;     // next unit to send to the decoder
    std::int64_t packetsSent_ = 0;  // see packetsSent()
    std::int64_t lastNumber_ = -1;  // unit number of the decoder's latest picture
    std::int64_t held_ = -1;        // unit number of the picture in frame_ (-1: none)
    bool draining_ = false;
    bool ended_ = false;              // the drain is over: no picture comes until a restart
    std::int64_t runFrom_ = 0;        // unit the decoder was last started from
    std::int64_t runLast_ = -1;       // number of the latest picture since then (-1: none yet)
    std::int64_t runBefore_ = -1;     // number of the picture before that one (-1: none)
    bool runRefuted_ = false;         // the decoder calls the picture of runFrom_ no key frame
    std::vector<bool> noPicture_;     // numbers that no picture carries, once a decode has shown it
    std::int64_t firstPicture_ = -1;  // number of the stream's first picture, once known
    bool needPalette_ = true;
    struct Recent {
        std::int64_t number;
        FramePtr frame;
    };
    // The latest pictures received, oldest first, for turning back: at most recentCap_ of them
    // (4 to 64, about 48 MB of decoded pictures; 4 while playing_), each a reference to
    // FFmpeg's own buffer.
    std::deque<Recent> recent_;
    std::size_t recentCap_ = 0;
    bool playing_ = false;
    std::int64_t skipBefore_ = -1;
    std::int64_t trustFrom_ = 0;  // pictures numbered from here on are kept for turning back
    bool canSkip_ = false;        // units before this one are sent with non-reference skipping
    std::function<bool()> cancelled_;
    bool interrupted_ = false;  // the last decode gave up because cancelled_ said so
};

}  // namespace media
