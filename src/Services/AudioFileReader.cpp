/*
 * Reads a WAV file into one float value per frame. The constructor opens the file and walks its
 * RIFF chunks, taking the sample layout from the fmt chunk and the start and length of the samples
 * from the data chunk. read then turns each frame into the sum of its channel values. It reads at
 * most bytesPerBlock at a time and checks the stop token before each block. It resamples to
 * sampleRate when the file's rate differs. Each failure throws LocalFailure with a message for the
 * user.
 */
#include "Services/AudioFileReader.h"

#include "Base/LocalFailure.h"
#include "Services/AudioResampler.h"

#include <algorithm>
#include <cstring>

namespace {

// These are the format tags of the fmt chunk. The extensible tag defers to a sub-format tag inside
// the chunk.
constexpr std::uint16_t formatPCM = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;
// A format chunk is a few dozen bytes; a larger one is a damaged size field.
constexpr std::uint32_t largestFormatChunk = 4096;
// What one read of the samples may cost, whatever frame size a header claims: its largest
// frame (65,535 channels of 64 bits) still fits whole.
constexpr std::int64_t bytesPerBlock = 4 * 1024 * 1024;

std::uint16_t u16(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    // The value is little-endian, as RIFF fields are. Each caller keeps at plus the width inside
    // bytes: the header has 8 bytes, and the fmt chunk has at least 16.
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t u32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

[[noreturn]] void notWave()
{
    throw LocalFailure(QStringLiteral("Файл записи не в формате WAV."));
}

[[noreturn]] void brokenHeader()
{
    throw LocalFailure(QStringLiteral("Заголовок WAV-файла повреждён."));
}

[[noreturn]] void unsupported()
{
    throw LocalFailure(QStringLiteral("Формат WAV не поддерживается: нужен PCM 8, 16, 24 или 32 бит либо float 32 или 64 бит."));
}

} // namespace

AudioFileReader::AudioFileReader(const QString& path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw LocalFailure(QStringLiteral("Не удалось открыть аудиофайл."));
    readHeader();
}

void AudioFileReader::readHeader()
{
    const QByteArray riff = m_file.read(12);
    // The first twelve bytes must be "RIFF", a size, then "WAVE".
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        notWave();
    // The RIFF size is often wrong in files written by streaming tools, so the chunks are
    // walked against the real file size instead.
    const std::int64_t fileSize = m_file.size();
    std::int64_t position = 12;
    std::int64_t dataBytes = 0;
    // The walk stops once a format and a data chunk have both been seen, so later chunks are never
    // read. A non-negative m_dataOffset marks the data chunk as found.
    while (position + 8 <= fileSize && !(m_haveFormat && m_dataOffset >= 0)) {
        if (!m_file.seek(position))
            brokenHeader();
        const QByteArray header = m_file.read(8);
        if (header.size() < 8)
            brokenHeader();
        const QByteArray id = header.left(4);
        const std::uint32_t size = u32(header, 4);
        const std::int64_t body = position + 8;
        if (id == "fmt ") {
            // The chunk must hold at least the 16 bytes readFormat reads and must lie wholly
            // inside the file.
            if (size < 16 || size > largestFormatChunk || body + size > fileSize)
                brokenHeader();
            readFormat(m_file.read(size));
        } else if (id == "data") {
            m_dataOffset = body;
            // A recording cut short keeps the size it announced; only what is there is read.
            dataBytes = std::min<std::int64_t>(size, fileSize - body);
        }
        // Chunks are padded to an even length, so a 5-byte chunk at 12 puts the next one at 12 + 8
        // + 5 + 1 = 26.
        position = body + std::int64_t(size) + (size & 1);
    }
    if (!m_haveFormat || m_dataOffset < 0)
        brokenHeader();
    // Only whole frames count: 1001 bytes of 16-bit stereo give 250 frames, and the trailing byte
    // is dropped.
    m_frames = dataBytes / (std::int64_t(m_channels) * m_bytesPerSample);
}

void AudioFileReader::readFormat(const QByteArray& chunk)
{
    std::uint16_t tag = u16(chunk, 0);
    const int channels = u16(chunk, 2);
    const std::uint32_t rate = u32(chunk, 4);
    const int blockAlign = u16(chunk, 12);
    const int bits = u16(chunk, 14);
    // An extensible chunk must reach 40 bytes to hold the sub-format tag at 24 and the 14 compared
    // bytes at 26.
    if (tag == formatExtensible) {
        if (chunk.size() < 40)
            brokenHeader();
        // The sub-format GUID of the two base formats ends in the same fixed fourteen bytes.
        static const char tail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
        if (std::memcmp(chunk.constData() + 26, tail, 14) != 0)
            unsupported();
        tag = u16(chunk, 24);
    }
    // Zero channels would also make the frame count divide by zero.
    if (channels == 0 || rate == 0)
        brokenHeader();
    // Eight-bit PCM is unsigned and wider PCM is signed. Any other width or tag throws.
    if (tag == formatPCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        m_encoding = bits == 8 ? Encoding::unsignedInteger : Encoding::signedInteger;
    else if (tag == formatFloat && (bits == 32 || bits == 64))
        m_encoding = Encoding::floatingPoint;
    else
        unsupported();
    if (rate > std::uint32_t(AudioResampler::maximumRate))
        unsupported();
    m_bytesPerSample = bits / 8;
    // The block alignment must equal one frame exactly, for example 6 for stereo 24-bit, because
    // frames are read back to back.
    if (blockAlign != channels * m_bytesPerSample)
        brokenHeader();
    m_channels = channels;
    m_rate = int(rate);
    m_haveFormat = true;
}

std::vector<float> AudioFileReader::read(std::stop_token stop)
{
    std::vector<float> mono = readMono(stop);
    // Resampling is skipped when the file already has the rate sampleRate.
    if (m_rate == sampleRate)
        return mono;
    // The stop token is checked once more before resampling, which runs as a single call.
    checkCancellation(stop);
    return AudioResampler(m_rate, sampleRate).resample(mono);
}

std::vector<float> AudioFileReader::readMono(std::stop_token stop)
{
    if (!m_file.seek(m_dataOffset))
        throw LocalFailure(QStringLiteral("Не удалось прочитать аудиофайл."));
    const std::int64_t frameBytes = std::int64_t(m_channels) * m_bytesPerSample;
    // Each read takes at least one frame, and 16-bit stereo gives 1,048,576 frames per 4 MiB
    // block.
    const std::int64_t framesPerBlock = std::max<std::int64_t>(1, bytesPerBlock / frameBytes);
    std::vector<float> mono(std::size_t(m_frames), 0.0f);
    // The buffer fits one block, or the whole data if that is shorter. With no frames it is empty
    // and the loop never runs.
    std::vector<char> block(std::size_t(std::min(framesPerBlock, m_frames) * frameBytes));
    for (std::int64_t done = 0; done < m_frames;) {
        checkCancellation(stop);
        const std::int64_t frames = std::min(framesPerBlock, m_frames - done);
        // A short read means the file ended or failed after its header was read.
        if (m_file.read(block.data(), frames * frameBytes) != frames * frameBytes)
            throw LocalFailure(QStringLiteral("Не удалось прочитать аудиофайл."));
        const auto* p = reinterpret_cast<const unsigned char*>(block.data());
        float* out = mono.data() + done;
        for (std::int64_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < m_channels; ++c, p += m_bytesPerSample) {
                float value = 0.0f;
                switch (m_encoding) {
                case Encoding::unsignedInteger:
                    // Unsigned bytes are centred on 128, so 0 gives -1 and 255 gives 127/128.
                    value = float(int(p[0]) - 128) / 128.0f;
                    break;
                case Encoding::signedInteger:
                    if (m_bytesPerSample == 2) {
                        value = float(std::int16_t(p[0] | (p[1] << 8))) / 32768.0f;
                    } else if (m_bytesPerSample == 3) {
                        // The three bytes go into the top of a 32-bit word so that the shift right
                        // by 8 carries the sign: FF FF FF gives -1.
                        const std::int32_t v = std::int32_t((std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 24)) >> 8;
                        value = float(v) / 8388608.0f;
                    } else {
                        const std::int32_t v = std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
                        // The division is done in double, which holds every 32-bit value exactly;
                        // -2147483648 gives -1.
                        value = float(double(v) / 2147483648.0);
                    }
                    break;
                case Encoding::floatingPoint:
                    if (m_bytesPerSample == 4) {
                        // memcpy reads the value from bytes that need not be aligned for float.
                        std::memcpy(&value, p, 4);
                    } else {
                        double wide;
                        std::memcpy(&wide, p, 8);
                        value = float(wide);
                    }
                    break;
                }
                sum += value;
            }
            // Each output value is the sum of the frame's channel values.
            out[f] = sum;
        }
        done += frames;
    }
    return mono;
}
