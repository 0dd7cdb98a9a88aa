#pragma once
// Running the real vistrel binary as a script would: in a folder of its own, with no display
// (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), its output, errors and status kept.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace clitest {

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command in `folder` with no display.
inline Result Shell(const std::string& folder, const std::string& command) {
    const std::string scratch = folder + "/.vistrel-run";
    std::filesystem::create_directories(scratch);
    const std::string cmd =
        "cd " + Quote(folder) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
        command + " >" + Quote(scratch + "/out") + " 2>" + Quote(scratch + "/err") + " </dev/null";
    const int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(scratch + "/out");
    r.err = Slurp(scratch + "/err");
    std::filesystem::remove_all(scratch);
    return r;
}

// Runs `vistrel args...` in `folder`; `prefix` goes before the command (e.g. "timeout 60").
inline Result Vistrel(const std::string& folder, const std::vector<std::string>& args,
                      const std::string& prefix = "") {
    std::string cmd = prefix + " " + Quote(VISTREL_BINARY);
    for (const auto& a : args) cmd += " " + Quote(a);
    return Shell(folder, cmd);
}

// The files of a folder (names), apart from the scratch folder above and `keep`.
inline std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != ".vistrel-run") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace clitest
