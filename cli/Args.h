#pragma once
// The arguments of one subcommand: options (--name, --name VALUE, --name=VALUE) and operands
// in order; "--" ends the options and "-" is an operand.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli {

struct Args {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // options with a value
    std::set<std::string> flags;                // options without one
    std::string error;                          // the usage error, empty when none

    bool has(const std::string& option) const {
        return flags.count(option) || values.count(option);
    }
    const std::string* value(const std::string& option) const {
        const auto it = values.find(option);
        return it == values.end() ? nullptr : &it->second;
    }
};

// `withValue` and `flags` list the options the subcommand takes ("--seconds", "--json"). An
// unknown option, a missing value or an option given twice is a usage error. With `numbers`,
// a negative number ("-1", "-5-3") is an operand, for a subcommand whose operands are numbers.
Args ParseArgs(const std::vector<std::string>& arguments, const std::set<std::string>& withValue,
               const std::set<std::string>& flags, bool numbers = false);

}  // namespace cli
