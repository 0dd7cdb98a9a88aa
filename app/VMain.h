#pragma once
// The main window: "Start Video" shows the video window modally, "Exit" ends the program.

#include "platform/vcl/Vcl.h"

class TVideoMain : public vcl::TForm {
public:
    TVideoMain();

    vcl::TButton* Button1;
    vcl::TButton* Button2;

    void Button1Click(vcl::TObject* Sender);
    void Button2Click(vcl::TObject* Sender);
};

extern TVideoMain* VideoMain;
