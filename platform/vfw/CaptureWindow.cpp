// The capture window: a child widget of the host panel that answers the capture commands.
// Everything here runs on the GUI thread; the engine's worker only reaches it through status
// reports queued to this thread (see CaptureEngine.h for why and how).

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/base/Log.h"
#include "platform/media/picture/Bmp.h"
#include "platform/vfw/CaptureEngine.h"
#include "platform/vfw/Dialogs.h"
#include "platform/vfw/Driver.h"
#include "platform/vfw/FrameConvert.h"
#include "platform/vfw/StatusText.h"
#include "platform/vfw/StoreImage.h"
#include "platform/vfw/Vfw.h"

VISTREL_LOGGING_CATEGORY(lcCapWindow, "vistrel.vfw.window")

namespace vfw {
namespace {

constexpr int kMaxDrivers = 10;
constexpr std::size_t kMaxPath = 255;
// A grab waits this long for a first picture from a camera that is not streaming yet.
constexpr auto kGrabTimeout = std::chrono::seconds(3);
// A frame older than this is no longer the camera's picture: a grab waits for a newer one.
constexpr auto kGrabMaxAge = std::chrono::seconds(2);

// Qt's key for a virtual-key code, or 0 when there is none.
int QtKeyOf(UINT vk) {
    if (vk == VK_ESCAPE) return Qt::Key_Escape;
    if (vk == 8) return Qt::Key_Backspace;
    if (vk == 9) return Qt::Key_Tab;
    if (vk == 13) return Qt::Key_Return;
    if (vk == 32) return Qt::Key_Space;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return int(vk);
    if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + int(vk - 0x70);
    return 0;
}

CAPTUREPARMS DefaultSetup() {
    CAPTUREPARMS p{};
    p.dwRequestMicroSecPerFrame = 66667;
    p.wPercentDropForError = 10;
    p.fYield = FALSE;
    p.dwIndexSize = 34952;
    p.wNumVideoRequested = 4;
    p.vKeyAbort = VK_ESCAPE;
    p.fAbortLeftMouse = TRUE;
    p.fAbortRightMouse = TRUE;
    return p;
}

class CaptureCore;

class CaptureWidget final : public QWidget {
public:
    CaptureWidget(QWidget* parent, std::shared_ptr<CaptureCore> core);
    ~CaptureWidget() override;
    // The picture shown, for a conversion to write into; shown() once it holds a new one.
    QImage& picture() { return image_; }
    void shown(bool scale) {
        scale_ = scale;
        // Painted at once: a new picture is there, so there is nothing to gather, and update()
        // would take another turn of the event loop for it.
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool covers = !image_.isNull() &&
                            (scale_ || (image_.width() >= width() && image_.height() >= height()));
        if (!covers) p.fillRect(rect(), Qt::black);
        if (image_.isNull()) return;
        if (scale_)
            p.drawImage(rect(), image_);
        else
            p.drawImage(QPoint(0, 0), image_);
    }

private:
    std::shared_ptr<CaptureCore> core_;
    QImage image_;
    bool scale_ = false;
};

// Ends a capture on the abort key or mouse button, anywhere in the application. The event goes
// on to its receiver: the key may mean something there too.
class AbortFilter final : public QObject {
public:
    AbortFilter(CaptureCore* core, const CAPTUREPARMS& p, QObject* parent)
        : QObject(parent),
          core_(core),
          key_(QtKeyOf(p.vKeyAbort)),
          left_(p.fAbortLeftMouse),
          right_(p.fAbortRightMouse) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CaptureCore* core_;
    int key_;
    bool left_, right_;
};

class CaptureCore final : public std::enable_shared_from_this<CaptureCore> {
public:
    void attach(CaptureWidget* widget, HWND hwnd) {
        widget_ = widget;
        hwnd_ = hwnd;
        timer_ = new QTimer(widget);
        QObject::connect(timer_, &QTimer::timeout, widget, [this] { showNewest(); });
    }

    // The window is going away: everything stops; reports still queued find nothing.
    void shutdown() {
        gone_ = true;
        callback_ = nullptr;
        disconnect();
    }

    LRESULT proc(UINT msg, WPARAM wParam, LPARAM lParam);
    void requestAbort() { abort(); }

private:
    BOOL connect(WPARAM index) {
        disconnect();
        if (index >= WPARAM(kMaxDrivers)) return FALSE;
        auto table = DriverTable();
        if (index >= table.size()) return FALSE;
        int error = 0;
        auto driver = table[index].open ? table[index].open(&error) : nullptr;
        if (!driver) {
            qCInfo(lcCapWindow) << "driver" << index << "refused:" << std::strerror(error);
            return FALSE;
        }
        driver_ = std::move(driver);
        driverIndex_ = UINT(index);
        driverName_ = table[index].name;
        engine_ = makeEngine();
        if (preview_) startPreviewEngine();
        return TRUE;
    }

    BOOL disconnect() {
        if (!driver_) return FALSE;
        endCapture();
        engine_.reset();  // stops the worker
        grabbed_.reset();
        driver_.reset();
        return TRUE;
    }

    std::shared_ptr<CaptureEngine> makeEngine();

public:
    void deliver(const CaptureEvent& event, std::uint64_t engineId);

private:
    void report(const StatusText& status);
    void abort();
    void endCapture();
    BOOL startCapture();
    BOOL grab();
    BOOL saveGrabbed(const std::string& path);
    void showNewest();
    void showFrame(const Frame& frame);
    void setPreview(bool on);
    // The preview asks the camera for as many frames as it shows.
    void startPreviewEngine() { engine_->startPreview(1000.0 / previewRateMs_); }

    QPointer<CaptureWidget> widget_;
    HWND hwnd_ = 0;
    QPointer<QTimer> timer_;  // child of the widget
    bool gone_ = false;
    CAPSTATUSCALLBACK callback_ = nullptr;
    std::unique_ptr<Driver> driver_;
    UINT driverIndex_ = 0;
    std::string driverName_;                 // what the status texts call the camera
    std::shared_ptr<CaptureEngine> engine_;  // exists while a driver is connected
    std::uint64_t engineId_ = 0;             // tells reports of an earlier engine apart
    bool capturing_ = false;
    std::uint64_t capture_ = 0;  // the engine's number of the running capture
    // Installed on the application while capturing. Ending the capture from inside the filter
    // removes it, so it is deleted later, never while Qt is still calling it.
    QPointer<AbortFilter> filter_;
    QEventLoop* waitLoop_ = nullptr;  // a capture without fYield waits in it
    CAPTUREPARMS setup_ = DefaultSetup();
    std::string captureFile_ = "capture.avi";
    bool preview_ = false;
    bool scale_ = false;
    int previewRateMs_ = 66;
    // The frame buffer: the last grabbed frame, shared with the engine rather than copied. It
    // keeps the engine from reusing that one buffer, and it goes with the next grab.
    std::shared_ptr<const Frame> grabbed_;
    std::uint64_t shownSerial_ = 0;  // the engine's serial of the frame on show
    CameraConverter converter_;
};

std::shared_ptr<CaptureEngine> CaptureCore::makeEngine() {
    std::weak_ptr<CaptureCore> core = weak_from_this();
    const std::uint64_t id = ++engineId_;
    // Events reach the GUI thread by the one posting path, in the order they were posted.
    return std::make_shared<CaptureEngine>(driver_.get(), [core, id](CaptureEvent event) {
        win::PostTask([core, id, event = std::move(event)] {
            if (auto c = core.lock()) c->deliver(event, id);
        });
    });
}

bool AbortFilter::eventFilter(QObject* watched, QEvent* event) {
    bool abort = false;
    if (event->type() == QEvent::KeyPress) {
        abort = key_ != 0 && static_cast<QKeyEvent*>(event)->key() == key_;
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        abort = (left_ && button == Qt::LeftButton) || (right_ && button == Qt::RightButton);
    }
    const bool handled = QObject::eventFilter(watched, event);
    if (abort) core_->requestAbort();
    return handled;
}

CaptureWidget::CaptureWidget(QWidget* parent, std::shared_ptr<CaptureCore> core)
    : QWidget(parent), core_(std::move(core)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CaptureWidget::~CaptureWidget() {
    core_->shutdown();
}

void CaptureCore::deliver(const CaptureEvent& event, std::uint64_t engineId) {
    if (gone_) return;
    // The callback may abort, disconnect or destroy the window: nothing here is locked, and
    // `self` keeps this object alive until the end.
    auto self = shared_from_this();
    // While capturing, the preview shows each frame as its report comes (the engine publishes
    // a frame before it writes it) rather than on a timer that wakes up more often than frames
    // come: the callback then sees the frame on screen that it is told about.
    const bool current = engine_ && engineId == engineId_;
    if (current && event.kind == CaptureEventKind::Frame && preview_) showNewest();
    report(StatusOf(event, driverName_));
    if (gone_ || !engine_ || engineId != engineId_) return;  // an engine since disconnected
    if (event.kind == CaptureEventKind::Frame) engine_->acknowledge();
    if (event.final() && capturing_ && event.capture == capture_) endCapture();
}

void CaptureCore::report(const StatusText& status) {
    if (const CAPSTATUSCALLBACK cb = callback_) cb(hwnd_, status.id, status.text.c_str());
}

void CaptureCore::abort() {
    if (capturing_) endCapture();
}

// Stops the capture (finishing the file), then goes back to preview if it is on.
void CaptureCore::endCapture() {
    if (!capturing_) return;
    capturing_ = false;
    if (filter_) {
        qApp->removeEventFilter(filter_);
        filter_->deleteLater();
        filter_ = nullptr;
    }
    if (engine_) {
        engine_->stop();
        if (preview_ && !gone_) startPreviewEngine();
    }
    if (preview_ && timer_ && !gone_) timer_->start(previewRateMs_);
    if (waitLoop_) waitLoop_->quit();
}

BOOL CaptureCore::startCapture() {
    if (!driver_ || capturing_) return FALSE;
    CaptureSettings s;
    s.path = captureFile_;
    const DWORD us = setup_.dwRequestMicroSecPerFrame;
    s.fps = (us >= 1000 && us <= 10000000) ? 1e6 / us : 15.0;
    if (setup_.fLimitEnabled && setup_.wTimeLimit > 0) s.timeLimitSeconds = setup_.wTimeLimit;
    capturing_ = true;
    shownSerial_ = 0;
    if (timer_) timer_->stop();  // the capture's frame reports drive the preview
    capture_ = engine_->startCapture(s);
    filter_ = new AbortFilter(this, setup_, qApp);
    qApp->installEventFilter(filter_);
    if (!setup_.fYield) {
        // Without yield the command returns when the capture is over; the reports (and the
        // callback that may end the capture) still come through this loop.
        QEventLoop loop;
        waitLoop_ = &loop;
        auto self = shared_from_this();
        if (capturing_) loop.exec();
        waitLoop_ = nullptr;
    }
    return TRUE;
}

// The newest complete frame the engine has taken, while it previews or captures; the stream
// goes on. With the engine idle, the camera runs just long enough for one frame. A grab that
// gets no frame empties the frame buffer, so that no older picture is stored in its place.
BOOL CaptureCore::grab() {
    if (!driver_) return FALSE;
    engine_->release(grabbed_);  // under the engine's lock, as it may reuse the buffer then
    std::shared_ptr<const Frame> frame;
    if (engine_->running()) {
        frame = engine_->fresh(kGrabMaxAge, kGrabTimeout);
    } else {
        frame = engine_->grabOne(kGrabTimeout);
    }
    if (!frame) return FALSE;
    grabbed_ = std::move(frame);
    showFrame(*grabbed_);
    return TRUE;
}

BOOL CaptureCore::saveGrabbed(const std::string& path) {
    if (!grabbed_) {
        report(ImageNotStored(path, driverName_, 0));
        return FALSE;
    }
    // The same conversion as a frame stored from the capture file: one picture, one BMP.
    const int e = StoreFrameAsBmp(converter_, *grabbed_, path);
    if (e != 0) {
        report(ImageNotStored(path, driverName_, e < 0 ? 0 : e));
        return FALSE;
    }
    return TRUE;
}

// Converts straight from the camera's frame to the window's size when scaling, so a large
// frame costs the GUI thread one scaled conversion and no copy, into the picture on screen (a
// fresh image per frame mapped fresh pages each time: page faults that cost more than the
// conversion). A frame that does not decode is not shown: the picture before it stays.
void CaptureCore::showFrame(const Frame& frame) {
    if (!widget_) return;
    const QSize size = scale_ && !widget_->size().isEmpty() ? widget_->size() : QSize();
    if (converter_.toImage(frame, size, &widget_->picture())) widget_->shown(scale_);
}

// Only a frame not shown yet is converted.
void CaptureCore::showNewest() {
    if (!engine_) return;
    std::uint64_t serial = 0;
    auto frame = engine_->latest(&serial);
    if (frame && serial != shownSerial_) {
        shownSerial_ = serial;
        showFrame(*frame);
    }
    engine_->release(frame);
}

void CaptureCore::setPreview(bool on) {
    preview_ = on;
    if (!timer_) return;
    if (on) {
        if (!capturing_) timer_->start(previewRateMs_);
        if (engine_ && !capturing_) startPreviewEngine();
    } else {
        timer_->stop();
        if (engine_ && !capturing_) engine_->stop();
    }
}

LRESULT CaptureCore::proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (gone_) return 0;
    switch (msg) {
        case WM_CAP_SET_CALLBACK_STATUSA:
            callback_ = reinterpret_cast<CAPSTATUSCALLBACK>(lParam);
            return TRUE;
        case WM_CAP_DRIVER_CONNECT:
            return connect(wParam);
        case WM_CAP_DRIVER_DISCONNECT:
            return disconnect();
        case WM_CAP_DRIVER_GET_CAPS: {
            if (!driver_ || !lParam || wParam < sizeof(CAPDRIVERCAPS)) return FALSE;
            CAPDRIVERCAPS caps{};
            caps.wDeviceIndex = driverIndex_;
            caps.fHasDlgVideoSource = driver_->controls().empty() ? FALSE : TRUE;
            caps.fHasDlgVideoFormat = driver_->formats().empty() ? FALSE : TRUE;
            caps.fHasDlgVideoDisplay = FALSE;  // no driver here has a display dialog
            caps.fCaptureInitialized = TRUE;
            std::memcpy(reinterpret_cast<void*>(lParam), &caps, sizeof caps);
            return TRUE;
        }
        case WM_CAP_FILE_SET_CAPTURE_FILEA: {
            const char* name = reinterpret_cast<const char*>(lParam);
            if (!name || capturing_) return FALSE;
            const std::size_t length = strnlen(name, kMaxPath + 1);
            if (length == 0 || length > kMaxPath) return FALSE;
            const std::string path(name, length);
            // Naming only names: nothing is created or opened, and an existing file keeps its
            // content. The capture creates the file when it starts, and where the folder refuses it
            // says so in its status text, keeping the previous file. A folder is no file's name.
            if (std::filesystem::is_directory(path)) return FALSE;
            captureFile_ = path;
            return TRUE;
        }
        case WM_CAP_FILE_SAVEDIBA: {
            const char* name = reinterpret_cast<const char*>(lParam);
            if (!name) return FALSE;
            const std::size_t length = strnlen(name, kMaxPath + 1);
            if (length == 0 || length > kMaxPath) return FALSE;
            return saveGrabbed(std::string(name, length));
        }
        case WM_CAP_DLG_VIDEOSOURCE: {
            if (!driver_ || driver_->controls().empty()) return FALSE;
            auto self = shared_from_this();
            ShowSourceDialog(widget_ ? widget_->window() : nullptr, *driver_);
            return TRUE;
        }
        case WM_CAP_DLG_VIDEOFORMAT: {
            if (!driver_ || capturing_) return FALSE;
            auto self = shared_from_this();
            const auto chosen = ShowFormatDialog(widget_ ? widget_->window() : nullptr, *driver_);
            if (!chosen || !driver_ || capturing_ || gone_) return TRUE;
            engine_->stop();
            grabbed_.reset();
            const int e = driver_->setFormat(*chosen);
            if (e) qCWarning(lcCapWindow) << "format not taken:" << std::strerror(e);
            if (preview_) startPreviewEngine();
            return e ? FALSE : TRUE;
        }
        case WM_CAP_DLG_VIDEODISPLAY:
            return FALSE;
        case WM_CAP_SET_PREVIEW:
            setPreview(wParam != 0);
            return driver_ ? TRUE : FALSE;
        case WM_CAP_SET_OVERLAY:
            return TRUE;
        case WM_CAP_SET_PREVIEWRATE:
            previewRateMs_ = int(std::clamp<WPARAM>(wParam, 1, 60000));
            if (timer_ && timer_->isActive()) timer_->start(previewRateMs_);
            return TRUE;
        case WM_CAP_SET_SCALE:
            scale_ = wParam != 0;
            shownSerial_ = 0;  // the next tick shows the newest frame at the new scale
            if (grabbed_) showFrame(*grabbed_);
            return TRUE;
        case WM_CAP_GRAB_FRAME:
            return grab();
        case WM_CAP_SEQUENCE:
            return startCapture();
        case WM_CAP_SET_SEQUENCE_SETUP:
            if (wParam != sizeof(CAPTUREPARMS) || !lParam) return FALSE;
            std::memcpy(&setup_, reinterpret_cast<const void*>(lParam), sizeof setup_);
            return TRUE;
        case WM_CAP_GET_SEQUENCE_SETUP:
            if (wParam != sizeof(CAPTUREPARMS) || !lParam) return FALSE;
            std::memcpy(reinterpret_cast<void*>(lParam), &setup_, sizeof setup_);
            return TRUE;
        case WM_CAP_ABORT: {
            const bool was = capturing_;
            abort();
            return was ? TRUE : FALSE;
        }
        default:
            return 0;
    }
}

}  // namespace
}  // namespace vfw

HWND capCreateCaptureWindowA(const char* title, DWORD style, int x, int y, int width, int height,
                             HWND parent, int id) {
    (void)id;
    QWidget* host = parent ? win::WidgetOf(parent) : nullptr;
    if (!host || width < 0 || height < 0) return 0;
    auto core = std::make_shared<vfw::CaptureCore>();
    auto* widget = new vfw::CaptureWidget(host, core);
    widget->setObjectName("CaptureWindow");
    if (title) widget->setWindowTitle(QString::fromLocal8Bit(title));
    widget->setGeometry(x, y, width, height);
    const HWND hwnd = win::RegisterWindow(
        widget, [core](UINT msg, WPARAM w, LPARAM l) { return core->proc(msg, w, l); }, true);
    core->attach(widget, hwnd);
    if (style & WS_VISIBLE) widget->show();
    return hwnd;
}

BOOL capGetDriverDescriptionA(WORD index, char* name, int nameSize, char* version,
                              int versionSize) {
    if (index >= vfw::kMaxDrivers) return FALSE;
    const auto table = vfw::DriverTable();
    if (index >= table.size()) return FALSE;
    auto put = [](const std::string& text, char* buffer, int size) {
        if (!buffer || size <= 0) return;
        const std::size_t n = std::min(text.size(), std::size_t(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    };
    put(table[index].name, name, nameSize);
    put(table[index].version, version, versionSize);
    return TRUE;
}
