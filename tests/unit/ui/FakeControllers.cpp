// Link-time fakes of every operation of capture/VideoCap.h and playback/VideoMci.h.

#include "tests/unit/ui/FakeControllers.h"

#include "capture/VideoCap.h"
#include "playback/VideoMci.h"

namespace fake {

// Stands in for the capture and playback controllers at link time, so the window code runs with no
// camera or media device. Apart from MciOk, each controller function first appends its name, in
// many cases with its arguments, to one shared list in the Record. Answers that a test can vary
// come from the Script, while the others are fixed. Both objects are statics that live for the
// whole test program, so Reset has to run before each test or the settings and calls of the last
// one leak in.
Script& script() {
    static Script instance;
    return instance;
}

Record& record() {
    static Record instance;
    return instance;
}

// Assigns new values into the existing objects, so references from script() and record() stay
// valid across a reset. Script changes made before this call are lost.
void Reset() {
    script() = Script{};
    record() = Record{};
}

}  // namespace fake

namespace {
// Both controllers share this one list, so a test can check order across them, such as MciClose
// coming before CapOpen.
void Log(const std::string& call) {
    fake::record().calls.push_back(call);
}
}  // namespace

// --- Capture controller --------------------------------------------------------------------
void VideoCapInitialize() {
    Log("VideoCapInitialize");
}
void VideoCapFinalize() {
    Log("VideoCapFinalize");
}
// The log holds the name alone; the pointer goes into the record, where a test can compare it with
// the window's own panel.
void SetCapPanel(vcl::TPanel* panel) {
    Log("SetCapPanel");
    fake::record().capPanel = panel;
}
void SetCapStatusLabel(vcl::TLabel* label) {
    Log("SetCapStatusLabel");
    fake::record().capStatusLabel = label;
}
void SetCapStatusHandler(vcl::TNotifyEvent handler) {
    Log("SetCapStatusHandler");
    fake::record().capStatusHandler = handler;
}
void SetCapImageFile(const std::string& fileName) {
    Log("SetCapImageFile(" + fileName + ")");
}
void SetCapFrameLimit(std::uint32_t limit) {
    Log("SetCapFrameLimit(" + std::to_string(limit) + ")");
}
bool CapOpen() {
    Log("CapOpen");
    return fake::script().capOpen;
}
bool CapConnectDriver(int index) {
    Log("CapConnectDriver(" + std::to_string(index) + ")");
    return true;
}
void CapClose() {
    Log("CapClose");
}
void CapStartPreview() {
    Log("CapStartPreview");
}
void CapResumePreview() {
    Log("CapResumePreview");
}
void CapStartCapture() {
    Log("CapStartCapture");
}
void CapAbortCapture() {
    Log("CapAbortCapture");
}
bool CapHasSourceDialog() {
    Log("CapHasSourceDialog");
    return fake::script().hasSourceDialog;
}
bool CapHasFormatDialog() {
    Log("CapHasFormatDialog");
    return fake::script().hasFormatDialog;
}
bool CapHasDisplayDialog() {
    Log("CapHasDisplayDialog");
    return fake::script().hasDisplayDialog;
}
void CapSourceDialog() {
    Log("CapSourceDialog");
}
void CapFormatDialog() {
    Log("CapFormatDialog");
}
void CapDisplayDialog() {
    Log("CapDisplayDialog");
}
void CapStoreImage() {
    Log("CapStoreImage");
}
LRESULT CapStatusCallback(HWND, int id, const char*) {
    Log("CapStatusCallback(" + std::to_string(id) + ")");
    return TRUE;
}

// --- Playback controller -------------------------------------------------------------------
void VideoMciInitialize() {
    Log("VideoMciInitialize");
}
void VideoMciFinalize() {
    Log("VideoMciFinalize");
}
void SetMciPanel(vcl::TPanel* panel) {
    Log("SetMciPanel");
    fake::record().mciPanel = panel;
}
void SetMciFileName(const std::string& fileName) {
    Log("SetMciFileName(" + fileName + ")");
}
void SetMciNotifyWindow(HWND hwnd) {
    Log("SetMciNotifyWindow");
    fake::record().mciNotifyWindow = hwnd;
}
void MciSend(const std::string& command) {
    Log("MciSend(" + command + ")");
}
std::string MciSendQuery(const std::string& command) {
    Log("MciSendQuery(" + command + ")");
    return {};
}
void MciOpen() {
    Log("MciOpen");
}
void MciClose() {
    Log("MciClose");
}
void MciStop() {
    Log("MciStop");
}
void MciSeek(std::int32_t frame) {
    Log("MciSeek(" + std::to_string(frame) + ")");
}
void MciPlayFrom(std::int32_t frame) {
    Log("MciPlayFrom(" + std::to_string(frame) + ")");
}
std::int32_t MciGetPosition() {
    Log("MciGetPosition");
    // Tests whether a position is set, not its value: position 0 is returned as a normal answer.
    // The call is already logged when the exception leaves.
    if (!fake::script().position) {
        throw vcl::EConvertError("'' is not a valid integer value");
    }
    return *fake::script().position;
}
// Leaves no entry in the log, so expected call lists must not name it.
bool MciOk() {
    return true;
}
std::int32_t AviFrameCount() {
    Log("AviFrameCount");
    return fake::script().frameCount;
}
bool AviFrameToBitmap(vcl::TBitmap* bitmap) {
    Log("AviFrameToBitmap");
    const fake::Script& s = fake::script();
    // Runs before the throw and the return, so the bitmap already holds the picture when either
    // happens. A null frame leaves the bitmap as it was.
    if (s.frame) bitmap->SetHandle(gdi::MakeBitmap(*s.frame));
    // The real one asks the device for its position first; its conversion error escapes.
    if (!s.position) throw vcl::EConvertError("'' is not a valid integer value");
    return s.frameToBitmap;
}
