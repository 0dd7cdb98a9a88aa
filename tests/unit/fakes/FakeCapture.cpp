/*
 * Simulates capture windows and driver descriptions around one shared CaptureService. Creating a
 * window makes a real QWidget whose window procedure passes each message to Answer, which records
 * it and then replies from the script. Creation, driver queries and the end of a widget go into
 * the same event list, so their order relative to the messages can be checked. The script has to
 * be filled before the calls it should influence, and Reset clears everything between tests.
 */
#include "FakeCapture.h"

#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cstring>

namespace fake {

CaptureService& Capture() {
    static CaptureService service;
    return service;
}

void CaptureService::Reset() {
    // Windows go before the events: destroying one can add a Destroyed event through the handler
    // set at creation, and that must not leak into the next test.
    for (HWND w : windows)
        if (IsWindow(w)) DestroyWindow(w);
    script = {};
    events.clear();
    callback = nullptr;
    windows.clear();
}

std::vector<CaptureEvent> CaptureService::Messages() const {
    std::vector<CaptureEvent> out;
    for (const auto& e : events)
        if (e.kind == CaptureEvent::Message) out.push_back(e);
    return out;
}

std::vector<UINT> CaptureService::MessageNumbers() const {
    std::vector<UINT> out;
    for (const auto& e : events)
        if (e.kind == CaptureEvent::Message) out.push_back(e.msg);
    return out;
}

namespace {

LRESULT Answer(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    CaptureService& s = Capture();
    CaptureEvent e;
    e.kind = CaptureEvent::Message;
    e.window = window;
    e.msg = msg;
    e.wParam = wParam;
    e.lParam = lParam;
    // lParam carries a pointer for these messages. What it points to is copied now, since the
    // sender's memory may be gone when the test looks at the event.
    if ((msg == WM_CAP_FILE_SET_CAPTURE_FILEA || msg == WM_CAP_FILE_SAVEDIBA) && lParam)
        e.text = reinterpret_cast<const char*>(lParam);
    if (msg == WM_CAP_SET_SEQUENCE_SETUP && lParam)
        std::memcpy(&e.setup, reinterpret_cast<const void*>(lParam), sizeof e.setup);
    // Recorded before any answer is worked out, so the message precedes whatever the status
    // callback below goes on to send.
    s.events.push_back(e);

    auto scripted = s.script.results.find(msg);
    const LRESULT result = scripted == s.script.results.end() ? 1 : scripted->second;
    switch (msg) {
        case WM_CAP_SET_CALLBACK_STATUSA: {
            const LRESULT r = lParam ? s.script.callbackResult : s.script.nullCallbackResult;
            // A zero answer means refusal and keeps the earlier callback. An accepted null lParam
            // clears it.
            if (r) s.callback = reinterpret_cast<CAPSTATUSCALLBACK>(lParam);
            return r;
        }
        case WM_CAP_DRIVER_CONNECT: {
            if (!s.script.connectStatus.empty() && s.callback)
                s.callback(window, IDS_CAP_BEGIN, s.script.connectStatus.c_str());
            auto it = s.script.connect.find(wParam);
            return it == s.script.connect.end() ? 0 : it->second;
        }
        case WM_CAP_GET_SEQUENCE_SETUP:
            if (result && lParam)
                std::memcpy(reinterpret_cast<void*>(lParam), &s.script.setup, wParam);
            return result;
        case WM_CAP_DRIVER_GET_CAPS:
            if (s.script.fillCaps && lParam)
                std::memcpy(reinterpret_cast<void*>(lParam), &s.script.caps, wParam);
            return result;
        default:
            return result;
    }
}

}  // namespace

}  // namespace fake

HWND capCreateCaptureWindowA(const char* title, DWORD style, int x, int y, int width, int height,
                             HWND parent, int id) {
    fake::CaptureService& s = fake::Capture();
    fake::CaptureEvent e;
    e.kind = fake::CaptureEvent::Create;
    e.title = title ? title : "";
    e.style = style;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    e.parent = parent;
    e.id = id;
    s.events.push_back(e);
    // The attempt is already in the events, so a failed creation can still be checked.
    if (s.script.createFails) return 0;

    auto* widget = new QWidget(win::WidgetOf(parent));
    HWND window = win::RegisterWindow(widget, nullptr, /*ownsWidget=*/true);
    win::SetWindowProc(window, [window](UINT msg, WPARAM wParam, LPARAM lParam) {
        return fake::Answer(window, msg, wParam, lParam);
    });
    // The handle is captured by value because the widget is already being destroyed when this
    // runs.
    QObject::connect(widget, &QObject::destroyed, [window] {
        fake::CaptureEvent gone;
        gone.kind = fake::CaptureEvent::Destroyed;
        gone.window = window;
        fake::Capture().events.push_back(gone);
    });
    s.windows.push_back(window);
    return window;
}

BOOL capGetDriverDescriptionA(WORD index, char* name, int nameSize, char* version,
                              int versionSize) {
    fake::CaptureService& s = fake::Capture();
    fake::CaptureEvent e;
    e.kind = fake::CaptureEvent::Describe;
    e.index = index;
    e.nameSize = nameSize;
    e.versionSize = versionSize;
    s.events.push_back(e);
    auto it = s.script.drivers.find(index);
    if (it == s.script.drivers.end()) return FALSE;
    // A generous service: up to `size` characters and then the null, so a buffer with no room
    // beyond the size declared overflows (and the sanitizer build says so).
    const auto fill = [](char* buffer, int size, const std::string& text) {
        // With size 4, "Camera" becomes "Came" plus a null at index 4, so 5 bytes are written.
        const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(size));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    };
    fill(name, nameSize, it->second);
    fill(version, versionSize, std::string(std::size_t(versionSize), 'v'));
    return TRUE;
}
