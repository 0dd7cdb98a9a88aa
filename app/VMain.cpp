/*
 * Builds the fixed two-button main window and routes its clicks: one shows the Video form modally,
 * the other ends the application's message loop.
 */
#include "app/VMain.h"

#include "ui/WVideo.h"

TVideoMain* VideoMain = nullptr;

// main creates Video only after this form, so the constructor must not use that pointer; the click
// handlers run later and can.
TVideoMain::TVideoMain() {
    SetCaption("Vistrel - Video Test");
    SetColor(vcl::clBtnFace);
    SetFont(vcl::TFont{});
    SetOuterBounds(428, 335, 214, 109);

    Button1 = new vcl::TButton(this);
    Button1->SetBounds(50, 10, 91, 25);
    Button1->SetCaption("Start Video");
    Button1->SetTabOrder(0);
    Button1->OnClick = vcl::Method<TVideoMain, &TVideoMain::Button1Click>(this);

    Button2 = new vcl::TButton(this);
    Button2->SetBounds(50, 50, 91, 25);
    Button2->SetCaption("Exit");
    Button2->SetTabOrder(1);
    Button2->OnClick = vcl::Method<TVideoMain, &TVideoMain::Button2Click>(this);

    ScaleLayout();
}

void TVideoMain::Button1Click(vcl::TObject*) {
    // The modal result is of no interest: every way of closing the window means "back".
    Video->ShowModal();
}

void TVideoMain::Button2Click(vcl::TObject*) {
    // Run then returns in main, which still finalizes capture, then playback.
    vcl::Application->Terminate();
}
