#pragma once
// Read-only views of the capture controller's module state, for tests and diagnostics.

#include <cstdint>
#include <string>

#include "platform/win/Win.h"

HWND CapWindowHandle();
std::string CapDriverNameText();
std::string CapFileNameText();
std::string CapImageFileText();
std::uint32_t CapFrameLimitValue();
