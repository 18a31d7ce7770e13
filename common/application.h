#pragma once

#include "common/qtsingleapplication.h"

// Start-up shared by both programs. Each program compiles this with its own
// parameters (see CMakeLists.txt) and its own MainWindow.
class Application : public QtSingleApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // Before the application object: every message of the process, Qt's
    // own included, goes to the program's log, none to the terminal.
    static void keepMessagesInLog();

    void loadStyleSheet();

private slots:
    void on_aboutToQuit();
    void on_messageReceived(QString message);
};
