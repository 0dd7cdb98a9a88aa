#pragma once
// Window handles and messages: the program addresses its windows by integer handles from
// one registry, and talks to them with messages that are sent (run now) or posted
// (queued on the GUI thread's event loop).

#include <cstdint>
#include <functional>

class QWidget;

using HWND = std::uint32_t;  // 0 is the null handle
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::int32_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Message numbers used by the program and its services.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_USER = 0x0400;
constexpr UINT MM_MCINOTIFY = 0x03B9;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;

constexpr UINT VK_ESCAPE = 27;

// A window's message handler. It runs on the thread that sends, or on the GUI thread for
// posted messages.
using WindowProc = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

namespace win {

// Gives `widget` a handle, or returns the one it already has. The registry forgets the
// handle when the widget is destroyed. With `ownsWidget`, DestroyWindow deletes the widget.
HWND RegisterWindow(QWidget* widget, WindowProc proc, bool ownsWidget = false);
// Replaces the handler of a registered window.
void SetWindowProc(HWND hwnd, WindowProc proc);
// The widget behind a handle, or nullptr. GUI thread only.
QWidget* WidgetOf(HWND hwnd);
// The handle a widget has been given, or 0.
HWND HandleOf(const QWidget* widget);
// Makes the next handle handed out equal to `next` (tests use it for large handles).
void SetNextHandle(HWND next);

// Queues `task` on the GUI thread's event loop; safe from any thread. False without an
// application. This is the one way from a worker thread to the GUI thread: posted messages and
// the services' reports all go through it, so they arrive in the order they were posted.
bool PostTask(std::function<void()> task);

}  // namespace win

// Runs the window's handler now, on the calling thread. 0 for an unknown handle.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the window on the GUI thread; safe from any thread. A message for
// a window destroyed before it is delivered is dropped.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Forgets the handle and, if the registry owns the widget, deletes it. GUI thread only.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
