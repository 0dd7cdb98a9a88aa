/*
 * Turns capture operations into messages for one capture window, with small values such as an
 * index, switch, interval or record size in the WPARAM and pointers in the LPARAM. SendMessageA
 * returns once the window has handled the message, so the controller can test the result at once
 * and base its next step on it.
 */
#include "capture/AviCap.h"

namespace {

// LPARAM is as wide as a pointer, so the cast loses nothing; it also drops const, which lets the
// file-name senders share it.
template <class T>
LPARAM Address(T* pointer) {
    return reinterpret_cast<LPARAM>(pointer);
}

}  // namespace

LRESULT capSetCallbackOnStatus(HWND hwnd, CAPSTATUSCALLBACK callback) {
    return SendMessageA(hwnd, WM_CAP_SET_CALLBACK_STATUSA, 0, reinterpret_cast<LPARAM>(callback));
}

LRESULT capDriverConnect(HWND hwnd, WORD index) {
    return SendMessageA(hwnd, WM_CAP_DRIVER_CONNECT, index, 0);
}

LRESULT capDriverDisconnect(HWND hwnd) {
    return SendMessageA(hwnd, WM_CAP_DRIVER_DISCONNECT, 0, 0);
}

LRESULT capDriverGetCaps(HWND hwnd, CAPDRIVERCAPS* caps, WORD size) {
    return SendMessageA(hwnd, WM_CAP_DRIVER_GET_CAPS, size, Address(caps));
}

LRESULT capFileSetCaptureFile(HWND hwnd, const char* fileName) {
    return SendMessageA(hwnd, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Address(fileName));
}

// Writes the frame the window already holds, so CapStoreImage sends capGrabFrame first.
LRESULT capFileSaveDIB(HWND hwnd, const char* fileName) {
    return SendMessageA(hwnd, WM_CAP_FILE_SAVEDIBA, 0, Address(fileName));
}

LRESULT capDlgVideoFormat(HWND hwnd) {
    return SendMessageA(hwnd, WM_CAP_DLG_VIDEOFORMAT, 0, 0);
}

LRESULT capDlgVideoSource(HWND hwnd) {
    return SendMessageA(hwnd, WM_CAP_DLG_VIDEOSOURCE, 0, 0);
}

LRESULT capDlgVideoDisplay(HWND hwnd) {
    return SendMessageA(hwnd, WM_CAP_DLG_VIDEODISPLAY, 0, 0);
}

LRESULT capPreview(HWND hwnd, WORD on) {
    return SendMessageA(hwnd, WM_CAP_SET_PREVIEW, on, 0);
}

LRESULT capOverlay(HWND hwnd, WORD on) {
    return SendMessageA(hwnd, WM_CAP_SET_OVERLAY, on, 0);
}

LRESULT capPreviewRate(HWND hwnd, WORD milliseconds) {
    return SendMessageA(hwnd, WM_CAP_SET_PREVIEWRATE, milliseconds, 0);
}

LRESULT capPreviewScale(HWND hwnd, WORD on) {
    return SendMessageA(hwnd, WM_CAP_SET_SCALE, on, 0);
}

LRESULT capGrabFrame(HWND hwnd) {
    return SendMessageA(hwnd, WM_CAP_GRAB_FRAME, 0, 0);
}

LRESULT capCaptureSequence(HWND hwnd) {
    return SendMessageA(hwnd, WM_CAP_SEQUENCE, 0, 0);
}

// The record goes back as a whole, so CapConnectDriver reads it with capCaptureGetSetup, changes
// some fields and then sends it here.
LRESULT capCaptureSetSetup(HWND hwnd, CAPTUREPARMS* setup, WORD size) {
    return SendMessageA(hwnd, WM_CAP_SET_SEQUENCE_SETUP, size, Address(setup));
}

LRESULT capCaptureGetSetup(HWND hwnd, CAPTUREPARMS* setup, WORD size) {
    return SendMessageA(hwnd, WM_CAP_GET_SEQUENCE_SETUP, size, Address(setup));
}

LRESULT capCaptureAbort(HWND hwnd) {
    return SendMessageA(hwnd, WM_CAP_ABORT, 0, 0);
}
