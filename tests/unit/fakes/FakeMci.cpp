/*
 * Records each media command in one shared MciService, then replies with whatever the test's
 * answer function returns, or with code 0 and an empty reply if none is set.
 */
#include "FakeMci.h"

#include <algorithm>
#include <cstring>

namespace fake {

MciService& Mci() {
    static MciService service;
    return service;
}

void MciService::Reset() {
    calls.clear();
    answer = nullptr;
}

std::vector<std::string> MciService::Commands() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.command);
    return out;
}

}  // namespace fake

MCIERROR mciSendStringA(const char* command, char* reply, UINT replyLength, HWND callback) {
    fake::MciService& s = fake::Mci();
    fake::MciCall call;
    call.command = command ? command : "";
    call.replyLength = replyLength;
    call.callback = callback;
    // Must be read before the reply is written below, which would overwrite the caller's initial
    // text.
    call.replyWasEmpty = reply && reply[0] == '\0';
    // Stored before answer runs, so an answer function that looks at calls finds the current
    // command last.
    s.calls.push_back(call);
    const fake::MciAnswer a = s.answer ? s.answer(call.command) : fake::MciAnswer{};
    if (reply && replyLength > 0) {
        // Up to replyLength characters and the null, as the service promises.
        const std::size_t n = std::min<std::size_t>(a.reply.size(), replyLength);
        std::memcpy(reply, a.reply.data(), n);
        reply[n] = '\0';
    }
    return a.code;
}
