#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

// An incremental SHA-256 or SHA-1 digest, fed in blocks so memory stays flat for any size.
class Digest {
public:
    enum class Algorithm { sha256,
        sha1 };

    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void add(const void* data, size_t size);
    void add(const QByteArray& data) { add(data.constData(), size_t(data.size())); }
    // The digest's bytes; the object takes no more input afterwards.
    QByteArray finish();

    // Two lower-case hexadecimal digits per byte.
    static QString hex(const QByteArray& bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
