#include "platform/mci/Mci.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "platform/mci/Log.h"
#include "platform/mci/Parser.h"
#include "platform/mci/VideoDevice.h"

namespace {

using mci::Command;
using mci::VideoDevice;

// Open devices by alias. GUI thread only.
struct Devices {
    std::map<std::string, std::unique_ptr<VideoDevice>> byAlias;
    int nextId = 1;
    bool exitHooked = false;
};

Devices& devices() {
    static Devices* d = new Devices;  // never destroyed: devices are closed before Qt goes
    return *d;
}

void CloseAll() {
    // Moved out first: closing posts notifications and may re-enter the service.
    auto open = std::move(devices().byAlias);
    devices().byAlias.clear();
    open.clear();
}

VideoDevice* Find(const std::string& alias) {
    auto it = devices().byAlias.find(alias);
    return it == devices().byAlias.end() ? nullptr : it->second.get();
}

MCIERROR Open(const Command& c) {
    // The playback window is a widget: without a widget application there is none.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return MCIERR_HARDWARE;
    const std::string alias = c.alias.empty() ? c.file : c.alias;
    if (alias == "all") return MCIERR_DUPLICATE_ALIAS;
    if (Find(alias)) return MCIERR_DUPLICATE_ALIAS;
    std::unique_ptr<VideoDevice> device;
    const MCIERROR e = VideoDevice::open(c, devices().nextId, &device);
    if (e) return e;
    ++devices().nextId;
    if (!devices().exitHooked) {
        // Devices left open at exit are closed while the widgets still exist.
        qAddPostRoutine(CloseAll);
        devices().exitHooked = true;
    }
    devices().byAlias[alias] = std::move(device);
    return 0;
}

MCIERROR Execute(const Command& c, HWND callback, std::string* reply, int* deviceId) {
    using Verb = Command::Verb;
    if (c.verb == Verb::Open) {
        const MCIERROR e = Open(c);
        if (!e) {
            const std::string alias = c.alias.empty() ? c.file : c.alias;
            *deviceId = Find(alias)->id();
        }
        return e;
    }
    if (c.verb == Verb::Close && c.device == "all") {
        CloseAll();
        return 0;
    }
    VideoDevice* device = Find(c.device);
    if (!device) return MCIERR_INVALID_DEVICE_NAME;
    *deviceId = device->id();
    switch (c.verb) {
        case Verb::Close: {
            auto it = devices().byAlias.find(c.device);
            auto closing = std::move(it->second);
            devices().byAlias.erase(it);
            closing.reset();
            return 0;
        }
        case Verb::Put:
            return device->put(c.rect);
        case Verb::Seek:
            return device->seek(c.target, c.to);
        case Verb::Stop:
            return device->stop();
        case Verb::Set:
            if (c.item == Command::Item::SeekExactly) device->setSeekExactly(c.on);
            if (c.item == Command::Item::Audio) device->setAudio(c.on);
            return 0;
        case Verb::SetAudio:
            device->setVolume(c.volume);
            return 0;
        case Verb::Status:
            *reply = device->status(c.item);
            return 0;
        case Verb::Play: {
            const MCIERROR e = device->play(c, callback);
            if (e || !c.wait) return e;
            // Waits for the end of the play with the event loop running, so that the
            // clock and the window go on; user input waits.
            QEventLoop loop;
            QPointer<VideoDevice> alive(device);
            device->setPlayEnded([&loop] { loop.quit(); });
            QObject::connect(device, &QObject::destroyed, &loop, &QEventLoop::quit);
            if (device->playing()) loop.exec(QEventLoop::ExcludeUserInputEvents);
            if (alive) alive->setPlayEnded(nullptr);
            return 0;
        }
        case Verb::Open:
            break;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}

// The command as the log shows it: quoted, and cut short when long.
QString Quoted(const char* command) {
    const std::string text = command ? std::string(command, strnlen(command, 120)) : std::string();
    return "\"" + QString::fromUtf8(text.data(), qsizetype(text.size())) + "\"";
}

MCIERROR SendOnThisThread(const char* command, char* reply, UINT replyLength, HWND callback) {
    Command c;
    std::string why;
    MCIERROR e = mci::Parse(command, &c, &why);
    if (e)
        qCInfo(mci::lcMci).noquote() << "refused" << Quoted(command) << "(parser):" << why.c_str();
    std::string text;
    int deviceId = 0;
    if (!e) {
        e = Execute(c, callback, &text, &deviceId);
        if (e)
            qCInfo(mci::lcMci).noquote()
                << "refused" << Quoted(command) << "(device):" << mci::ErrorText(e);
    }
    if (reply) {
        const std::size_t n = std::min<std::size_t>(text.size(), replyLength);
        std::memcpy(reply, text.data(), n);
        reply[n] = '\0';
    }
    // A play's notification comes when it ends; other commands notify at once.
    if (!e && c.notify && c.verb != Command::Verb::Play && callback)
        PostMessageA(callback, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, LPARAM(deviceId));
    return e;
}

}  // namespace

MCIERROR mciSendStringA(const char* command, char* reply, UINT replyLength, HWND callback) {
    if (reply) reply[0] = '\0';
    auto* app = QCoreApplication::instance();
    if (!app) return MCIERR_HARDWARE;  // the device needs the GUI's event loop
    if (QThread::currentThread() == app->thread())
        return SendOnThisThread(command, reply, replyLength, callback);
    // The devices live on the GUI thread: another thread's command runs there, through the one
    // way to that thread, and this thread waits for its answer. A task dropped unrun (the
    // application going away) breaks the promise and answers an error.
    struct Answer {
        MCIERROR code = MCIERR_HARDWARE;
        std::string text;
    };
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    const bool posted =
        win::PostTask([promise, text = std::string(command ? command : ""), replyLength, callback] {
            Answer a;
            std::string buffer(std::size_t(replyLength) + 1, '\0');
            a.code = SendOnThisThread(text.c_str(), buffer.data(), replyLength, callback);
            a.text = buffer.c_str();
            promise->set_value(std::move(a));
        });
    promise.reset();
    if (!posted) return MCIERR_HARDWARE;
    Answer a;
    try {
        a = answer.get();
    } catch (const std::future_error&) {
        return MCIERR_HARDWARE;
    }
    if (reply) {
        const std::size_t n = std::min<std::size_t>(a.text.size(), replyLength);
        std::memcpy(reply, a.text.data(), n);
        reply[n] = '\0';
    }
    return a.code;
}
