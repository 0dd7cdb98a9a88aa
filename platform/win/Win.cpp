#include "platform/win/Win.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

struct Entry {
    QPointer<QWidget> widget;
    const QWidget* raw = nullptr;  // the key in byWidget; QPointer is already null in `destroyed`
    std::shared_ptr<WindowProc> proc;  // shared so a handler can outlive its own removal
    bool ownsWidget = false;
};

struct Registry {
    std::mutex mutex;  // guards every member below
    std::unordered_map<HWND, Entry> byHandle;
    std::unordered_map<const QWidget*, HWND> byWidget;
    HWND next = 0x00010010;

    HWND allocate() {
        while (next == 0 || byHandle.count(next)) ++next;
        return next++;
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

std::shared_ptr<WindowProc> procOf(HWND hwnd) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(hwnd);
    if (it == r.byHandle.end()) return nullptr;
    return it->second.proc;
}

void forget(HWND hwnd) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(hwnd);
    if (it == r.byHandle.end()) return;
    r.byWidget.erase(it->second.raw);
    r.byHandle.erase(it);
}

}  // namespace

namespace win {

HWND RegisterWindow(QWidget* widget, WindowProc proc, bool ownsWidget) {
    auto& r = registry();
    HWND hwnd;
    {
        std::lock_guard lock(r.mutex);
        if (auto it = r.byWidget.find(widget); it != r.byWidget.end()) return it->second;
        hwnd = r.allocate();
        r.byHandle[hwnd] =
            Entry{widget, widget, std::make_shared<WindowProc>(std::move(proc)), ownsWidget};
        r.byWidget[widget] = hwnd;
    }
    QObject::connect(widget, &QObject::destroyed, [hwnd] { forget(hwnd); });
    return hwnd;
}

void SetWindowProc(HWND hwnd, WindowProc proc) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.byHandle.find(hwnd); it != r.byHandle.end())
        it->second.proc = std::make_shared<WindowProc>(std::move(proc));
}

QWidget* WidgetOf(HWND hwnd) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(hwnd);
    return it == r.byHandle.end() ? nullptr : it->second.widget.data();
}

HWND HandleOf(const QWidget* widget) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byWidget.find(widget);
    return it == r.byWidget.end() ? 0 : it->second;
}

void SetNextHandle(HWND next) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.next = next;
}

}  // namespace win

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = procOf(hwnd);  // called without the lock: handlers may send or destroy
    if (!proc || !*proc) return 0;
    return (*proc)(msg, wParam, lParam);
}

namespace {

// Tasks cross threads through our own locked queue, in order; Qt's event only wakes the GUI
// thread to run the oldest. The hand-over under std::mutex is one a thread checker can see
// (Qt's own queue locks are invisible to it), and the wake-up carries no data.
std::mutex g_tasksMutex;
std::deque<std::function<void()>> g_tasks;  // guarded by g_tasksMutex

void RunOldestTask() {
    std::function<void()> task;
    {
        std::lock_guard lock(g_tasksMutex);
        if (g_tasks.empty()) return;
        task = std::move(g_tasks.front());
        g_tasks.pop_front();
    }
    if (task) task();
}

}  // namespace

bool win::PostTask(std::function<void()> task) {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    std::lock_guard lock(g_tasksMutex);
    g_tasks.push_back(std::move(task));
    // The wake-up is made under the lock too: Qt frees it on the GUI thread after the task has
    // taken the lock, so ThreadSanitizer sees its memory handed over with the task.
    QMetaObject::invokeMethod(
        app, [] { RunOldestTask(); }, Qt::QueuedConnection);
    return true;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0) return FALSE;
    return win::PostTask([hwnd, msg, wParam, lParam] { SendMessageA(hwnd, msg, wParam, lParam); })
               ? TRUE
               : FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
    QPointer<QWidget> widget;
    bool owns = false;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.byHandle.find(hwnd);
        if (it == r.byHandle.end()) return FALSE;
        widget = it->second.widget;
        owns = it->second.ownsWidget;
        r.byWidget.erase(it->second.raw);
        r.byHandle.erase(it);
    }
    if (owns && widget) delete widget.data();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return procOf(hwnd) ? TRUE : FALSE;
}
