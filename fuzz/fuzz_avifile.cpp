// The AVI file services on any file: open, the first stream's information, then the first,
// middle and last frame as packed DIBs, whose every byte is read so that a DIB shorter than
// its header says shows up as an over-read. Then the sound, as the playback device reads it
// through the file's one source: from its start and from a position the input picks.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/DibBytes.h"
#include "platform/avifile/AviFile.h"
#include "platform/media/avi/AudioReader.h"
#include "platform/media/avi/AviSource.h"
#include "platform/media/avi/VideoReader.h"

namespace {

int g_fd = -1;
std::string g_path;

void CheckFrame(const void* frame) {
    if (!frame) return;
    BITMAPINFOHEADER h;
    std::memcpy(&h, frame, sizeof h);
    const auto bytes = fuzz::DescribedBytes(h);
    if (!bytes || h.biCompression != BI_RGB) {
        std::fprintf(stderr, "a frame with a header that describes no plain DIB\n");
        std::abort();
    }
    const auto* p = static_cast<const volatile std::uint8_t*>(frame);
    std::uint8_t sum = 0;
    for (std::uint64_t i = 0; i < bytes->total; ++i) sum = std::uint8_t(sum + p[i]);
    (void)sum;
}

// Reads up to a quarter of a second of sound from `seconds`, every sample touched.
void ReadSound(media::AudioReader& sound, double seconds) {
    if (!sound.seek(seconds)) return;
    static std::int16_t samples[2 * 12000];
    const long got = sound.read(samples, 12000);
    if (got > 12000) {
        std::fprintf(stderr, "the sound reader wrote %ld frames into room for 12000\n", got);
        std::abort();
    }
    int sum = 0;
    for (long i = 0; i < 2 * std::max(got, 0L); ++i) sum += samples[i];
    (void)sum;
}

void Sound(const std::uint8_t* data, std::size_t size) {
    auto source = media::AviSource::open(g_path);
    if (!source || source->audioStream() < 0) return;
    auto sound = media::AudioReader::open(source, nullptr);
    if (!sound) return;
    ReadSound(*sound, 0);
    // A position from the input's last bytes: 0 to about 65 s, or before the start.
    const unsigned pick = size >= 2 ? data[size - 1] | data[size - 2] << 8 : 0;
    ReadSound(*sound, pick == 0xFFFF ? -1.0 : pick / 1000.0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    // One process per core already: decoding threads would only be made and joined per input.
    media::VideoReader::setDecodingThreads(1);
    g_fd = memfd_create("fuzz.avi", MFD_CLOEXEC);
    if (g_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != ssize_t(size)) std::abort();
    AVIFileInit();
    PAVIFILE file = nullptr;
    if (AVIFileOpenA(&file, g_path.c_str(), OF_READ, nullptr) == AVIERR_OK) {
        // The first stream, as the program reads it, and the first video stream behind an
        // audio one, so that the decoder is reached in those files too.
        for (DWORD type : {DWORD(0), streamtypeVIDEO}) {
            PAVISTREAM stream = nullptr;
            if (AVIFileGetStream(file, &stream, type, 0) != AVIERR_OK) continue;
            AVISTREAMINFOA info{};
            LONG length = 0;
            bool video = false;
            if (AVIStreamInfo(stream, &info, sizeof info) == AVIERR_OK) {
                length = LONG(info.dwLength);
                video = info.fccType == streamtypeVIDEO;
            }
            if (PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr)) {
                const LONG last = length > 0 ? length - 1 : 0;
                for (LONG pos : {LONG(0), last / 2, last, LONG(-1)})
                    CheckFrame(AVIStreamGetFrame(frames, pos));
                AVIStreamGetFrameClose(frames);
            }
            AVIStreamRelease(stream);
            if (video) break;
        }
        AVIFileRelease(file);
    }
    AVIFileExit();
    Sound(data, size);
    return 0;
}
