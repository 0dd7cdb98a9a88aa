// The program's entry: the command line's subcommands, or else the window program. What only
// reads a file (info, count) runs here; the windows and the subcommands over the program's
// services are in the window module, loaded when they are asked for, so that a script's info
// or count does not load the libraries of the windows, the camera and the sound server.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/window/WindowModule.h"
#include "cli/Cli.h"

namespace {

// The module lies where the binary's own folder reaches it (../lib/vistrel once installed, the
// same in the build); named by its full path, so that no search path or current folder can put
// another file in its place.
void* LoadWindowModule() {
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
    if (n <= 0 || std::size_t(n) >= self.size()) {
        std::fprintf(stderr, "vistrel: cannot find the program's own file: %s\n",
                     std::strerror(n < 0 ? errno : ENAMETOOLONG));
        return nullptr;
    }
    self.resize(std::size_t(n));
    const std::string path =
        self.substr(0, self.rfind('/') + 1) + VISTREL_MODULE_RELATIVE "/" VISTREL_WINDOW_MODULE;
    void* m = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!m) std::fprintf(stderr, "vistrel: cannot load the program's module: %s\n", ::dlerror());
    return m;
}

void* WindowModule() {
    static void* module = LoadWindowModule();
    return module;
}

template <typename F>
F ModuleFunction(const char* name) {
    void* module = WindowModule();
    if (!module) return nullptr;
    void* f = ::dlsym(module, name);
    if (!f) std::fprintf(stderr, "vistrel: %s: %s\n", VISTREL_WINDOW_MODULE, ::dlerror());
    return reinterpret_cast<F>(f);
}

cli::Command ServiceCommand(const std::string& name) {
    using Lookup = cli::Command (*)(const char*);
    const Lookup lookup = ModuleFunction<Lookup>("vistrel_service_command");
    return lookup ? lookup(name.c_str()) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // A subcommand, or any option besides those that choose the display, never starts the
    // windows: it runs without a display and ends with its own status (2 for a usage error).
    if (!cli::WindowArguments(argc, argv)) return cli::Main(argc, argv, ServiceCommand);
    using WindowMain = int (*)(int, char**);
    const WindowMain windowMain = ModuleFunction<WindowMain>("vistrel_window_main");
    return windowMain ? windowMain(argc, argv) : 1;
}
