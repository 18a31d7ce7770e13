#pragma once

// What the page tests that download need: package bytes and icons to serve,
// the requests the server saw, files read back, and a stand-in installer.

#include "httpfixture.h"
#include "support/files.h"

#include "zvcore/core/configure.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

inline QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

inline QByteArray png(Qt::GlobalColor color)
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QList<ZvTest::HttpFixture::Request> requestsFor(const ZvTest::HttpFixture& http, const QString& path)
{
    QList<ZvTest::HttpFixture::Request> out;
    for (const ZvTest::HttpFixture::Request& r : http.requests()) {
        if (r.path == path.toUtf8())
            out << r;
    }
    return out;
}

// The network library reports progress at most every 100 ms and drops
// reports that come sooner: let one more byte of each held response through
// well after that (a slow machine may still be reading the rest).
inline void nudgeStalled(ZvTest::HttpFixture& http)
{
    const int held = http.stalledCount();
    QTest::qWait(400);
    http.releaseStalls(1);
    QTRY_COMPARE_WITH_TIMEOUT(http.stalledCount(), held, 5000);
}

// Windows programs go to a stub in dir that notes its arguments and waits
// until the test releases it, until dir is gone, or for a minute at most: a
// stub started as the test removes dir must not outlive the run.
class InstallerStub
{
public:
    explicit InstallerStub(const QString& dir)
        : m_dir(dir)
    {
    }

    bool install() const
    {
        const QString runner = m_dir + QStringLiteral("/runner stub.sh");
        QFile script(runner);
        if (!script.open(QIODevice::WriteOnly))
            return false;
        // The stub goes with its own file: a run that starts while the test
        // removes the folder can leave the folder itself behind. It gives up
        // after a minute in any case.
        script.write(QStringLiteral("#!/bin/sh\nstub='%1/runner stub.sh'\n"
                                    "[ -e \"$stub\" ] && echo \"$@\" >> '%1/runner.log'\n"
                                    "n=0; while [ -e \"$stub\" ] && [ ! -e '%1/release' ] && [ $n -lt 1200 ]; do\n"
                                    "    sleep 0.05; n=$((n + 1)); done\n")
                         .arg(m_dir)
                         .toUtf8());
        script.close();
        if (!script.setPermissions(script.permissions() | QFileDevice::ExeOwner))
            return false;
        ZVCore::Configure::setWindowsRunner(runner);
        return true;
    }
    QString path() const { return m_dir + QStringLiteral("/runner stub.sh"); }
    void release() const { QFile(m_dir + QStringLiteral("/release")).open(QIODevice::WriteOnly); }
    // The files the stub was started with, in order.
    QStringList runs() const
    {
        return QString::fromUtf8(readFile(m_dir + QStringLiteral("/runner.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString m_dir;
};
