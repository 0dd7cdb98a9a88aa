/*
 * Stages files in a uniquely named folder inside the destination, so that putting each in place is
 * a rename rather than a copy. open comes first, then stage for each name, then commit or discard;
 * the destructor discards what is left. hidden_, names_ and made_ record what is still to be
 * undone, and commit clears them once its moves succeed.
 */
#include "cli/services/StagedFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace cli {

namespace {

// Folds ASCII letters only; other bytes, UTF-8 included, must match exactly.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string Reason(int error) {
    return std::string(" (") + std::strerror(error) + ")";
}

}  // namespace

StagedFolder::~StagedFolder() {
    discard();
}

bool StagedFolder::open(const std::string& folder, std::string* why) {
    folder_ = folder;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        const int statError = errno;
        if (statError != ENOENT) {
            *why = "cannot use folder " + folder + Reason(statError);
            return false;
        }
        // Makes the last level only: a missing parent fails here with ENOENT.
        if (::mkdir(folder.c_str(), 0777) != 0) {
            const int e = errno;
            *why = "cannot make folder " + folder + Reason(e);
            return false;
        }
        made_ = true;
    } else if (!S_ISDIR(st.st_mode)) {
        *why = folder + " is not a folder";
        return false;
    }
    std::string hidden = (std::filesystem::path(folder) / ".vistrel-frames-XXXXXX").string();
    if (!::mkdtemp(hidden.data())) {
        const int e = errno;
        *why = "cannot create files in " + folder + Reason(e);
        discard();
        return false;
    }
    // Set only after mkdtemp succeeds, so the discard above has just a newly made destination to
    // remove.
    hidden_ = hidden;
    return true;
}

std::string StagedFolder::stage(const std::string& name) {
    names_.push_back(name);
    return (std::filesystem::path(hidden_) / name).string();
}

std::string StagedFolder::finalPath(const std::string& name) const {
    return (std::filesystem::path(folder_) / name).string();
}

bool StagedFolder::commit(std::string* why) {
    // The folder's names once, rather than a search of the whole folder for every file.
    std::map<std::string, std::string> existing;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        existing.emplace(Lower(name), name);
    }
    for (const std::string& name : names_) {
        const std::string from = (std::filesystem::path(hidden_) / name).string();
        const auto same = existing.find(Lower(name));
        // With "Frame-000012.BMP" already there, "frame-000012.bmp" finds it by its lowered key
        // and replaces it under the old spelling.
        const std::string to = finalPath(same == existing.end() ? name : same->second);
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int e = errno;
            if (e == ENOENT) continue;  // not written (a frame without a picture)
            *why = "cannot move " + to + " into place" + Reason(e);
            // The members stay set, so a later discard removes the unmoved files; its rmdir fails
            // harmlessly on a folder already holding moved ones.
            return false;
        }
    }
    names_.clear();
    std::filesystem::remove_all(hidden_, ec);
    hidden_.clear();
    made_ = false;  // the folder now holds the work
    return true;
}

// The hidden folder goes first, since rmdir refuses a folder that is not empty. Clearing the
// members makes a repeated call do nothing.
void StagedFolder::discard() {
    std::error_code ec;
    if (!hidden_.empty()) std::filesystem::remove_all(hidden_, ec);
    hidden_.clear();
    names_.clear();
    // Only when nothing else came into it meanwhile.
    if (made_) ::rmdir(folder_.c_str());
    made_ = false;
}

}  // namespace cli
