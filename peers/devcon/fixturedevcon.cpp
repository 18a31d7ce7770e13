// A native stand-in for the Device Console tool, for the tests that need
// chosen output, exit codes or a crash. It answers from a fixture file
// named by ZV_DEVCON_FIXTURE (JSON):
//
//   {
//     "driverfiles": { "<device id>": { "lines": ["...", ...], "exit": 0, "crash": false } },
//     "update":      { "<device id>": { "exit": 1, "crash": false }, "*": { "exit": 0 } }
//   }
//
// "driverfiles <id>" prints a device line, the fixture's lines and a
// summary line, each ending in CR LF. "[/r] update <inf> <id>" prints one
// line and ends with the fixture's exit code. "crash" ends the program by
// a signal. "sleep" (milliseconds) holds the answer back that long, as a
// devcon that hangs. When ZV_DEVCON_LOG names a file, every call appends
// one line to it: the build's architecture, then the arguments separated by
// TAB; a call that slept appends the architecture and "slept" once it wakes.

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#ifndef ZV_DEVCON_ARCH
#error "ZV_DEVCON_ARCH must name the build's architecture"
#endif

namespace {

void writeLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + "\r\n";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QJsonObject fixture()
{
    QFile file(QString::fromLocal8Bit(qgetenv("ZV_DEVCON_FIXTURE")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void log(const QStringList& arguments)
{
    const QString path = QString::fromLocal8Bit(qgetenv("ZV_DEVCON_LOG"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write((QStringList{QStringLiteral(ZV_DEVCON_ARCH)} + arguments).join(QLatin1Char('\t')).toUtf8() + '\n');
}

QJsonObject entryFor(const QJsonObject& command, const QString& id)
{
    if (command.contains(id))
        return command.value(id).toObject();
    return command.value(QStringLiteral("*")).toObject();
}

int finish(const QJsonObject& entry)
{
    std::fflush(stdout);
    if (entry.contains(QStringLiteral("sleep"))) {
        QThread::msleep(static_cast<unsigned long>(entry.value(QStringLiteral("sleep")).toInt()));
        log({QStringLiteral("slept")});
    }
    if (entry.value(QStringLiteral("crash")).toBool())
        std::abort();
    return entry.value(QStringLiteral("exit")).toInt(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    log(arguments);

    const QJsonObject answers = fixture();
    bool reboot = false;
    if (!arguments.isEmpty() && arguments.first().compare(QLatin1String("/r"), Qt::CaseInsensitive) == 0) {
        reboot = true;
        arguments.removeFirst();
    }

    if (!reboot && arguments.size() == 2 && arguments.at(0) == QLatin1String("driverfiles")) {
        const QString id = arguments.at(1);
        const QJsonObject entry = entryFor(answers.value(QStringLiteral("driverfiles")).toObject(), id);
        const QJsonArray lines = entry.value(QStringLiteral("lines")).toArray();
        if (lines.isEmpty()) {
            writeLine(QStringLiteral("No devices match %1.").arg(id));
        } else {
            writeLine(QStringLiteral("%1").arg(id));
            writeLine(QStringLiteral("    Name: stand-in device"));
            writeLine(QStringLiteral("    Driver installed from an INF file. %1 file(s) used by driver:").arg(lines.size()));
            for (const QJsonValue& line : lines)
                writeLine(line.toString());
            writeLine(QStringLiteral("1 matching device(s) found."));
        }
        return finish(entry);
    }

    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("update")) {
        const QJsonObject entry = entryFor(answers.value(QStringLiteral("update")).toObject(), arguments.at(2));
        writeLine(QStringLiteral("Updating drivers for %1 from %2.").arg(arguments.at(2), arguments.at(1)));
        return finish(entry);
    }

    writeLine(QStringLiteral("devcon (%1 stand-in): unknown command").arg(QStringLiteral(ZV_DEVCON_ARCH)));
    return 3;
}
