#pragma once
// A recording stand-in for the media command-string service: records every command and
// answers each from a script.

#include <functional>
#include <string>
#include <vector>

#include "platform/mci/Mci.h"

namespace fake {

struct MciCall {
    std::string command;
    UINT replyLength = 0;
    HWND callback = 0;
    bool replyWasEmpty = false;  // the reply area held the empty text when the command came
};

struct MciAnswer {
    MCIERROR code = 0;
    std::string reply;
};

struct MciService {
    std::vector<MciCall> calls;
    // Answers a command; the default accepts everything with an empty reply.
    std::function<MciAnswer(const std::string& command)> answer;

    void Reset();
    std::vector<std::string> Commands() const;
};

MciService& Mci();

}  // namespace fake
