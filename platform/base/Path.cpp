#include "platform/base/Path.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

namespace base {

std::string ResolveIgnoringCase(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty() || fs::exists(path, ec)) return path;
    const fs::path p(path);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    const std::string name = p.filename().string();
    if (name.empty()) return path;
    // The first match in directory order; a folder is not expected to hold two spellings.
    std::size_t seen = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (++seen > 100000) break;  // a huge folder is not searched to the end
        const std::string candidate = it->path().filename().string();
        if (candidate.size() == name.size() && ::strcasecmp(candidate.c_str(), name.c_str()) == 0)
            return p.has_parent_path() ? (dir / candidate).string() : candidate;
    }
    return path;
}

}  // namespace base
