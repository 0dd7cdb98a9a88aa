#include "playback/VideoMci.h"

#include <cstring>

#include "platform/avifile/AviFile.h"
#include "platform/gdi/Gdi.h"
#include "platform/mci/Mci.h"

namespace {

constexpr std::size_t kReplyArea = 256;
constexpr UINT kReplyLength = 255;  // declared to the service: one place stays for the null

struct State {
    vcl::TPanel* panel = nullptr;
    std::string fileName;
    HWND notifyWindow = 0;
    bool ok = false;
};

State state;

// Handles are written unsigned, frame numbers and bounds signed.
std::string Number(std::int32_t value) {
    return std::to_string(value);
}
std::string Number(HWND handle) {
    return std::to_string(static_cast<std::uint32_t>(handle));
}

// The panel hosting the playback window; no panel means no parent window.
HWND PanelHandle() {
    return state.panel ? state.panel->Handle() : 0;
}

// Gives an object back when the scope ends, so that every path of the AVI operations
// releases what it obtained, in the reverse order of obtaining it.
template <class Release>
class Giveback {
public:
    explicit Giveback(Release release) : release_(release) {}
    ~Giveback() { release_(); }
    Giveback(const Giveback&) = delete;
    Giveback& operator=(const Giveback&) = delete;

private:
    Release release_;
};

}  // namespace

void VideoMciInitialize() {
    state.panel = nullptr;
    state.fileName = "Video.avi";
    state.notifyWindow = 0;
    state.ok = false;
}

// Releases the file name only: a device still open at exit is not closed here.
void VideoMciFinalize() {
    std::string().swap(state.fileName);
}

void SetMciPanel(vcl::TPanel* panel) {
    state.panel = panel;
}
void SetMciFileName(const std::string& fileName) {
    state.fileName = fileName;
}
void SetMciNotifyWindow(HWND hwnd) {
    state.notifyWindow = hwnd;
}

bool MciOk() {
    return state.ok;
}

void MciSend(const std::string& command) {
    MciSendQuery(command);
}

std::string MciSendQuery(const std::string& command) {
    char reply[kReplyArea] = {};
    if (mciSendStringA(command.c_str(), reply, kReplyLength, state.notifyWindow) != 0) {
        state.ok = false;
        return std::string();
    }
    reply[kReplyArea - 1] = '\0';
    return std::string(reply);
}

void MciOpen() {
    state.ok = true;
    MciSend("open " + state.fileName + " alias PlixaVideo style child parent " +
            Number(PanelHandle()) + " wait");
    // Without a panel there is nothing for the playback window to cover.
    if (state.ok && state.panel) {
        vcl::TPanel& p = *state.panel;
        MciSend("put PlixaVideo window at " + Number(p.Left() - 5) + " " + Number(p.Top() - 5) +
                " " + Number(p.Width()) + " " + Number(p.Height()) + " wait");
    }
    if (state.ok) MciSend("set PlixaVideo seek exactly off wait");
}

void MciClose() {
    if (state.ok) MciSend("close PlixaVideo wait");
}

void MciStop() {
    if (state.ok) MciSend("stop PlixaVideo wait");
}

void MciSeek(std::int32_t frame) {
    if (state.ok) MciSend("seek PlixaVideo to " + Number(frame) + " wait");
}

void MciPlayFrom(std::int32_t frame) {
    if (state.ok) MciSend("play PlixaVideo from " + Number(frame) + " notify");
}

std::int32_t MciGetPosition() {
    const std::string reply = MciSendQuery("status PlixaVideo position wait");
    if (reply.empty()) return 0;
    return vcl::StrToInt(reply);
}

std::int32_t AviFrameCount() {
    AVIFileInit();
    Giveback library([] { AVIFileExit(); });

    PAVIFILE file = nullptr;
    if (AVIFileOpenA(&file, state.fileName.c_str(), OF_READ, nullptr) != AVIERR_OK) return -1;
    Giveback fileBack([file] { AVIFileRelease(file); });

    PAVISTREAM stream = nullptr;
    if (AVIFileGetStream(file, &stream, 0, 0) != AVIERR_OK) return -1;
    Giveback streamBack([stream] { AVIStreamRelease(stream); });

    AVISTREAMINFOA info = {};
    if (AVIStreamInfo(stream, &info, sizeof info) != AVIERR_OK) return -1;
    // Only the first stream counts, and only when it is video.
    if (info.fccType != streamtypeVIDEO) return -1;
    return static_cast<std::int32_t>(info.dwLength);
}

bool AviFrameToBitmap(vcl::TBitmap* bitmap) {
    // Asked before anything is opened: a conversion error leaves nothing open.
    const std::int32_t position = MciGetPosition();

    AVIFileInit();
    Giveback library([] { AVIFileExit(); });

    PAVIFILE file = nullptr;
    if (AVIFileOpenA(&file, state.fileName.c_str(), OF_READ, nullptr) != AVIERR_OK) return false;
    Giveback fileBack([file] { AVIFileRelease(file); });

    PAVISTREAM stream = nullptr;
    if (AVIFileGetStream(file, &stream, 0, 0) != AVIERR_OK) return false;
    Giveback streamBack([stream] { AVIStreamRelease(stream); });

    PGETFRAME decoder = AVIStreamGetFrameOpen(stream, nullptr);
    if (!decoder) return false;
    Giveback decoderBack([decoder] { AVIStreamGetFrameClose(decoder); });
    return AviDecoderFrameToBitmap(decoder, position, PanelHandle(), bitmap);
}

bool AviDecoderFrameToBitmap(PGETFRAME decoder, std::int32_t position, HWND panel,
                             vcl::TBitmap* bitmap) {
    // The frame belongs to the decoder: the image is made before the decoder closes.
    const auto* frame = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(decoder, position));
    if (!frame) return false;

    bitmap->SetHeight(frame->biHeight);
    bitmap->SetWidth(frame->biWidth);

    HDC dc = GetDC(panel);
    // A header whose colour table cannot be sized leaves the pixels unlocated: no image then,
    // rather than reading from a guessed place.
    const long table = gdi::ColorTableBytes(*frame);
    const bool located = table >= 0;
    HBITMAP image = nullptr;
    if (located) {
        const auto* bits = reinterpret_cast<const std::uint8_t*>(frame) + frame->biSize + table;
        image = CreateDIBitmap(dc, frame, CBM_INIT, bits,
                               reinterpret_cast<const BITMAPINFO*>(frame), DIB_RGB_COLORS);
    }
    ReleaseDC(panel, dc);
    if (located) bitmap->SetHandle(image);
    return true;
}
