// The stand-in platform server: the catalogue conversation on one loopback
// port, the content site over HTTP on another. See README.md.

#include "catalogueserver.h"
#include "cataloguefixture.h"
#include "contentserver.h"

#include "zvcore/core/configure.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>

namespace {

int fail(const QString& message)
{
    QTextStream(stderr) << "zvplatformserver: " << message << Qt::endl;
    return 2;
}

bool readPort(const QCommandLineParser& parser, const QString& name, quint16* port)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const uint value = parser.value(name).toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zvplatformserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in platform server: catalogue conversation and content site on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("catalogue"), QStringLiteral("Catalogue fixture (JSON)."), QStringLiteral("file")},
        {QStringLiteral("port"), QStringLiteral("Catalogue port (0: any free port)."), QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("content"), QStringLiteral("Serve this folder as the content site."), QStringLiteral("folder")},
        {QStringLiteral("http-port"), QStringLiteral("Content site port (0: any free port)."), QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("content-url"), QStringLiteral("Replaces ${content} in the fixture (default: this content site)."), QStringLiteral("url")},
        {QStringLiteral("tls-cert"), QStringLiteral("Speak TLS with this certificate (PEM)."), QStringLiteral("file")},
        {QStringLiteral("tls-key"), QStringLiteral("Private key of the certificate (PEM)."), QStringLiteral("file")},
        {QStringLiteral("dump"), QStringLiteral("Write each message sent to <folder>/<sequence>-<type>.bin."), QStringLiteral("folder")},
        {QStringLiteral("never-answer"), QStringLiteral("Accept connections and send nothing.")},
        {QStringLiteral("close-after-categories"), QStringLiteral("Close each connection right after the category reply.")},
        {QStringLiteral("damage"), QStringLiteral("Send the reply of this type cut short."), QStringLiteral("type")},
        {QStringLiteral("unknown-first"), QStringLiteral("Send a message of an unknown type before the ready message.")},
        {QStringLiteral("package-rate"), QStringLiteral("Send files under /packages/ at most this many bytes a second (0: no limit)."), QStringLiteral("bytes"), QStringLiteral("0")},
        {QStringLiteral("write-settings"), QStringLiteral("Write the software manager's settings for this server into the INI file and exit (needs fixed ports)."), QStringLiteral("file")},
    });
    parser.process(app);

    quint16 port = 0, httpPort = 0;
    if (!readPort(parser, QStringLiteral("port"), &port) || !readPort(parser, QStringLiteral("http-port"), &httpPort))
        return fail(QStringLiteral("a port must be a number from 0 to 65535"));
    const bool tls = parser.isSet(QStringLiteral("tls-cert"));

    if (parser.isSet(QStringLiteral("write-settings"))) {
        if (port == 0 || (parser.isSet(QStringLiteral("content")) && httpPort == 0))
            return fail(QStringLiteral("--write-settings needs --port and, with --content, --http-port"));
        qputenv("ZV_CONFIG_FILE", QFile::encodeName(parser.value(QStringLiteral("write-settings"))));
        ZVCore::Configure::setServerHost(QStringLiteral("127.0.0.1"));
        ZVCore::Configure::setServerPort(port);
        ZVCore::Configure::setServerTls(tls);
        ZVCore::Configure::setServerCaFile(tls ? QFileInfo(parser.value(QStringLiteral("tls-cert"))).absoluteFilePath() : QString());
        if (parser.isSet(QStringLiteral("content")))
            ZVCore::Configure::setContentSiteUrl(QStringLiteral("http://127.0.0.1:%1").arg(httpPort));
        return 0;
    }

    if (!parser.isSet(QStringLiteral("catalogue")))
        return fail(QStringLiteral("--catalogue is required"));

    ContentServer* content = nullptr;
    if (parser.isSet(QStringLiteral("content"))) {
        const QFileInfo folder(parser.value(QStringLiteral("content")));
        if (!folder.isDir())
            return fail(QStringLiteral("no such folder: %1").arg(folder.filePath()));
        content = new ContentServer(folder.filePath(), &app);
        bool rateOk = false;
        const qint64 rate = parser.value(QStringLiteral("package-rate")).toLongLong(&rateOk);
        if (!rateOk || rate < 0)
            return fail(QStringLiteral("--package-rate must be a number of bytes, 0 or more"));
        content->setPackageRate(rate);
        if (!content->listen(QHostAddress::LocalHost, httpPort))
            return fail(QStringLiteral("content port: %1").arg(content->errorString()));
        httpPort = content->serverPort();
    }

    QString contentUrl = parser.value(QStringLiteral("content-url"));
    if (contentUrl.isEmpty() && content)
        contentUrl = QStringLiteral("http://127.0.0.1:%1").arg(httpPort);
    CatalogueFixture fixture;
    QString error;
    if (!fixture.load(parser.value(QStringLiteral("catalogue")), contentUrl, &error))
        return fail(error);

    CatalogueServer::Behaviour behaviour;
    behaviour.neverAnswer = parser.isSet(QStringLiteral("never-answer"));
    behaviour.closeAfterCategories = parser.isSet(QStringLiteral("close-after-categories"));
    behaviour.damagedReply = parser.value(QStringLiteral("damage")).toInt();
    behaviour.unknownFirst = parser.isSet(QStringLiteral("unknown-first"));
    behaviour.dumpFolder = parser.value(QStringLiteral("dump"));

    CatalogueServer catalogue(&fixture, behaviour);
    if (tls) {
        QFile certFile(parser.value(QStringLiteral("tls-cert")));
        QFile keyFile(parser.value(QStringLiteral("tls-key")));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("--tls-cert and --tls-key must name readable PEM files"));
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
        if (key.isNull()) {
            keyFile.seek(0);
            key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
        }
        if (certificate.isNull() || key.isNull())
            return fail(QStringLiteral("cannot read the TLS certificate or key"));
        catalogue.setTls(certificate, key);
    }
    if (!catalogue.listen(QHostAddress::LocalHost, port))
        return fail(QStringLiteral("catalogue port: %1").arg(catalogue.errorString()));

    // First line, for whoever started us: the ports in use.
    QTextStream(stdout) << "listening catalogue=" << catalogue.serverPort() << " content="
                        << (content ? QString::number(httpPort) : QStringLiteral("-")) << Qt::endl;
    QTextStream(stderr) << "catalogue: " << fixture.categories().size() << " categories, "
                        << fixture.softwares().size() << " entries" << (tls ? ", TLS" : "") << Qt::endl;
    return app.exec();
}
