/*
 * Assembles WAV files from parts: little-endian integers, RIFF chunks, a format chunk derived from
 * WavFormat, and sample payloads. Each header field comes straight from the caller's values, even
 * when they do not agree with each other.
 */
#include "WavFixture.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <stdexcept>

QByteArray le16(std::uint16_t value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
    return bytes;
}

QByteArray le32(std::uint32_t value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    // Exactly four bytes of id are taken.
    QByteArray bytes(id, 4);
    bytes += le32(std::uint32_t(body.size()));
    bytes += body;
    // An odd body gets one pad byte, while the size field keeps the unpadded length. A 3-byte body
    // gives 4 + 4 + 3 + 1 = 12 bytes.
    if (body.size() % 2)
        bytes.append('\0');
    return bytes;
}

QByteArray formatChunk(const WavFormat& format)
{
    // Byte rate and block align follow from the other fields: 16000 Hz, one channel and 16 bits
    // give 32000 and 2. Bits that are not a multiple of 8 are rounded down by the division.
    QByteArray body = le16(format.tag) + le16(format.channels) + le32(format.rate)
        + le32(format.rate * format.channels * (format.bits / 8)) + le16(std::uint16_t(format.channels * (format.bits / 8)))
        + le16(format.bits);
    if (format.tag == 0xFFFE) {
        // The extension is 22 bytes: valid bits, a zero channel mask, then the subformat code
        // followed by the fixed 14 bytes completing the subformat identifier.
        body += le16(22) + le16(format.bits) + le32(0) + le16(format.subformat);
        body += QByteArray("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    return chunk("fmt ", body);
}

QByteArray riff(const QByteArray& chunks)
{
    // The size counts "WAVE" and the chunks but not "RIFF" or the size field itself.
    return QByteArray("RIFF") + le32(std::uint32_t(chunks.size() + 4)) + QByteArray("WAVE") + chunks;
}

QByteArray wav(const WavFormat& format, const QByteArray& data)
{
    return riff(formatChunk(format) + chunk("data", data));
}

QByteArray pcm16(const std::vector<std::int16_t>& samples)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(samples.size() * 2));
    for (const std::int16_t sample : samples)
        bytes += le16(std::uint16_t(sample));
    return bytes;
}

QByteArray pcm16(const std::vector<float>& samples)
{
    std::vector<std::int16_t> values(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        values[i] = std::int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, samples[i] * 32768.0))));
    return pcm16(values);
}

QByteArray float32(const std::vector<float>& samples)
{
    QByteArray bytes(qsizetype(samples.size() * 4), '\0');
    std::memcpy(bytes.data(), samples.data(), samples.size() * 4);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed open or short write throws.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the test file");
}
