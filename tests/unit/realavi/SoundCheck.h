#pragma once
// A file's sound through the sound reader against FFmpeg's own decode of the whole stream
// (the ffmpeg CLI, `-map 0:a:0 -ac 2`, as 16-bit samples; lossy sound laid on its timestamps
// from time 0 by `aresample`'s padding): from the stream's start and from
// its middle. PCM and ADPCM are compared at the stream's own rate, sample for sample; lossy
// codecs at 48 kHz, by the normalised correlation of the mono mixes at the best lag within
// 5 ms, which must be at least 0.95 and within 1 ms of the codec's delay (MP3's 1105 samples,
// MP2's 481: the reader removes them, FFmpeg's CLI does not).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/avi/AudioReader.h"
#include "platform/media/avi/AviSource.h"

namespace realavi {

inline std::vector<std::int16_t> FfmpegSound(const std::string& path, int rate) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // Lossy sound is laid on its timestamps (the first frame of AAC comes out of the second
    // packet; a frame that does not decode leaves a gap), so that sample i is time i / rate.
    const std::string cmd = "ffmpeg -v quiet -threads 1 -i " + quoted + " -map 0:a:0 -ac 2" +
                            (rate > 0 ? " -af aresample=" + std::to_string(rate) +
                                            ":async=1:first_pts=0:min_hard_comp=0.002"
                                      : std::string()) +
                            " -f s16le - 2>/dev/null";
    std::vector<std::int16_t> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::int16_t buf[8192];
    std::size_t n;
    while ((n = fread(buf, 2, 8192, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    out.resize(out.size() & ~std::size_t(1));
    return out;
}

// Up to `frames` stereo frames from `seconds` of the timeline.
inline std::vector<std::int16_t> ReaderSound(media::AudioReader& r, double seconds, long frames) {
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    if (!r.seek(seconds)) return {};
    long got = 0;
    while (got < frames) {
        const long n = r.read(out.data() + std::size_t(got) * 2, frames - got);
        if (n <= 0) break;
        got += n;
    }
    out.resize(std::size_t(got) * 2);
    return out;
}

// The best normalised correlation of a against b shifted by a lag in [lo, hi] (a[i] against
// b[bFrom + i + lag]), over a's frames; *lag receives it.
inline double BestCorrelation(const std::vector<std::int16_t>& a,
                              const std::vector<std::int16_t>& b, long bFrom, long lo, long hi,
                              long* lag) {
    const long n = long(a.size() / 2);
    const auto mono = [](const std::vector<std::int16_t>& v, long i) {
        return double(v[std::size_t(2 * i)]) + double(v[std::size_t(2 * i + 1)]);
    };
    double best = -2;
    for (long l = lo; l <= hi; ++l) {
        double ab = 0, aa = 0, bb = 0;
        for (long i = 0; i < n; ++i) {
            const long j = bFrom + i + l;
            if (j < 0 || j >= long(b.size() / 2)) continue;
            const double x = mono(a, i), y = mono(b, j);
            ab += x * y, aa += x * x, bb += y * y;
        }
        const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
        if (c > best) best = c, *lag = l;
    }
    return best;
}

inline double Rms(const std::vector<std::int16_t>& v, std::size_t from, std::size_t count) {
    double s = 0;
    const std::size_t end = std::min(v.size(), from + count);
    for (std::size_t i = from; i < end; ++i) s += double(v[i]) * v[i];
    return end > from ? std::sqrt(s / double(end - from)) : 0;
}

// Checks the source's sound; false when FFmpeg decodes none (nothing to compare with).
inline bool CheckSound(const std::shared_ptr<const media::AviSource>& source,
                       const std::string& label) {
    const AVCodecParameters* par = source->audioParameters(nullptr);
    if (!par) {
        std::printf("[ sound ] %s: FFmpeg reads no sound stream; not checked\n", label.c_str());
        return false;
    }
    const bool exact = par->codec_id >= AV_CODEC_ID_PCM_S16LE && par->codec_id < AV_CODEC_ID_AMR_NB;
    const int rate = exact ? 0 : media::AudioReader::kRate;
    const std::vector<std::int16_t> ref = FfmpegSound(source->path(), rate);
    const long refFrames = long(ref.size() / 2);
    if (refFrames == 0) {
        std::printf("[ sound ] %s: FFmpeg decodes no sound; not checked\n", label.c_str());
        return false;
    }
    std::string why;
    auto reader = media::AudioReader::open(source, &why, rate);
    EXPECT_TRUE(reader) << why;
    if (!reader) return false;
    const int r = reader->rate();
    const auto& h = source->layout().streams[std::size_t(source->audioStream())].header;
    const double start = h.scale > 0 && h.rate > 0 ? double(h.start) * h.scale / h.rate : 0;
    const double delay = par->codec_id == AV_CODEC_ID_MP3   ? 1105.0 / par->sample_rate
                         : par->codec_id == AV_CODEC_ID_MP2 ? 481.0 / par->sample_rate
                                                            : 0;
    const long delayFrames = std::lround(delay * r);
    const long stretch = std::min<long>(2 * r, refFrames);
    for (const long from : {0L, refFrames / 2}) {
        const long want = std::min(stretch, refFrames - from - (exact ? 0 : delayFrames));
        if (want <= 0) continue;
        const double at = start + double(from) / r;
        const std::vector<std::int16_t> got = ReaderSound(*reader, at, want);
        if (exact) {
            EXPECT_EQ(long(got.size() / 2), want) << "frames from " << at << " s";
            long first = -1;
            for (std::size_t i = 0; i < std::min(got.size(), std::size_t(2 * want)) && first < 0;
                 ++i)
                if (got[i] != ref[std::size_t(2 * from) + i]) first = long(i / 2);
            EXPECT_EQ(first, -1) << "first differing frame from " << at << " s";
            std::printf("[ sound ] %s (%s %d Hz): %.3f s + %.3f s %s\n", label.c_str(),
                        avcodec_get_name(par->codec_id), par->sample_rate, at, double(want) / r,
                        first < 0 && long(got.size() / 2) == want ? "sample-exact" : "DIFFERS");
            continue;
        }
        const double refRms =
            Rms(ref, std::size_t(2 * (from + delayFrames)), std::size_t(2 * want));
        if (refRms < 30) {
            // Nothing to correlate: the stretch must be as long and as quiet.
            const double ourRms = Rms(got, 0, got.size());
            std::printf(
                "[ sound ] %s (%s): %.3f s + %.3f s is silent in FFmpeg's decode (RMS %.1f); "
                "ours %.1f\n",
                label.c_str(), avcodec_get_name(par->codec_id), at, double(want) / r, refRms,
                ourRms);
            EXPECT_GE(long(got.size() / 2), want * 9 / 10);
            EXPECT_LT(ourRms, 60.0);
            continue;
        }
        // As long as asked for, less the last frame or so where FFmpeg's padded decode and
        // ours may end apart.
        EXPECT_GE(long(got.size() / 2), want - r / 20) << "frames from " << at << " s";
        long lag = 0;
        // Lags 5 ms either side of the delay: a wrong place shows as a weak correlation or a
        // best lag at the window's edge.
        const double c =
            BestCorrelation(got, ref, from, delayFrames - r / 200, delayFrames + r / 200, &lag);
        EXPECT_GE(c, 0.95) << "from " << at << " s";
        EXPECT_LE(std::abs(lag - delayFrames), r / 1000) << "lag from " << at << " s, frames";
        std::printf(
            "[ sound ] %s (%s %d Hz): %.3f s + %.3f s correlation %.3f at %.2f ms (codec "
            "delay %.2f ms)\n",
            label.c_str(), avcodec_get_name(par->codec_id), par->sample_rate, at,
            double(got.size() / 2) / r, c, 1e3 * double(lag) / r, 1e3 * delay);
    }
    return true;
}

}  // namespace realavi
