#pragma once
// A scratch folder for a target that writes files: in memory when /dev/shm is there, as the
// writers sync every file they finish and a disk would make that most of an input's time.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Makes and enters nothing; returns the new folder's path or aborts.
inline std::string MakeScratchFolder(const char* name) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        if (access(base, W_OK) != 0) continue;
        std::string templ = std::string(base) + "/" + name + "-XXXXXX";
        if (mkdtemp(templ.data())) return templ;
    }
    std::perror("scratch folder");
    std::abort();
}

}  // namespace fuzz
