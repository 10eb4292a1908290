/*
 * Checks Digest against fixed lower-case hex results for two algorithms. Each input is fed in
 * pieces of at most 333,333 bytes before finish() is hex-encoded and compared.
 */
#include "Platform/Digest.h"

#include <gtest/gtest.h>

namespace {

TEST(Digest, KnownValuesInLowerCaseHex)
{
    struct Case {
        Digest::Algorithm algorithm;
        QByteArray input;
        const char* hex;
    };
    // Splits into three full 333,333-byte pieces and a final piece of 1 byte, since 3 × 333,333 =
    // 999,999.
    const QByteArray million(1'000'000, 'a');
    // The last case appends its NUL separately, because a QByteArray built from a C string stops
    // at the first zero byte.
    const Case cases[] = {
        {Digest::Algorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Digest::Algorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Digest::Algorithm::sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {Digest::Algorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Digest::Algorithm::sha1, QByteArray("blob 0", 6) + '\0', "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
    };
    // An empty input never enters the feeding loop, so finish() runs on no data at all.
    for (const Case& c : cases) {
        Digest digest(c.algorithm);
        // Fed in uneven pieces: the result must not depend on how the input is split.
        for (qsizetype at = 0; at < c.input.size(); at += 333'333)
            digest.add(c.input.constData() + at, size_t(std::min<qsizetype>(333'333, c.input.size() - at)));
        EXPECT_EQ(Digest::hex(digest.finish()), QString::fromLatin1(c.hex)) << c.hex;
    }
}

} // namespace
