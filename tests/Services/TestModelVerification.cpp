/*
 * Tests LocalSpeech::valid, which checks a file on disk against a ModelManifest::File entry
 * holding a name, an empty second field, an expected size, a lowercase hex digest and a flag that
 * picks SHA-256 (true) or a Git blob SHA-1 (false). The fixture writes files into a temporary
 * directory and computes its own reference digests, so each table row changes one field and states
 * whether the file should still pass. The tests also fix that digests compare case-sensitively,
 * that only regular files (reached directly or through a link) can match, and that a stop request
 * throws Cancelled unless the size already failed.
 */
#include "Base/LocalFailure.h"
#include "Services/LocalSpeech.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ModelVerification : public ::testing::Test {
protected:
    // Returns the full path inside the temporary directory; a failed open is recorded as a
    // non-fatal failure but the path is still returned, so the later valid() call reports on a
    // missing or empty file.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QString sha256(const QByteArray& bytes)
    {
        // toHex gives lowercase digits, which is the form valid() accepts; the upper-case row
        // depends on that.
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    static QString gitBlob(const QByteArray& bytes)
    {
        // A Git object id is SHA-1 over "blob <size>" plus a NUL byte, followed by the content:
        // for "hello\n" the hashed bytes are "blob 6", NUL, then the six content bytes.
        const QByteArray header = "blob " + QByteArray::number(bytes.size()) + '\0';
        return QString::fromLatin1(QCryptographicHash::hash(header + bytes, QCryptographicHash::Sha1).toHex());
    }

    // Removed with everything in it when the fixture is destroyed, so the tests share no files.
    QTemporaryDir m_dir;
};

TEST_F(ModelVerification, SizeThenDigest)
{
    // Three blocks and a bit, so the digest runs over several reads.
    QByteArray big(3 * 1'048'576 + 17, Qt::Uninitialized);
    // Byte i is i*7 + i/4099 cut to a char, so the content is not one repeated pattern.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4099);
    const QString path = write("big.bin", big);
    const QString digest = sha256(big);
    QString oneBitOff = digest;
    // Changes only the last hex digit ('0' becomes '1', anything else becomes '0'), giving a
    // digest of the same length that differs in one character.
    oneBitOff[63] = oneBitOff[63] == u'0' ? u'1' : u'0';

    struct Case {
        const char* what;
        int64_t size;
        QString hash;
        bool sha256;
        bool expected;
    };
    const Case cases[] = {
        {"exact", big.size(), digest, true, true},
        {"one byte more in the list", big.size() + 1, digest, true, false},
        {"one byte less in the list", big.size() - 1, digest, true, false},
        {"another digest", big.size(), oneBitOff, true, false},
        {"digest in upper case", big.size(), digest.toUpper(), true, false},
        {"Git blob identifier", big.size(), gitBlob(big), false, true},
        {"SHA-256 taken for a blob identifier", big.size(), digest, false, false},
        {"blob identifier taken for SHA-256", big.size(), gitBlob(big), true, false},
    };
    // Every row checks the same file; only the size, hash and algorithm flag vary, and the
    // streamed text names the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(LocalSpeech::valid(path, {"big.bin", "", c.size, c.hash, c.sha256}), c.expected) << c.what;
}

TEST_F(ModelVerification, EmptyFileMatchesTheEmptyGitBlob)
{
    const QString path = write("empty", {});
    EXPECT_TRUE(LocalSpeech::valid(path, {"empty", "", 0, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391", false}));
    // The same empty-blob id in upper case is refused, as with SHA-256.
    EXPECT_FALSE(LocalSpeech::valid(path, {"empty", "", 0, "E69DE29BB2D1D6434B8B29AE775AD8C2E48C5391", false}));
    // "hello\n" is six bytes, so the listed size is 6.
    EXPECT_TRUE(LocalSpeech::valid(write("hello", "hello\n"),
        {"hello", "", 6, "ce013625030ba8dba906f756967f9e9ca394464a", false}));
}

TEST_F(ModelVerification, WhatIsNoRegularFileNeverMatches)
{
    const QString path = write("x", "x");
    const ModelManifest::File file{"x", "", 1, sha256("x"), true};
    EXPECT_TRUE(LocalSpeech::valid(path, file));
    EXPECT_FALSE(LocalSpeech::valid(m_dir.filePath("missing"), file));
    QDir(m_dir.path()).mkdir("folder");
    // The listed size is the folder's own reported size, so only the file type can make this fail.
    EXPECT_FALSE(LocalSpeech::valid(m_dir.filePath("folder"), {"folder", "", QFileInfo(m_dir.filePath("folder")).size(), sha256({}), true}));
    // A link is followed: what counts is the file it leads to.
    QFile::link(path, m_dir.filePath("link"));
    EXPECT_TRUE(LocalSpeech::valid(m_dir.filePath("link"), file));
    QFile::link(m_dir.filePath("nowhere"), m_dir.filePath("dangling"));
    // The link's target was never created, so following it finds nothing.
    EXPECT_FALSE(LocalSpeech::valid(m_dir.filePath("dangling"), file));
}

TEST_F(ModelVerification, CancellationStopsBetweenBlocks)
{
    const QByteArray bytes(2 * 1'048'576, 'c');
    const QString path = write("c.bin", bytes);
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the call, so reading the two blocks of this 2 MiB file is cut
    // off at the first check.
    EXPECT_THROW(LocalSpeech::valid(path, {"c.bin", "", bytes.size(), sha256(bytes), true}, stop.get_token()), Cancelled);
    // A size mismatch is decided before any block is read, so it needs no check.
    EXPECT_FALSE(LocalSpeech::valid(path, {"c.bin", "", 1, sha256(bytes), true}, stop.get_token()));
}

} // namespace
