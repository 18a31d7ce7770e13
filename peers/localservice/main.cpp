// zvlocalservice: stand-in for the platform's local service.
//
//   zvlocalservice [--never-accept] [--one-connection] [--pipe-name NAME]
//
// Listens on the local service's pipe (in the user's runtime folder) and
// writes what happens to standard output. Commands, one per line on
// standard input:
//   send <json>         send one message to every client
//   raw <base64>        send these bytes as they are, in one write
//   sendfile <path>     send every line of the file as one message
//   burst <n>           send n messages in one write
//   flood / stop        send messages without end / stop that
//   close-writer        close the connections the clients write to
//   close-reader        close the connections the clients read from
// The service ends when standard input closes.

#include "localservice.h"

#include "platform/namedpipepath.h"
#include "common/localserverpipename.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption neverAccept(QStringLiteral("never-accept"),
                                   QStringLiteral("Listen, but never accept a connection."));
    QCommandLineOption pipeName(QStringLiteral("pipe-name"), QStringLiteral("Pipe to serve."),
                                QStringLiteral("name"), QString::fromWCharArray(LocalServerPipeName));
    QCommandLineOption oneConnection(QStringLiteral("one-connection"),
                                     QStringLiteral("Each client reads and writes on one connection."));
    parser.addOption(neverAccept);
    parser.addOption(oneConnection);
    parser.addOption(pipeName);
    parser.process(app);

    QFile out;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream log(&out);

    const QString path = Platform::namedPipePath(parser.value(pipeName));
    if (path.isEmpty()) {
        log << "error no private runtime folder" << Qt::endl;
        return 1;
    }
    LocalService service(log);
    service.setOneConnectionPerClient(parser.isSet(oneConnection));
    if (!service.listen(path, !parser.isSet(neverAccept)))
        return 1;

    QFile in;
    in.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    QByteArray pending;
    QSocketNotifier notifier(in.handle(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&]() {
        const QByteArray chunk = in.read(65536);
        if (chunk.isEmpty()) {
            notifier.setEnabled(false);
            app.quit();
            return;
        }
        pending += chunk;
        int cut;
        while ((cut = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(cut)).trimmed();
            pending.remove(0, cut + 1);
            if (!command.isEmpty())
                service.runCommand(command);
        }
    });
    return app.exec();
}
