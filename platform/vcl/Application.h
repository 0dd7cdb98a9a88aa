#pragma once
// The application: its forms, the event loop and the default error report.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Form.h"
#include "platform/vcl/Object.h"

class QApplication;

namespace vcl {

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;
    // Makes the Qt application object when there is none yet.
    void Initialize();
    // Makes a form; the first one made is the main form.
    template <class T>
    void CreateForm(T*& reference) {
        reference = new T();
        adopt(reference);
    }
    // Shows the main form and runs the loop until Terminate; then destroys the forms (and the
    // Qt application object if Initialize made it).
    void Run();
    // Posts a quit to the loop; a modal showing ends with mrCancel at the next event.
    void Terminate();
    std::string Title() const;
    TForm* MainForm() const { return mainForm_; }
    // The default error report: a box with the title, a stop icon and OK.
    void ShowException(const std::exception& error);
    // When set, errors from handlers go here instead of to ShowException.
    std::function<void(const std::exception&)> OnException;
    // Reports an error from a handler (OnException, or ShowException).
    void HandleException(const std::exception& error);
    bool Terminated() const { return terminated_; }
    // Destroys the forms, newest first.
    void DestroyForms();

private:
    void adopt(TForm* form);
    std::unique_ptr<QApplication> qtApp_;  // made by Initialize when there was none
    TForm* mainForm_ = nullptr;
    std::vector<std::unique_ptr<TForm>> forms_;
    bool terminated_ = false;
};
extern TApplication* Application;

// Runs `handler` for an event; an error it raises is shown by the default error report and
// goes no further. Every event the toolkit dispatches passes through here.
void Dispatch(const TNotifyEvent& handler, TObject* sender);

// The message box: the application's title as caption, the text, OK; waits until closed.
void ShowMessage(const std::string& text);

}  // namespace vcl
