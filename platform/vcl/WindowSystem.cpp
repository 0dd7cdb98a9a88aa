#include "platform/vcl/WindowSystem.h"

#include <cstdlib>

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
