// The program's entry: the command line's subcommands, or else module initialisation, the two
// windows, the message loop, and the way out in reverse order.

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <vector>

#include "app/MainIcon.h"
#include "app/VMain.h"
#include "capture/VideoCap.h"
#include "cli/Cli.h"
#include "platform/vcl/Vcl.h"
#include "playback/VideoMci.h"
#include "ui/WVideo.h"

int main(int argc, char** argv) {
    // A subcommand, or any option besides those that choose the display, never starts the
    // windows: it runs without a display and ends with its own status (2 for a usage error).
    if (!cli::WindowArguments(argc, argv)) return cli::Main(argc, argv);

    // The window program reads no command line of its own; Qt gets the display options, under
    // a fixed name, which gives the application's default title.
    static char programName[] = "vistrel";
    std::vector<char*> arguments(argv, argv + argc);
    arguments[0] = programName;
    arguments.push_back(nullptr);
    int argumentCount = argc;
    vcl::ChooseWindowSystem();
    QApplication qtApplication(argumentCount, arguments.data());
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(MainIconImage())));

    VideoMciInitialize();
    VideoCapInitialize();

    vcl::Application->Initialize();
    vcl::Application->CreateForm(VideoMain);
    vcl::Application->CreateForm(Video);
    vcl::Application->Run();

    VideoCapFinalize();
    VideoMciFinalize();
    return 0;
}
