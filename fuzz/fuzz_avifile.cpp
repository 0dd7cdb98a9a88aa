// The AVI file services on any file: open, the first stream's information, then the first,
// middle and last frame as packed DIBs, whose every byte is read so that a DIB shorter than
// its header says shows up as an over-read.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/DibBytes.h"
#include "platform/avifile/AviFile.h"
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
                for (LONG pos : {LONG(0), last / 2, last, LONG(-1)}) CheckFrame(AVIStreamGetFrame(frames, pos));
                AVIStreamGetFrameClose(frames);
            }
            AVIStreamRelease(stream);
            if (video) break;
        }
        AVIFileRelease(file);
    }
    AVIFileExit();
    return 0;
}
