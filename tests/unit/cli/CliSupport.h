#pragma once
// Running the real vistrel binary as a script would: in a folder of its own, with no display
// (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), its output, errors and status kept.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/services/Services.h"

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

// Starts `vistrel args...` in `folder` with no display, its output and errors into the files
// `out` and `err` there; the process is the binary itself, so a signal sent to it reaches it.
inline pid_t Start(const std::string& folder, const std::vector<std::string>& args,
                   const std::string& out = "out", const std::string& err = "err") {
    std::vector<std::string> all = {VISTREL_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v) {
        const std::string var = *v;
        if (var.rfind("DISPLAY=", 0) != 0 && var.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            var.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(var);
    }
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string outPath = folder + "/" + out, errPath = folder + "/" + err;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe after fork in a threaded process.
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0), ::dup2(o, 1), ::dup2(e, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a process Start made: its exit status, or 128 + the signal that ended it; -1
// (and the process killed) when it is still running after `seconds`.
inline int Wait(pid_t pid, int seconds = 60) {
    int raw = 0;
    for (int i = 0; i < seconds * 100; ++i) {
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        if (done < 0) return -1;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    return -1;
}

// Waits up to `seconds` for `ready`.
template <class F>
bool WaitFor(F ready, int seconds = 20) {
    for (int i = 0; i < seconds * 200; ++i) {
        if (ready()) return true;
        ::usleep(5000);
    }
    return ready();
}

// The files of a folder (names), apart from the scratch folder above and `keep`.
inline std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != ".vistrel-run") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The subcommand in this process (a driver table set for testing applies), its output and
// errors kept.
inline Result InProcess(std::vector<std::string> args) {
    args.insert(args.begin(), "vistrel");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    cli::Console console;
    console.out = std::tmpfile();
    console.err = std::tmpfile();
    const int status = cli::Run(int(argv.size()), argv.data(), console, cli::ServiceCommand);
    auto read = [](std::FILE* f) {
        std::string text;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
        std::fclose(f);
        return text;
    };
    return {status, read(console.out), read(console.err)};
}

}  // namespace clitest
