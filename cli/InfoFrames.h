#pragma once
// `vistrel info --frames`: one line for each position of the first video stream, saying what
// the playback slider shows there and why: the chunk (offset, size), whether a decode may start
// there (by the index, and as the reader decided after checking), and whether the position has
// a picture of its own, is empty or not coded and repeats the picture of another, or has none,
// and the palette in effect. Every position is decoded once, in order, through the reader the
// window uses, so the answer is the window's.

#include <string>

#include "cli/Cli.h"

namespace cli {

// `path` as the user gave it. A status (kOk, kFailed).
int InfoFrames(const std::string& path, bool json, const Console& console);

}  // namespace cli
