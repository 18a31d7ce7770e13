#include "common/application.h"

#include "mainwindow.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/logger.h"
#include "zvcore/core/stylesheets.h"

#include "platform/processrunner.h"

#include <QDebug>
#include <QFile>
#include <QTextCodec>

#ifndef ZV_APP_NAME
#error "ZV_APP_NAME must name the program"
#endif
#ifndef ZV_APP_STYLESHEET
#error "ZV_APP_STYLESHEET must name the program's stylesheet resource"
#endif

namespace {

bool g_messagesInLog = false;

} // namespace

void Application::keepMessagesInLog()
{
    g_messagesInLog = true;
    // The log is named after the program from the first message on, a
    // second start's included.
    QCoreApplication::setApplicationName(QStringLiteral(ZV_APP_NAME));
    Logger::keepMessagesOffTerminal();
}

Application::Application(int& argc, char** argv)
    : QtSingleApplication(argc, argv, true)
{
    if (isRunning()) {
        sendMessage(QStringLiteral("activate"), 5000);
        return;
    }

    // Qt 5 reads tr() and C strings as UTF-8 already; the locale's codec is
    // the one left to set.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));

    loadStyleSheet();
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QStringLiteral(ZV_APP_NAME));
    // What the programs it starts print (Wine's blank lines, an
    // installer's messages) goes to the log as well.
    // (The logger makes the log's folder with the window's first line.)
    if (g_messagesInLog)
        Platform::setChildOutputFile(loggerInstance()->logFilePath());

    connect(this, &QCoreApplication::aboutToQuit, this, &Application::on_aboutToQuit);
    connect(this, &QtSingleApplication::messageReceived, this, &Application::on_messageReceived);

    MainWindow* window = MainWindow::instance();
    if (window) {
        window->show();
#if ZV_APP_DEBUG_WINDOW
        qDebug() << window;
#endif
#if ZV_APP_CLOSEAPP_QUITS
        connect(window, &MainWindow::closeApp, this, &Application::on_aboutToQuit);
#endif
    }
}

void Application::loadStyleSheet()
{
    QFile file(QStringLiteral(ZV_APP_STYLESHEET));
    file.open(QIODevice::ReadOnly);
    QString styleSheet = ZVCore::Stylesheets::initial;
    styleSheet += QString::fromUtf8(file.readAll());
    setStyleSheet(styleSheet);
    file.close();
}

void Application::on_aboutToQuit()
{
    if (MainWindow* window = MainWindow::instance())
        window->deleteLater();
    QCoreApplication::exit(0);
}

void Application::on_messageReceived(QString message)
{
    if (message != QLatin1String("activate"))
        return;
    MainWindow* window = MainWindow::instance();
    if (!window)
        return;
    window->showMinimized();
    window->setWindowState(Qt::WindowActive);
    ZVCore::CommonFunc::setForegroundWindow(window->effectiveWinId());
}
