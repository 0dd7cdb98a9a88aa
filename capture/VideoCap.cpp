#include "capture/VideoCap.h"

#include <algorithm>
#include <cstring>

#include "capture/AviCap.h"
#include "capture/VideoCapState.h"

namespace {

constexpr int kDriverCount = 10;
constexpr WORD kPreviewRateMs = 40;
constexpr std::size_t kFileNameBuffer = 256;  // 255 characters and the terminating null
constexpr int kDriverNameSize = 80;
constexpr int kDriverVersionSize = 100;

struct State {
    HWND window = 0;
    vcl::TPanel* panel = nullptr;
    std::string driverName;
    std::uint32_t frameLimit = 0;
    std::string fileName;
    std::string imageFile;
    vcl::TLabel* statusLabel = nullptr;
    vcl::TNotifyEvent statusHandler;
};

State state;

// Copies a name into a file-name buffer; a longer name is cut at 255 characters rather than
// overrunning the buffer.
void CopyFileName(const std::string& name, char (&buffer)[kFileNameBuffer]) {
    const std::size_t length = std::min(name.size(), kFileNameBuffer - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

// The frame count at the start of a status-510 text: the characters before the first blank.
// A text without a blank yields the empty text, which does not read as a number.
std::string CountText(const std::string& text) {
    const std::size_t blank = text.find(' ');
    return blank == std::string::npos ? std::string() : text.substr(0, blank);
}

}  // namespace

void VideoCapInitialize() {
    state.window = 0;
    state.panel = nullptr;
    state.driverName = "No Driver";
    state.frameLimit = 0;
    state.fileName = "Video.avi";
    state.imageFile = "Image.bmp";
    state.statusLabel = nullptr;
    state.statusHandler = {};
}

// Releases the texts only: a capture window still open at exit is left to the service.
void VideoCapFinalize() {
    std::string().swap(state.imageFile);
    std::string().swap(state.fileName);
    std::string().swap(state.driverName);
}

void SetCapPanel(vcl::TPanel* panel) {
    state.panel = panel;
}
void SetCapStatusLabel(vcl::TLabel* label) {
    state.statusLabel = label;
}
void SetCapStatusHandler(vcl::TNotifyEvent handler) {
    state.statusHandler = handler;
}
void SetCapImageFile(const std::string& fileName) {
    state.imageFile = fileName;
}
void SetCapFrameLimit(std::uint32_t limit) {
    state.frameLimit = limit;
}

bool CapOpen() {
    if (!state.panel) return false;
    // A window left open by an earlier open (the video window was closed by its title bar and
    // the driver chosen again) would otherwise stay alive with its driver and callback.
    CapClose();

    const HWND parent = state.panel->Handle();
    state.window = capCreateCaptureWindowA("PlixaSoft", WS_CHILD | WS_VISIBLE, 0, 0,
                                           state.panel->Width(), state.panel->Height(), parent, 0);
    if (!state.window) {
        CapClose();
        return false;
    }
    if (capSetCallbackOnStatus(state.window, nullptr) == 0 ||
        capSetCallbackOnStatus(state.window, CapStatusCallback) == 0) {
        CapClose();
        return false;
    }

    int index = 0;
    while (index < kDriverCount && !CapConnectDriver(index)) ++index;

    char name[kDriverNameSize + 1] = {};
    char version[kDriverVersionSize + 1] = {};
    if (capGetDriverDescriptionA(static_cast<WORD>(index), name, kDriverNameSize, version,
                                 kDriverVersionSize)) {
        name[kDriverNameSize] = '\0';
        state.driverName = name;
    }

    char fileName[kFileNameBuffer];
    CopyFileName(state.fileName, fileName);
    if (capFileSetCaptureFile(state.window, fileName) == 0)
        vcl::ShowMessage(state.driverName + ": Error in capFileSetCaptureFile");
    return true;
}

bool CapConnectDriver(int index) {
    if (!state.window) return false;
    if (capDriverConnect(state.window, static_cast<WORD>(index)) == 0) return false;
    CAPTUREPARMS setup = {};
    // Connected, but the service keeps its own setup.
    if (capCaptureGetSetup(state.window, &setup, sizeof setup) == 0) return true;
    setup.dwRequestMicroSecPerFrame = 66667;  // 15 frames a second
    setup.fYield = TRUE;
    setup.fCaptureAudio = FALSE;
    setup.vKeyAbort = VK_ESCAPE;
    setup.fAbortLeftMouse = FALSE;
    setup.fAbortRightMouse = FALSE;
    setup.fLimitEnabled = FALSE;
    setup.fMCIControl = FALSE;
    return capCaptureSetSetup(state.window, &setup, sizeof setup) != 0;
}

void CapClose() {
    if (!state.window) return;
    capSetCallbackOnStatus(state.window, nullptr);
    capDriverDisconnect(state.window);
    DestroyWindow(state.window);
    state.window = 0;
}

void CapStartPreview() {
    if (!state.window) return;
    capPreviewScale(state.window, 1);
    capPreviewRate(state.window, kPreviewRateMs);
    capOverlay(state.window, 0);
    capPreview(state.window, 1);
}

void CapResumePreview() {
    if (!state.window) return;
    capOverlay(state.window, 0);
    capPreviewScale(state.window, 1);
    capPreviewRate(state.window, kPreviewRateMs);
    capPreview(state.window, 1);
}

void CapStartCapture() {
    if (state.window) capCaptureSequence(state.window);
}

void CapAbortCapture() {
    if (state.window) capCaptureAbort(state.window);
}

namespace {

// Asks the driver anew on every call. The record starts zeroed, so a service that cannot
// fill it answers "not offered" rather than whatever the stack held.
CAPDRIVERCAPS DriverCaps() {
    CAPDRIVERCAPS caps = {};
    capDriverGetCaps(state.window, &caps, sizeof caps);
    return caps;
}

}  // namespace

bool CapHasSourceDialog() {
    return !state.window || DriverCaps().fHasDlgVideoSource != 0;
}
bool CapHasFormatDialog() {
    return !state.window || DriverCaps().fHasDlgVideoFormat != 0;
}
bool CapHasDisplayDialog() {
    return !state.window || DriverCaps().fHasDlgVideoDisplay != 0;
}

void CapSourceDialog() {
    if (state.window) capDlgVideoSource(state.window);
}

void CapFormatDialog() {
    if (state.window) capDlgVideoFormat(state.window);
}

void CapDisplayDialog() {
    if (state.window) capDlgVideoDisplay(state.window);
}

void CapStoreImage() {
    if (!state.window) return;
    capGrabFrame(state.window);
    char fileName[kFileNameBuffer];
    CopyFileName(state.imageFile, fileName);
    capFileSaveDIB(state.window, fileName);
}

// The capture service posts its status reports to the GUI thread, so this runs there and may
// touch the label and the window's controls directly.
LRESULT CapStatusCallback(HWND, int id, const char* text) {
    const std::string shown = text ? text : "";
    if (state.statusLabel) {
        state.statusLabel->SetCaption(shown);
        state.statusLabel->Refresh();
    }
    if (id != IDS_CAP_STAT_VIDEOCURRENT) return TRUE;

    std::int32_t count = 0;
    try {
        count = vcl::StrToInt(CountText(shown));
    } catch (const vcl::EConvertError&) {
        // No count to read: the text is shown and ends nothing. An error must not unwind
        // into the capture service.
        return TRUE;
    }
    // The count is signed and the limit unsigned: a negative count never reaches a limit.
    if (count >= 0 && static_cast<std::uint32_t>(count) >= state.frameLimit) {
        capCaptureAbort(state.window);
        // An error raised by the handler is reported by the toolkit and stops there.
        vcl::Dispatch(state.statusHandler, nullptr);
    }
    return TRUE;
}

HWND CapWindowHandle() {
    return state.window;
}
std::string CapDriverNameText() {
    return state.driverName;
}
std::string CapFileNameText() {
    return state.fileName;
}
std::string CapImageFileText() {
    return state.imageFile;
}
std::uint32_t CapFrameLimitValue() {
    return state.frameLimit;
}
