#include "platform/vcl/Convert.h"

#include <cstdint>
#include <limits>
#include <string>

#include "platform/vcl/Exceptions.h"

namespace vcl {

namespace {

int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A hex letter in decimal text fails here: 'a' gives 10, which is not below base 10.
    return v < base ? v : -1;
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
    const auto fail = [&text]() -> std::int32_t {
        throw EConvertError("'" + text + "' is not a valid integer value");
    };
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "$", ends here.
    if (i == text.size()) return fail();
    // The magnitude may reach 2^31 only for a negative number.
    const std::int64_t limit =
        std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0) return fail();
        // Cannot overflow: the check below keeps value within 2^31 before each step, far below the
        // 64-bit range even times 16.
        value = value * base + d;
        if (value > limit) return fail();
    }
    // Negated while still 64-bit, so 2147483648 becomes -2147483648 before narrowing.
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace vcl
