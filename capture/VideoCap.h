#pragma once
// The capture controller: free operations over module state, driving one capture window.
// Every operation runs on the GUI thread; the capture service calls CapStatusCallback there
// too (it posts its status reports to the GUI thread), so nothing here is locked.

#include <cstdint>
#include <string>

#include "platform/vcl/Vcl.h"
#include "platform/vfw/Vfw.h"

// Module initialisation (defaults) and finalisation (releases the texts).
void VideoCapInitialize();
void VideoCapFinalize();

void SetCapPanel(vcl::TPanel* panel);
void SetCapStatusLabel(vcl::TLabel* label);
void SetCapStatusHandler(vcl::TNotifyEvent handler);
void SetCapImageFile(const std::string& fileName);
void SetCapFrameLimit(std::uint32_t limit);

bool CapOpen();
bool CapConnectDriver(int index);
void CapClose();
void CapStartPreview();
void CapResumePreview();
void CapStartCapture();
void CapAbortCapture();
bool CapHasSourceDialog();
bool CapHasFormatDialog();
bool CapHasDisplayDialog();
void CapSourceDialog();
void CapFormatDialog();
void CapDisplayDialog();
void CapStoreImage();
LRESULT CapStatusCallback(HWND hwnd, int id, const char* text);
