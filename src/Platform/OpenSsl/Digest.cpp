/*
 * Computes a SHA-256 or SHA-1 digest incrementally through OpenSSL's EVP interface. The
 * constructor sets up the context, add() feeds bytes in any number of pieces, finish() returns the
 * raw digest, and hex() formats it. Each OpenSSL failure throws SystemError. Context owns the
 * EVP_MD_CTX and frees it when the Digest goes.
 */
#include "Platform/Digest.h"

#include "Base/LocalFailure.h"

#include <openssl/evp.h>

struct Digest::Context {
    EVP_MD_CTX* ctx = nullptr;
    // Also runs when EVP_MD_CTX_new failed and left ctx null.
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Algorithm algorithm)
    : m_context(std::make_unique<Context>())
{
    m_context->ctx = EVP_MD_CTX_new();
    // Any algorithm other than sha256 selects SHA-1.
    const EVP_MD* md = algorithm == Algorithm::sha256 ? EVP_sha256() : EVP_sha1();
    if (!m_context->ctx || EVP_DigestInit_ex(m_context->ctx, md, nullptr) != 1)
        throw SystemError(QStringLiteral("Не удалось начать вычисление контрольной суммы."));
}

Digest::~Digest() = default;

void Digest::add(const void* data, size_t size)
{
    if (EVP_DigestUpdate(m_context->ctx, data, size) != 1)
        throw SystemError(QStringLiteral("Не удалось вычислить контрольную сумму."));
}

QByteArray Digest::finish()
{
    // EVP_MAX_MD_SIZE fits every digest; length gives the real size, 32 bytes for SHA-256 and 20
    // for SHA-1.
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->ctx, bytes, &length) != 1)
        throw SystemError(QStringLiteral("Не удалось вычислить контрольную сумму."));
    return QByteArray(reinterpret_cast<const char*>(bytes), int(length));
}

QString Digest::hex(const QByteArray& bytes)
{
    // QByteArray::toHex writes lower-case digits, which is what the file lists use.
    return QString::fromLatin1(bytes.toHex());
}
