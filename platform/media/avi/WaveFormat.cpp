#include "platform/media/avi/WaveFormat.h"

#include <cstring>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
}

#include "platform/base/Bytes.h"

namespace media {

namespace {

constexpr std::uint16_t kExtensible = 0xFFFE;
// WAVEFORMATEXTENSIBLE's sub-formats made from a plain format tag: the tag as a 32-bit
// number, then these 12 bytes.
constexpr std::uint8_t kTagGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                           0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// FFmpeg's tables list the PCM tags once, at 16 bits (float at 32); the record's bits tell
// which of the family it is, as FFmpeg's own WAVE reader tells them.
AVCodecID PcmOfBits(AVCodecID id, int bits) {
    if (id == AV_CODEC_ID_PCM_S16LE) {
        switch (bits) {
            case 8:
                return AV_CODEC_ID_PCM_U8;
            case 24:
                return AV_CODEC_ID_PCM_S24LE;
            case 32:
                return AV_CODEC_ID_PCM_S32LE;
            case 64:
                return AV_CODEC_ID_PCM_S64LE;
            default:
                return id;
        }
    }
    if (id == AV_CODEC_ID_PCM_F32LE && bits == 64) return AV_CODEC_ID_PCM_F64LE;
    return id;
}

}  // namespace

AudioCodecName NameAudioCodec(const std::vector<std::uint8_t>& format) {
    AudioCodecName out;
    if (format.size() < 2) return out;
    out.tag = base::Le16(format.data());
    // An extensible record names its codec in the sub-format that follows the WAVE fields;
    // only the sub-formats made from a plain tag are known here.
    if (out.tag == kExtensible) {
        if (format.size() < 40 || std::memcmp(format.data() + 28, kTagGuidTail, 12) != 0 ||
            base::Le16(format.data() + 26) != 0)
            return out;
        out.tag = base::Le16(format.data() + 24);
    }
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tables, out.tag);
    if (id == AV_CODEC_ID_NONE) return out;
    id = PcmOfBits(id, format.size() >= 16 ? base::Le16(format.data() + 14) : 16);
    out.name = avcodec_get_name(id);
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    out.longName = d && d->long_name ? d->long_name : out.name;
    return out;
}

}  // namespace media
