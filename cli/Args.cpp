/*
 * Sorts a subcommand's arguments into operands, valued options and flags in one pass from left to
 * right, which stops at the first usage error; the caller must check error before using the rest.
 */
#include "cli/Args.h"

namespace cli {

Args ParseArgs(const std::vector<std::string>& arguments, const std::set<std::string>& withValue,
               const std::set<std::string>& flags, bool numbers) {
    Args out;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && out.error.empty(); ++i) {
        const std::string& a = arguments[i];
        // No option starts with a digit: "-1" is a (negative) number.
        const bool negative = numbers && a.size() > 1 && a[0] == '-' && a[1] >= '0' && a[1] <= '9';
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-' || negative) {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // "--seconds=5" gives the name "--seconds"; without '=' substr takes the whole argument.
        const std::size_t equals = a.find('=');
        const std::string name = a.substr(0, equals);
        if (out.has(name)) {
            out.error = "option " + name + " given twice";
        } else if (withValue.count(name)) {
            // "--name=" stores an empty value. A separate value is taken whatever it looks like,
            // even "--", and ++i keeps it from being read again as an option.
            if (equals != std::string::npos)
                out.values[name] = a.substr(equals + 1);
            else if (i + 1 < arguments.size())
                out.values[name] = arguments[++i];
            else
                out.error = "option " + name + " needs a value";
        } else if (flags.count(name) && equals == std::string::npos) {
            out.flags.insert(name);
        } else if (flags.count(name)) {
            out.error = "option " + name + " takes no value";
        } else {
            out.error = "unknown option " + a;
        }
    }
    return out;
}

}  // namespace cli
