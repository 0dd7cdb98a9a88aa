#pragma once
// The window system Qt runs on.

namespace vcl {

// A Wayland compositor places a client's windows itself, but the windows have fixed places on
// the screen: when XWayland is there (DISPLAY) and the user has not chosen a platform
// (QT_QPA_PLATFORM), Qt is told to run on X11. Call before Qt starts.
void ChooseWindowSystem();

}  // namespace vcl
