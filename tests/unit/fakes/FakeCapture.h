#pragma once
// A recording stand-in for the capture window service: the capture window it makes records
// every message and answers from a script; driver descriptions come from the script too.

#include <map>
#include <string>
#include <vector>

#include "platform/vfw/Vfw.h"

namespace fake {

struct CaptureEvent {
    enum Kind { Create, Message, Describe, Destroyed } kind = Message;
    // Create: the arguments of capCreateCaptureWindowA.
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND parent = 0;
    int id = 0;
    // Message: what was sent to the capture window; Destroyed: the window.
    HWND window = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text;         // the file name of WM_CAP_FILE_SET_CAPTURE_FILEA / _SAVEDIBA
    CAPTUREPARMS setup = {};  // the record of WM_CAP_SET_SEQUENCE_SETUP as it arrived
    // Describe: the arguments of capGetDriverDescriptionA.
    int index = 0, nameSize = 0, versionSize = 0;
};

struct CaptureScript {
    bool createFails = false;
    // Answers by message number; a message not listed answers 1.
    std::map<UINT, LRESULT> results;
    // Answers of WM_CAP_SET_CALLBACK_STATUSA by whether the callback is null or not.
    LRESULT nullCallbackResult = 1;
    LRESULT callbackResult = 1;
    // Answers of WM_CAP_DRIVER_CONNECT by driver index; an index not listed answers 0.
    std::map<WPARAM, LRESULT> connect;
    // When not empty, reported as status IDS_CAP_BEGIN to the registered callback while a
    // driver connects.
    std::string connectStatus;
    // Whether WM_CAP_GET_SEQUENCE_SETUP fills the record, and with what.
    CAPTUREPARMS setup = {};
    // Whether WM_CAP_DRIVER_GET_CAPS fills the record, and with what.
    bool fillCaps = true;
    CAPDRIVERCAPS caps = {};
    // Driver descriptions by index; an index not listed answers FALSE.
    std::map<int, std::string> drivers;
};

struct CaptureService {
    CaptureScript script;
    std::vector<CaptureEvent> events;
    CAPSTATUSCALLBACK callback = nullptr;  // the one registered last
    std::vector<HWND> windows;             // every window made, in order

    void Reset();
    // The messages sent, without the other events.
    std::vector<CaptureEvent> Messages() const;
    std::vector<UINT> MessageNumbers() const;
};

CaptureService& Capture();

}  // namespace fake
