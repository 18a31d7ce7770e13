#include "zvcore/core/simplecrypt.h"

#include "zvcore/core/logger.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>

namespace ZVCore {

namespace {

const char kVersion = 0x01;
const int kNonceSize = 12;
const int kTagSize = 16;
const int kKeySize = 32;
const char kSalt[] = "zvcore simplecrypt salt";
const char kInfo[] = "zvcore simplecrypt aes-256-gcm key";

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// HKDF-SHA-256 of the key's eight bytes (big-endian).
QByteArray stretchKey(quint64 key)
{
    unsigned char input[8];
    for (int i = 0; i < 8; ++i)
        input[i] = static_cast<unsigned char>(key >> (56 - 8 * i));
    QByteArray out(kKeySize, '\0');
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    size_t outLength = static_cast<size_t>(out.size());
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), reinterpret_cast<const unsigned char*>(kSalt), sizeof(kSalt) - 1) <= 0
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), input, sizeof(input)) <= 0
        || EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kInfo), sizeof(kInfo) - 1) <= 0
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength) <= 0
        || outLength != static_cast<size_t>(kKeySize))
        return QByteArray();
    return out;
}

} // namespace

SimpleCrypt::SimpleCrypt() = default;

SimpleCrypt::SimpleCrypt(quint64 key)
{
    setKey(key);
}

void SimpleCrypt::setKey(quint64 key)
{
    m_key = stretchKey(key);
    m_hasKey = m_key.size() == kKeySize;
}

QString SimpleCrypt::encryptToString(const QString& plainText, const QByteArray& associatedData)
{
    return encryptToString(plainText.toUtf8(), associatedData);
}

QString SimpleCrypt::encryptToString(const QByteArray& plain, const QByteArray& associatedData)
{
    if (!m_hasKey) {
        m_lastError = ErrorNoKeySet;
        return QString();
    }
    m_lastError = ErrorCipher;
    QByteArray out(1 + kNonceSize + plain.size() + kTagSize, '\0');
    out[0] = kVersion;
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + 1);
    auto* body = nonce + kNonceSize;
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return QString();

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(m_key.constData()), nonce) != 1)
        return QString();
    if (!associatedData.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(associatedData.constData()),
                             associatedData.size()) != 1)
        return QString();
    int written = 0;
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), body, &length, reinterpret_cast<const unsigned char*>(plain.constData()),
                              plain.size()) != 1)
            return QString();
        written = length;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), body + written, &length) != 1)
        return QString();
    written += length;
    if (written != plain.size()
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + written) != 1)
        return QString();
    m_lastError = ErrorNoError;
    return QString::fromLatin1(out.toBase64());
}

QByteArray SimpleCrypt::decryptToByteArray(const QString& cipherText, const QByteArray& associatedData)
{
    m_lastError = ErrorNoError;
    if (cipherText.isEmpty())
        return QByteArray();
    if (!m_hasKey) {
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    const auto fail = [this](Error error, const char* what) {
        m_lastError = error;
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "stored value unreadable:" << what;
        return QByteArray();
    };

    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(cipherText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(ErrorIntegrityFailed, "not base64");
    const QByteArray& data = decoded.decoded;
    if (data.size() < 1 + kNonceSize + kTagSize)
        return fail(ErrorIntegrityFailed, "too short");
    if (data.at(0) != kVersion)
        return fail(ErrorUnknownVersion, "unknown format");

    const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData() + 1);
    const auto* body = nonce + kNonceSize;
    const int bodySize = data.size() - 1 - kNonceSize - kTagSize;
    QByteArray tag = data.right(kTagSize);
    QByteArray plain(bodySize, '\0');

    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(m_key.constData()), nonce) != 1)
        return fail(ErrorCipher, "cipher set-up failed");
    if (!associatedData.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(associatedData.constData()),
                             associatedData.size()) != 1)
        return fail(ErrorCipher, "cipher failed");
    int written = 0;
    if (bodySize > 0) {
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, body, bodySize) != 1)
            return fail(ErrorCipher, "cipher failed");
        written = length;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        return fail(ErrorCipher, "cipher failed");
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &length) != 1)
        return fail(ErrorIntegrityFailed, "authentication failed");
    return plain;
}

} // namespace ZVCore
