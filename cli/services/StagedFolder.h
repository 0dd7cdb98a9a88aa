#pragma once
// Files for a folder, written first into a hidden folder inside it and moved into place only
// once every one of them is written, so that a run that fails or is interrupted leaves the
// folder as it was: no new file, no file replaced, and the folder itself gone when the run
// made it.

#include <string>
#include <vector>

namespace cli {

class StagedFolder {
public:
    StagedFolder() = default;
    ~StagedFolder();  // unless committed, everything it made is removed
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // Makes `folder` when it is missing, and the hidden folder inside it. False with `why`
    // (naming the folder and the reason) when it cannot take files.
    bool open(const std::string& folder, std::string* why);
    // Where the file `name` is written for now; it is moved into place by commit.
    std::string stage(const std::string& name);
    // The name the file will have in the folder.
    std::string finalPath(const std::string& name) const;
    // Moves every staged file that was written into place, over a file of the same name
    // (ignoring case, as every writer here does). False with `why` when one cannot be moved;
    // the ones moved before it stay.
    bool commit(std::string* why);
    // Removes what was staged, and the folder when it was made here.
    void discard();

private:
    std::string folder_, hidden_;
    bool made_ = false;  // the folder did not exist before
    std::vector<std::string> names_;
};

}  // namespace cli
