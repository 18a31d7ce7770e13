// A tiny program on QtSingleApplication for the single-instance tests.
// Primary: prints "primary", then "received:<message>" for each message,
// and quits on "quit". Secondary: sends argv[1] with the time-out argv[2]
// and exits 3 when it was received, 4 when not.
#include "common/qtsingleapplication.h"

#include <cstdio>

int main(int argc, char** argv)
{
    QtSingleApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (app.isRunning()) {
        const QString message = args.value(1, QStringLiteral("hello"));
        const int timeout = args.value(2, QStringLiteral("5000")).toInt();
        const bool sent = app.sendMessage(message, timeout);
        std::printf("%s\n", sent ? "sent" : "failed");
        return sent ? 3 : 4;
    }
    QObject::connect(&app, &QtSingleApplication::messageReceived, &app, [&app](const QString& message) {
        std::printf("received:%s\n", message.toUtf8().constData());
        std::fflush(stdout);
        if (message == QLatin1String("quit"))
            app.quit();
    });
    std::printf("primary\n");
    std::fflush(stdout);
    return app.exec();
}
