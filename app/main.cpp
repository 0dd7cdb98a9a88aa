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
    // A subcommand (or anything else that is not Qt's own window options) never starts the
    // windows: it runs without a display and ends with its own status.
    if (!cli::WindowArguments(argc, argv)) return cli::Main(argc, argv);

    // The window program reads no command line of its own; Qt gets its own options, under a
    // fixed name, which gives the application's default title.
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
