#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// Builds WAV files byte by byte, so a test decides every header field itself.
struct WavFormat {
    std::uint16_t tag = 1; // 1 PCM, 3 float, 0xFFFE extensible
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::uint16_t subformat = 1; // for the extensible tag
};

QByteArray le16(std::uint16_t value);
QByteArray le32(std::uint32_t value);
// A chunk with its id, size and, for an odd size, the pad byte.
QByteArray chunk(const char* id, const QByteArray& body);
QByteArray formatChunk(const WavFormat& format);
// "RIFF" + size + "WAVE" around the given chunks.
QByteArray riff(const QByteArray& chunks);
QByteArray wav(const WavFormat& format, const QByteArray& data);

// Interleaved 16-bit little-endian PCM.
QByteArray pcm16(const std::vector<std::int16_t>& samples);
// Samples at full scale ±1 rounded to 16 bits.
QByteArray pcm16(const std::vector<float>& samples);
QByteArray float32(const std::vector<float>& samples);

void writeFile(const QString& path, const QByteArray& bytes);
