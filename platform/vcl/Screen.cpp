// Exact window places on X11, where Qt's scale factor would round them.

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

#include "platform/vcl/Widgets.h"

namespace vcl {

void PlaceNative(QWidget* window, QPoint place) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;  // another window system: Qt's rounding stands
    const std::uint32_t values[] = {static_cast<std::uint32_t>(place.x()),
                                    static_cast<std::uint32_t>(place.y())};
    xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(x11->connection());
}

}  // namespace vcl

namespace vcl {

void ChooseWindowSystem() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // The user's choice wins; without a Wayland session or without XWayland there is nothing
    // to choose.
    if (set("QT_QPA_PLATFORM") || !set("WAYLAND_DISPLAY") || !set("DISPLAY")) return;
    // Wayland itself stays the fallback should the X server not answer.
    setenv("QT_QPA_PLATFORM", "xcb;wayland", 1);
}

}  // namespace vcl
