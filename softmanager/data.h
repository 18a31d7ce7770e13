#pragma once

#include "zvcore/core/qunqlite.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QVariant>

// Product icons in a key-value file, "product_icon_<id>" to the icon's bytes
// as base64 text. Commits are batched: at most one every 10 s, after 10 s
// without writes or once the oldest uncommitted write is a minute old, and
// on destruction.
class Data : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 QuietMs = 10000;
    static constexpr qint64 MaxDelayMs = 60000;
    static constexpr int CommitTimerMs = 1000;

    // Opens (creating when missing) the store at path; its folder must exist.
    explicit Data(const QString& path, QObject* parent = nullptr);
    ~Data() override;

    bool isOpen() const { return lite.isOpen(); }
    bool hasUncommittedWrites() const { return firstUncommittedTime != 0; }

public slots:
    void setProudctIcon(int productId, const QByteArray& icon);
    QByteArray getProductIcon(int productId);
    void on_commitTimer_timeout();

protected:
    // Milliseconds since the epoch; tests replace the clock.
    virtual qint64 now() const;

private:
    QVariant readValue(const QString& key);
    void writeValue(const QString& key, const QVariant& value);
    void commit(qint64 at);

    QUnQLite lite;
    QTimer commitTimer;
    qint64 lastWriteTime = 0;
    qint64 lastCommitTime = 0;
    qint64 firstUncommittedTime = 0; // 0: nothing to commit
};
