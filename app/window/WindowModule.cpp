// The window program and the subcommands over the program's services, loaded by the vistrel
// binary only when it needs them: info and count start without Qt's GUI, the camera and the
// sound server's libraries.

#include "app/window/WindowModule.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <vector>

#include "app/MainIcon.h"
#include "app/VMain.h"
#include "capture/VideoCap.h"
#include "cli/services/Services.h"
#include "platform/vcl/Vcl.h"
#include "playback/VideoMci.h"
#include "ui/WVideo.h"

// Module initialisation, the two windows, the message loop, and the way out in reverse order.
extern "C" int vistrel_window_main(int argc, char** argv) {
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

extern "C" cli::Command vistrel_service_command(const char* name) {
    return cli::ServiceCommand(name);
}
