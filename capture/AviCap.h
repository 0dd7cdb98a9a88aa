#pragma once
// The capture window commands, one per published Video for Windows macro. Each sends exactly
// one message to the capture window and hands back its result unchanged; no checks here (the
// controller checks the window handle first).

#include "platform/vfw/Vfw.h"

LRESULT capSetCallbackOnStatus(HWND hwnd, CAPSTATUSCALLBACK callback);
LRESULT capDriverConnect(HWND hwnd, WORD index);
LRESULT capDriverDisconnect(HWND hwnd);
LRESULT capDriverGetCaps(HWND hwnd, CAPDRIVERCAPS* caps, WORD size);
LRESULT capFileSetCaptureFile(HWND hwnd, const char* fileName);
LRESULT capFileSaveDIB(HWND hwnd, const char* fileName);
LRESULT capDlgVideoFormat(HWND hwnd);
LRESULT capDlgVideoSource(HWND hwnd);
LRESULT capDlgVideoDisplay(HWND hwnd);
LRESULT capPreview(HWND hwnd, WORD on);
LRESULT capOverlay(HWND hwnd, WORD on);
LRESULT capPreviewRate(HWND hwnd, WORD milliseconds);
LRESULT capPreviewScale(HWND hwnd, WORD on);
LRESULT capGrabFrame(HWND hwnd);
LRESULT capCaptureSequence(HWND hwnd);
LRESULT capCaptureSetSetup(HWND hwnd, CAPTUREPARMS* setup, WORD size);
LRESULT capCaptureGetSetup(HWND hwnd, CAPTUREPARMS* setup, WORD size);
LRESULT capCaptureAbort(HWND hwnd);
