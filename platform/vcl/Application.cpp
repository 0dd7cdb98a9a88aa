#include "platform/vcl/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Guard.h"
#include "platform/vcl/WindowSystem.h"

namespace vcl {

namespace {

TApplication theApplication;
int runningLoops = 0;  // Run's Qt loops now running (GUI thread only)

std::string exePath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("vistrel") : path.string();
}

}  // namespace

TApplication* Application = &theApplication;

// --- Error report --------------------------------------------------------------------------

void Guard(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        if (Application) Application->HandleException(error);
    } catch (...) {
        if (Application) Application->HandleException(Exception("Unknown error"));
    }
}

void Dispatch(const TNotifyEvent& handler, TObject* sender) {
    if (handler) Guard([&] { handler(sender); });
}

void TApplication::HandleException(const std::exception& error) {
    // The report itself must not throw into Qt's dispatch either.
    try {
        if (OnException)
            OnException(error);
        else
            ShowException(error);
    } catch (...) {
    }
}

void TApplication::ShowException(const std::exception& error) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", Title().c_str(), error.what());  // no windows yet
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title()),
                    QString::fromUtf8(error.what()), QMessageBox::Ok);
    box.exec();
}

void ShowMessage(const std::string& text) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", Application->Title().c_str(),
                     text.c_str());  // no windows yet
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Application->Title()),
                    QString::fromUtf8(text), QMessageBox::Ok);
    box.exec();
}

// --- TApplication --------------------------------------------------------------------------

TApplication::TApplication() = default;

TApplication::~TApplication() {
    if (QCoreApplication::instance()) {
        DestroyForms();
    } else {
        // The widgets cannot be deleted without the Qt application: the process is ending.
        for (auto& form : forms_) static_cast<void>(form.release());
    }
}

void TApplication::Initialize() {
    if (!QCoreApplication::instance()) {
        ChooseWindowSystem();
        static int argc = 1;
        static std::string program = exePath();
        static char* argv[] = {program.data(), nullptr};
        qtApp_ = std::make_unique<QApplication>(argc, argv);
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);  // closing windows is the toolkit's business
    // The task bar's name for the program's windows (X11 class, Wayland application id).
    QCoreApplication::setApplicationName(QString::fromStdString(Title()));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vistrel.Vistrel"));
}

void TApplication::adopt(TForm* form) {
    forms_.emplace_back(form);
    if (!mainForm_) {
        mainForm_ = form;
        form->Handle();
    } else {
        // Every other window belongs to the main window: above it, and no task bar entry of
        // its own.
        form->SetOwnerForm(mainForm_);
    }
}

void TApplication::Run() {
    if (mainForm_ && !terminated_) mainForm_->Show();
    if (!terminated_ && QCoreApplication::instance()) {
        ++runningLoops;
        QCoreApplication::exec();
        --runningLoops;
    }
    DestroyForms();
    qtApp_.reset();
}

void TApplication::Terminate() {
    terminated_ = true;
    // exit(), not quit(): quit() would first try to close every window. Only Run's loop is
    // told: an exit with no loop running would end the next dialog's loop at once.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                if (runningLoops > 0) QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
}

std::string TApplication::Title() const {
    return std::filesystem::path(exePath()).stem().string();
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) forms_.pop_back();
    mainForm_ = nullptr;
}

}  // namespace vcl
