#pragma once
// The playback controller (command strings to the device aliased PlixaVideo) and direct
// reading of the played AVI file. Free operations over module state, GUI thread only.

#include <cstdint>
#include <string>

#include "platform/avifile/AviFile.h"
#include "platform/vcl/Vcl.h"
#include "platform/win/Win.h"

// Module initialisation (defaults) and finalisation (releases the file name).
void VideoMciInitialize();
void VideoMciFinalize();

void SetMciPanel(vcl::TPanel* panel);
void SetMciFileName(const std::string& fileName);
void SetMciNotifyWindow(HWND hwnd);

void MciSend(const std::string& command);
std::string MciSendQuery(const std::string& command);
void MciOpen();
void MciClose();
void MciStop();
void MciSeek(std::int32_t frame);
void MciPlayFrom(std::int32_t frame);
// Raises vcl::EConvertError for a reply that is not an integer.
std::int32_t MciGetPosition();
bool MciOk();

std::int32_t AviFrameCount();
bool AviFrameToBitmap(vcl::TBitmap* bitmap);
// The frame at `position` of an open decoder into the bitmap, with a device context of `panel`
// (0: the screen): the store button's steps after the decoder is open, shared with the command
// line so that both store the same bytes. False when the decoder gives no frame.
bool AviDecoderFrameToBitmap(PGETFRAME decoder, std::int32_t position, HWND panel,
                             vcl::TBitmap* bitmap);
