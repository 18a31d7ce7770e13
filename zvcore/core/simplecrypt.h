#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ZVCore {

// Enciphers short values for storage: AES-256-GCM under a key stretched from
// a 64-bit key, a fresh random nonce per value, and optional associated data
// (what the value is stored under) that must match when it is read back. The
// cipher text is base64, so it holds no NUL.
class SimpleCrypt
{
public:
    enum Error { ErrorNoError, ErrorNoKeySet, ErrorUnknownVersion, ErrorIntegrityFailed, ErrorCipher };

    SimpleCrypt();
    explicit SimpleCrypt(quint64 key);

    void setKey(quint64 key);
    bool hasKey() const { return m_hasKey; }

    // The empty text enciphers like any other; an empty result means failure.
    QString encryptToString(const QString& plainText, const QByteArray& associatedData = QByteArray());
    QString encryptToString(const QByteArray& plain, const QByteArray& associatedData = QByteArray());
    // The empty text reads as empty. A value that fails authentication reads
    // as empty too, with lastError() saying so and a log line.
    QByteArray decryptToByteArray(const QString& cipherText, const QByteArray& associatedData = QByteArray());

    Error lastError() const { return m_lastError; }

private:
    QByteArray m_key; // 32 bytes once set
    bool m_hasKey = false;
    Error m_lastError = ErrorNoError;
};

} // namespace ZVCore
