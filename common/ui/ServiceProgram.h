// The program body of a tray service. The steps every service takes in the
// same order, so that its main.cpp names only what is its own:
//
//     int main(int argc, char** argv) {
//         TServiceProgram program(argc, argv);          // platform, log, switches
//         TMyConfig config(ProgramModulePath());        // the store: single instance
//         if (!config.Store.Opened())                   // another copy runs, or the folder
//             return EndWithoutStore(config.Store.File()); // cannot be written: say so and end
//         TMyService service(config);
//         TfmMyMain form(service);
//         return program.Run(form);
//     }
//
// With a display the message boxes and the login dialog are Qt's; headless
// (common/ui/Headless.h) boxes go to standard error and a login dialog
// answers Cancel, and a run that ended because the database or the ECR
// server went away starts again by itself (TTrayService::SetRestartsByItself).
// A termination signal closes the program as the system's
// shutdown would: the service stops (reason "by the administrator") without
// the password.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

class TfmServiceMain;

class TServiceProgram {
public:
    // Chooses the platform, makes the application, reads the command line,
    // opens the log file and loads the language module.
    TServiceProgram(int& argc, char** argv);
    ~TServiceProgram();
    TServiceProgram(const TServiceProgram&) = delete;
    TServiceProgram& operator=(const TServiceProgram&) = delete;

    bool Headless() const { return headless_; }

    // The program-wide formats, the boxes and the login dialog, the
    // termination signals; then the form's Create and the event loop until
    // the form is closed. The exit code.
    int Run(TfmServiceMain& form);

private:
    std::unique_ptr<QApplication> app_;
    bool headless_ = false;
};
