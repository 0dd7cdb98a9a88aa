// The program's entry: module initialisation, the two windows, the message loop, and the
// way out in reverse order.

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "app/MainIcon.h"
#include "app/VMain.h"
#include "capture/VideoCap.h"
#include "platform/vcl/Vcl.h"
#include "playback/VideoMci.h"
#include "ui/WVideo.h"

int main() {
    // The program reads no command line: Qt gets a fixed one, whose name gives the
    // application's default title.
    static char programName[] = "vistrel";
    static char* arguments[] = {programName, nullptr};
    int argumentCount = 1;
    vcl::ChooseWindowSystem();
    QApplication qtApplication(argumentCount, arguments);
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
