#include "platform/media/avi/AviSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "platform/media/picture/Log.h"

namespace media {

namespace {

// Largest block FFmpeg may allocate at once, in this process: FFmpeg's demuxers and decoders
// size some blocks from header fields (an AVI header asked for 861 MB in 7 KB of file).
// Enough for a plane of a 4096 x 4096 picture at 16 bytes a pixel.
constexpr std::size_t kMaxFfmpegBlock = std::size_t(256) << 20;
// Largest picture FFmpeg's probe decodes, as the video reader's limit.
constexpr std::int64_t kMaxProbePixels = std::int64_t(4096) * 4096;

struct Deadline {
    std::chrono::steady_clock::time_point end;
};

int Interrupt(void* opaque) {
    return std::chrono::steady_clock::now() > static_cast<Deadline*>(opaque)->end ? 1 : 0;
}

}  // namespace

bool Refused(const std::string& path, const std::string& why) {
    qCWarning(lcMedia, "%s: %s", path.c_str(), why.c_str());
    return false;
}

std::string AvErrorText(int e) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, text, sizeof text);
    return text;
}

std::shared_ptr<const AviSource> AviSource::open(const std::string& path, AviError* error,
                                                 int videoStream) {
    // Damaged files are an expected input with a quiet outcome; FFmpeg's complaints about
    // them go to the developer log.
    RouteFfmpegLog();
    static std::once_flag capped;
    std::call_once(capped, [] { av_max_alloc(kMaxFfmpegBlock); });
    AviError e = AviError::Open;
    std::shared_ptr<AviSource> s(new AviSource);
    s->path_ = path;
    s->fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (s->fd_) e = ReadAviLayout(path, videoStream, &s->layout_, s->fd_.get());
    if (error) *error = e;
    if (e != AviError::None) return nullptr;
    return s;
}

void AviSource::probe() const {
    const auto refuse = [this](const std::string& why) { videoWhy_ = audioWhy_ = why; };
    if (videoStream() < 0) videoWhy_ = "the file has no video stream";
    if (audioStream() < 0) audioWhy_ = "the file has no sound stream";
    if (videoStream() < 0 && audioStream() < 0) return;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return refuse("out of memory");
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(5)};
    raw->interrupt_callback.callback = Interrupt;
    raw->interrupt_callback.opaque = &deadline;
    raw->probesize = 8 << 20;
    raw->max_analyze_duration = 10 * AV_TIME_BASE;
    const AVInputFormat* avi = av_find_input_format("avi");
    if (const int e = avformat_open_input(&raw, path_.c_str(), avi, nullptr); e < 0)  // frees raw
        return refuse("FFmpeg cannot open it: " + AvErrorText(e));
    FormatPtr fmt(raw);
    // Only the two streams are probed; the demuxer skips the others' data.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (int(i) != videoStream() && int(i) != audioStream())
            fmt->streams[i]->discard = AVDISCARD_ALL;
    // Probing decodes a few pictures: their size is bounded as ours are.
    std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
    for (auto& o : options) av_dict_set_int(&o, "max_pixels", kMaxProbePixels, 0);
    const int probed = avformat_find_stream_info(fmt.get(), options.data());
    for (auto& o : options) av_dict_free(&o);
    if (probed < 0) return refuse("FFmpeg cannot read its streams: " + AvErrorText(probed));
    // FFmpeg numbers streams in 'strl' order; refuse a file where that is not so.
    if (fmt->nb_streams != layout_.streams.size())
        return refuse("FFmpeg sees another number of streams than the headers list");
    const auto take = [&](int index, AVMediaType type, const char* kind, ParametersPtr* out,
                          std::string* why) {
        if (index < 0) return;
        const AVCodecParameters* par = fmt->streams[index]->codecpar;
        if (par->codec_type != type) {
            *why = std::string("FFmpeg does not see the stream as ") + kind;
            return;
        }
        out->reset(avcodec_parameters_alloc());
        if (!*out || avcodec_parameters_copy(out->get(), par) < 0) {
            out->reset();
            *why = "out of memory";
        }
    };
    take(videoStream(), AVMEDIA_TYPE_VIDEO, "video", &video_, &videoWhy_);
    take(audioStream(), AVMEDIA_TYPE_AUDIO, "sound", &audio_, &audioWhy_);
}

const AVCodecParameters* AviSource::videoParameters(std::string* why) const {
    std::call_once(probed_, [this] { probe(); });
    if (!video_ && why) *why = videoWhy_;
    return video_.get();
}

const AVCodecParameters* AviSource::audioParameters(std::string* why) const {
    std::call_once(probed_, [this] { probe(); });
    if (!audio_ && why) *why = audioWhy_;
    return audio_.get();
}

}  // namespace media
