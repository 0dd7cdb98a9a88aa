#pragma once
// The capture window service: a capture window is a child of a host widget, driven only by
// the messages below. Our own definitions of the records and numbers that travel with them.

#include <cstddef>
#include <cstdint>

#include "platform/win/Win.h"

constexpr UINT WM_CAP_START = WM_USER;
constexpr UINT WM_CAP_SET_CALLBACK_STATUSA = WM_CAP_START + 3;
constexpr UINT WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10;
constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11;
constexpr UINT WM_CAP_DRIVER_GET_CAPS = WM_CAP_START + 14;
constexpr UINT WM_CAP_FILE_SET_CAPTURE_FILEA = WM_CAP_START + 20;
constexpr UINT WM_CAP_FILE_SAVEDIBA = WM_CAP_START + 25;
constexpr UINT WM_CAP_DLG_VIDEOFORMAT = WM_CAP_START + 41;
constexpr UINT WM_CAP_DLG_VIDEOSOURCE = WM_CAP_START + 42;
constexpr UINT WM_CAP_DLG_VIDEODISPLAY = WM_CAP_START + 43;
constexpr UINT WM_CAP_SET_PREVIEW = WM_CAP_START + 50;
constexpr UINT WM_CAP_SET_OVERLAY = WM_CAP_START + 51;
constexpr UINT WM_CAP_SET_PREVIEWRATE = WM_CAP_START + 52;
constexpr UINT WM_CAP_SET_SCALE = WM_CAP_START + 53;
constexpr UINT WM_CAP_GRAB_FRAME = WM_CAP_START + 60;
constexpr UINT WM_CAP_SEQUENCE = WM_CAP_START + 62;
constexpr UINT WM_CAP_SET_SEQUENCE_SETUP = WM_CAP_START + 64;
constexpr UINT WM_CAP_GET_SEQUENCE_SETUP = WM_CAP_START + 65;
constexpr UINT WM_CAP_ABORT = WM_CAP_START + 69;

// Status identifiers reported to the status callback.
constexpr int IDS_CAP_BEGIN = 300;
constexpr int IDS_CAP_END = 301;
// text: "<frames> frames captured (<d> dropped, <r> repeated) <seconds> s"
constexpr int IDS_CAP_STAT_VIDEOCURRENT = 510;
// The last report of a capture that did not end normally (IDS_CAP_END ends a normal one).
constexpr int IDS_CAP_STOPPED_CAMERA = 302;  // the camera vanished or stopped giving pictures
constexpr int IDS_CAP_STOPPED_DISK = 303;    // the file could not be written further (disk full)
constexpr int IDS_CAP_FAILED = 304;          // the capture could not start (file or camera)
// Outside a capture: the camera sends no picture, or an image could not be stored.
constexpr int IDS_CAP_NO_PICTURE = 305;

// Capture setup, handled whole.
struct CAPTUREPARMS {
    DWORD dwRequestMicroSecPerFrame;
    BOOL fMakeUserHitOKToCapture;
    UINT wPercentDropForError;
    BOOL fYield;
    DWORD dwIndexSize;
    UINT wChunkGranularity;
    BOOL fUsingDOSMemory;
    UINT wNumVideoRequested;
    BOOL fCaptureAudio;
    UINT wNumAudioRequested;
    UINT vKeyAbort;
    BOOL fAbortLeftMouse;
    BOOL fAbortRightMouse;
    BOOL fLimitEnabled;
    UINT wTimeLimit;
    BOOL fMCIControl;
    BOOL fStepMCIDevice;
    DWORD dwMCIStartTime;
    DWORD dwMCIStopTime;
    BOOL fStepCaptureAt2x;
    UINT wStepCaptureAverageFrames;
    DWORD dwAudioBufferSize;
    BOOL fDisableWriteCache;
    UINT AVStreamMaster;
};
static_assert(sizeof(CAPTUREPARMS) == 96);
static_assert(offsetof(CAPTUREPARMS, dwRequestMicroSecPerFrame) == 0);
static_assert(offsetof(CAPTUREPARMS, fYield) == 12);
static_assert(offsetof(CAPTUREPARMS, fCaptureAudio) == 32);
static_assert(offsetof(CAPTUREPARMS, vKeyAbort) == 40);
static_assert(offsetof(CAPTUREPARMS, fAbortLeftMouse) == 44);
static_assert(offsetof(CAPTUREPARMS, fAbortRightMouse) == 48);
static_assert(offsetof(CAPTUREPARMS, fLimitEnabled) == 52);
static_assert(offsetof(CAPTUREPARMS, fMCIControl) == 60);

// What the connected driver offers. Handles are 32-bit here, as in the published layout.
struct CAPDRIVERCAPS {
    UINT wDeviceIndex;
    BOOL fHasOverlay;
    BOOL fHasDlgVideoSource;
    BOOL fHasDlgVideoFormat;
    BOOL fHasDlgVideoDisplay;
    BOOL fCaptureInitialized;
    BOOL fDriverSuppliesPalettes;
    std::uint32_t hVideoIn;
    std::uint32_t hVideoOut;
    std::uint32_t hVideoExtIn;
    std::uint32_t hVideoExtOut;
};
static_assert(sizeof(CAPDRIVERCAPS) == 44);
static_assert(offsetof(CAPDRIVERCAPS, fHasDlgVideoSource) == 8);
static_assert(offsetof(CAPDRIVERCAPS, fHasDlgVideoFormat) == 12);
static_assert(offsetof(CAPDRIVERCAPS, fHasDlgVideoDisplay) == 16);

// Single-byte status callback: window, status identifier, text.
using CAPSTATUSCALLBACK = LRESULT (*)(HWND hwnd, int id, const char* text);

// Makes a capture window as a child of `parent`; 0 when it cannot be made.
HWND capCreateCaptureWindowA(const char* title, DWORD style, int x, int y, int width, int height,
                             HWND parent, int id);
// Writes the name and version of driver `index` into the buffers (always null-terminated,
// truncated to the sizes given); false when there is no such driver.
BOOL capGetDriverDescriptionA(WORD index, char* name, int nameSize, char* version, int versionSize);
