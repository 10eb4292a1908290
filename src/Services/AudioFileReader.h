#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <stop_token>
#include <vector>

// Reads a WAV recording into what the recognisers take: 16 kHz mono single-precision samples
// at full scale ±1, all channels summed into one. Integer PCM of 8, 16, 24 or 32 bits and
// IEEE float of 32 or 64 bits are understood, also inside the extensible format; chunks other
// than "fmt " and "data" are skipped. Anything else fails with a LocalFailure.
//
// Opening reads the header only, so a caller can refuse an over-long file before decoding it.
class AudioFileReader {
public:
    static constexpr int sampleRate = 16000;

    explicit AudioFileReader(const QString& path);

    // From the header: frames in the data chunk and their rate.
    std::int64_t length() const { return m_frames; }
    int fileSampleRate() const { return m_rate; }
    int channelCount() const { return m_channels; }
    double duration() const { return double(m_frames) / double(m_rate); }

    // The whole file from its first frame, converted and resampled to 16 kHz. Throws Cancelled
    // between blocks once `stop` is requested.
    std::vector<float> read(std::stop_token stop = {});

private:
    enum class Encoding { unsignedInteger,
        signedInteger,
        floatingPoint };

    void readHeader();
    void readFormat(const QByteArray& chunk);
    std::vector<float> readMono(std::stop_token stop);

    QFile m_file;
    Encoding m_encoding = Encoding::signedInteger;
    int m_channels = 0;
    int m_rate = 0;
    int m_bytesPerSample = 0;
    bool m_haveFormat = false;
    std::int64_t m_dataOffset = -1;
    std::int64_t m_frames = 0;
};
