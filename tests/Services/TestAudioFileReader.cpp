/*
 * Tests AudioFileReader, which parses a WAV file's chunks and decodes any supported integer or
 * float layout into mono float samples at 16 kHz. It reports bad input as a LocalFailure with a
 * message for the user and a stop request as Cancelled. Each test builds its files with the
 * WavFixture helpers and writes them into the fixture's own temporary folder. Besides exact
 * decoding, the tests cover header-only metadata, truncated and malformed headers, resampling
 * accuracy, and peak memory measured against the kernel's own count.
 */
#include "helpers/WavFixture.h"

#include "Base/LocalFailure.h"
#include "Services/AudioFileReader.h"
#include "Services/RecordingSink.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

class TestAudioFileReader : public ::testing::Test {
protected:
    // Numbers every file, so several files written in one test never overwrite each other.
    QString write(const QByteArray& bytes)
    {
        const QString path = folder.filePath(QStringLiteral("file%1.wav").arg(++count));
        writeFile(path, bytes);
        return path;
    }

    std::vector<float> read(const QByteArray& bytes) { return AudioFileReader(write(bytes)).read(); }

    // Returns the message, or "(read)" when nothing was thrown, so a case that unexpectedly
    // succeeds shows as a plain mismatch in the loop. Exceptions other than LocalFailure still
    // propagate.
    QString failure(const QByteArray& bytes)
    {
        try {
            read(bytes);
        } catch (const LocalFailure& failure) {
            return failure.message();
        }
        return QStringLiteral("(read)");
    }

    QTemporaryDir folder;
    int count = 0;
};

// Sample i is amplitude * sin(2*pi*frequency*i/rate); for example, 1000 Hz at 16000 Hz repeats
// every 16 samples.
std::vector<float> sine(double frequency, int rate, int count, double amplitude)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = float(amplitude * std::sin(2 * M_PI * frequency * i / rate));
    return samples;
}

// The process's peak resident memory, from the kernel's own count.
std::int64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // VmHWM is given in kB, hence the factor 1024; -1 means the line was not found.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// Lets the peak start again from what the process holds now.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

TEST_F(TestAudioFileReader, ReadsTheRecordersOwnFilesExactly)
{
    const std::vector<std::int16_t> values = {0, 1, -1, 16384, -16384, 32767, -32768};
    // wavHeader takes the data size in bytes, two per 16-bit sample. The expectation divides by
    // 32768, so -32768 reads as exactly -1 and 32767 as just under 1.
    const auto samples = read(RecordingSink::wavHeader(std::uint32_t(values.size() * 2)) + pcm16(values));
    ASSERT_EQ(samples.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(samples[i], float(values[i]) / 32768.0f) << i;
}

// 8-bit data is unsigned, float layouts keep samples beyond ±1, and channels in a frame are
// summed. For example, stereo 8192 and 16384 give 0.25 + 0.5 = 0.75, and five channels of 0.1 plus
// one of -0.5 give 0.
TEST_F(TestAudioFileReader, UnderstandsEveryIntegerAndFloatLayout)
{
    struct Case {
        const char* name;
        WavFormat format;
        QByteArray data;
        std::vector<float> expected;
    };
    double wide[2] = {0.25, -1.5};
    const std::vector<Case> cases = {
        {"8-bit unsigned", {1, 1, 16000, 8}, QByteArray("\x00\x80\xff\x40", 4), {-1.0f, 0.0f, 127.0f / 128.0f, -0.5f}},
        {"24-bit", {1, 1, 16000, 24}, QByteArray("\x00\x00\x40\xff\xff\xff\x00\x00\x80", 9), {0.5f, -1.0f / 8388608.0f, -1.0f}},
        {"32-bit integer", {1, 1, 16000, 32}, le32(0x40000000u) + le32(0x80000000u), {0.5f, -1.0f}},
        {"32-bit float, loud samples kept", {3, 1, 16000, 32}, float32({0.125f, -1.75f}), {0.125f, -1.75f}},
        {"64-bit float", {3, 1, 16000, 64}, QByteArray(reinterpret_cast<const char*>(wide), 16), {0.25f, -1.5f}},
        {"extensible 16-bit", {0xFFFE, 1, 16000, 16, 1}, pcm16(std::vector<std::int16_t>{8192}), {0.25f}},
        {"extensible float", {0xFFFE, 1, 16000, 32, 3}, float32({0.75f}), {0.75f}},
        {"stereo summed", {1, 2, 16000, 16}, pcm16(std::vector<std::int16_t>{8192, 16384, -8192, 0}), {0.75f, -0.25f}},
        {"six channels summed", {3, 6, 16000, 32}, float32({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, -0.5f}), {0.0f}},
    };
    for (const Case& c : cases) {
        const auto samples = read(wav(c.format, c.data));
        ASSERT_EQ(samples.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_NEAR(samples[i], c.expected[i], 1e-7) << c.name << " sample " << i;
    }
}

TEST_F(TestAudioFileReader, SkipsUnknownChunksAnywhere)
{
    const QByteArray data = pcm16(std::vector<std::int16_t>{100, 200, 300});
    // Chunks other than the format and data chunks, including odd sizes of 5 and 3, are skipped
    // wherever they sit.
    const QByteArray bytes = riff(chunk("JUNK", QByteArray(5, 'j')) + formatChunk({}) + chunk("LIST", QByteArray(3, 'l'))
        + chunk("data", data) + chunk("smpl", QByteArray(8, 's')));
    const auto samples = read(bytes);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2], 300.0f / 32768.0f);
    // The format may also follow the data.
    EXPECT_EQ(read(riff(chunk("data", data) + formatChunk({}))).size(), 3u);
}

TEST_F(TestAudioFileReader, HeaderGivesTheDurationBeforeAnyDecoding)
{
    // Three seconds of 16-bit stereo at 44100 Hz is 44100*4*3 bytes. The header alone gives length
    // in frames (132300), not in samples, and gives duration as length divided by rate.
    const AudioFileReader reader(write(wav({1, 2, 44100, 16}, QByteArray(44100 * 4 * 3, '\0'))));
    EXPECT_EQ(reader.length(), 3 * 44100);
    EXPECT_EQ(reader.fileSampleRate(), 44100);
    EXPECT_EQ(reader.channelCount(), 2);
    EXPECT_DOUBLE_EQ(reader.duration(), 3.0);
}

TEST_F(TestAudioFileReader, TruncatedDataIsReadAsFarAsItGoes)
{
    QByteArray bytes = wav({}, pcm16(std::vector<std::int16_t>{1, 2, 3, 4}));
    // Four 16-bit mono frames are 8 bytes; the 5 bytes left hold two whole frames, and the partial
    // one is dropped.
    bytes.chop(3); // half a frame and one more frame gone
    AudioFileReader reader(write(bytes));
    EXPECT_EQ(reader.length(), 2);
    EXPECT_EQ(reader.read().size(), 2u);
}

TEST_F(TestAudioFileReader, OtherRatesAreResampledTo16kHz)
{
    struct Case {
        int rate;
        int frames;
        std::size_t expected;
    };
    // Output length is frames * 16000 / rate, rounded up: 1000 frames at 44100 Hz is 362.8, giving
    // 363, and 7 frames at 22050 Hz is 5.08, giving 6. The 8000 Hz case checks upsampling, and
    // 44101 Hz checks a ratio that is not a round number.
    for (const Case& c : std::vector<Case>{{44100, 44100, 16000}, {44100, 66150, 24000}, {44100, 1000, 363},
             {48000, 4800, 1600}, {8000, 800, 1600}, {22050, 7, 6}, {44101, 44101, 16000}})
        EXPECT_EQ(read(wav({3, 1, std::uint32_t(c.rate), 32}, float32(std::vector<float>(std::size_t(c.frames), 0.1f)))).size(),
            c.expected)
            << c.rate << " Hz, " << c.frames << " frames";
}

TEST_F(TestAudioFileReader, ResamplingKeepsTheSpeechBandAndDropsWhatWouldFoldBack)
{
    struct Case {
        int rate;
        double frequency;
        bool kept;
    };
    // Tones below 8 kHz, half of 16 kHz, must survive within 0.005 of the ideal sine. Tones above
    // it must be filtered down to an RMS under 0.0005, since otherwise they would fold back into
    // the band.
    for (const Case& c : std::vector<Case>{{44100, 1000, true}, {44100, 6000, true}, {48000, 3000, true}, {8000, 1000, true},
             {44100, 12000, false}, {48000, 9000, false}, {44101, 15000, false}}) {
        const auto samples = read(wav({3, 1, std::uint32_t(c.rate), 32}, float32(sine(c.frequency, c.rate, c.rate, 0.5))));
        ASSERT_EQ(samples.size(), 16000u);
        // Away from the edges, where the filter sees only part of the signal.
        double error = 0, power = 0;
        // The RMS below divides by 12000, the count of samples in this window.
        for (int i = 2000; i < 14000; ++i) {
            const double ideal = c.kept ? 0.5 * std::sin(2 * M_PI * c.frequency * i / 16000) : 0.0;
            error = std::max(error, std::abs(samples[std::size_t(i)] - ideal));
            power += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
        }
        if (c.kept)
            EXPECT_LT(error, 0.005) << c.frequency << " Hz from " << c.rate << " Hz";
        else
            EXPECT_LT(std::sqrt(power / 12000), 0.0005) << c.frequency << " Hz from " << c.rate << " Hz";
    }
}

// Each expected message is compared exactly. The cases cover a missing or foreign RIFF header, a
// format chunk that is absent, too short or inconsistent, a format chunk with a size beyond the
// file, and well-formed formats, sample widths or rates that the reader rejects.
TEST_F(TestAudioFileReader, RefusesWhatItCannotReadWithAClearMessage)
{
    const QString notWave = QStringLiteral("Файл записи не в формате WAV.");
    const QString broken = QStringLiteral("Заголовок WAV-файла повреждён.");
    const QString unsupported = QStringLiteral("Формат WAV не поддерживается: нужен PCM 8, 16, 24 или 32 бит либо float 32 или 64 бит.");
    const QByteArray data = pcm16(std::vector<std::int16_t>{1, 2});
    // formatChunk starts with an 8-byte chunk header, so index 8 + n is byte n of the format body.
    // mid(8, 14) keeps only 14 body bytes, fewer than the 16 a PCM format needs.
    QByteArray shortFormat = formatChunk({});
    shortFormat = chunk("fmt ", shortFormat.mid(8, 14));
    QByteArray noChannels = formatChunk({1, 0, 16000, 16});
    QByteArray wrongAlign = formatChunk({});
    // Body offset 12 is the block-align field, which then disagrees with channels times bytes per
    // sample.
    wrongAlign[8 + 12] = 4;
    QByteArray otherGuid = formatChunk({0xFFFE, 1, 16000, 16, 1});
    // Body offset 30 falls inside the extensible format's SubFormat GUID, which then matches
    // neither PCM nor float.
    otherGuid[8 + 30] = 0x11;
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {QByteArray(), notWave},
        {QByteArray("ID3\x03 mp3 data"), notWave},
        {QByteArray("RIFF\x10\x00\x00\x00"
                    "AVI LIST",
             16),
            notWave},
        {riff(chunk("data", data)), broken},
        {riff(formatChunk({})), broken},
        {riff(shortFormat + chunk("data", data)), broken},
        {riff(noChannels + chunk("data", data)), broken},
        {riff(wrongAlign + chunk("data", data)), broken},
        {riff(QByteArray("fmt ") + le32(0x7FFFFFF0u) + formatChunk({}).mid(8)), broken},
        {wav({2, 1, 16000, 4}, data), unsupported},
        {wav({1, 1, 16000, 12}, data), unsupported},
        {wav({3, 1, 16000, 16}, data), unsupported},
        {wav({6, 1, 8000, 8}, data), unsupported},
        {riff(otherGuid + chunk("data", data)), unsupported},
        {wav({1, 1, 1000000, 16}, data), unsupported},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(failure(cases[i].first), cases[i].second) << "case " << i;

    try {
        // The constructor itself opens the file, so a missing file fails before any read.
        AudioFileReader(folder.filePath(QStringLiteral("absent.wav")));
        ADD_FAILURE() << "opened a missing file";
    } catch (const LocalFailure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Не удалось открыть аудиофайл."));
    }
}

TEST_F(TestAudioFileReader, WhatOneReadCostsDoesNotFollowTheFramesAHeaderClaims)
{
    // 8191 channels of 64-bit floats: 65,528 bytes a frame, a gigabyte of data on the disk's
    // word only, since the file is sparse.
    const std::int64_t dataBytes = std::int64_t(1) << 30;
    // 1 << 30 data bytes at 65528 bytes a frame give 16386 whole frames. Expanding every channel
    // to float at once would need about 537 MB, far above the 64 MB limit checked below.
    const QString path = write(riff(formatChunk({3, 8191, 16000, 64}) + QByteArray("data") + le32(std::uint32_t(dataBytes))));
    QFile file(path);
    // Resizing leaves a hole instead of writing a gigabyte, and the hole reads back as zeros,
    // which the count of 0.0f samples checks.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(file.size() + dataBytes));
    file.close();

    AudioFileReader reader(path);
    ASSERT_EQ(reader.length(), dataBytes / 65528);
    // Resetting right before the read makes the growth measure the read alone, not the file setup
    // above.
    resetPeakResident();
    const std::int64_t before = peakResidentBytes();
    const std::vector<float> samples = reader.read();
    const std::int64_t grown = peakResidentBytes() - before;
    EXPECT_EQ(samples.size(), std::size_t(dataBytes / 65528));
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.0f), std::ptrdiff_t(samples.size()));
    EXPECT_LT(grown, 64 << 20) << "the read took " << grown / (1 << 20) << " MB at its peak";
}

TEST_F(TestAudioFileReader, CancelledReadStops)
{
    AudioFileReader reader(write(wav({}, QByteArray(32000, '\0'))));
    std::stop_source stop;
    // The stop is requested before read begins, so read must check the token and throw Cancelled
    // instead of returning samples.
    stop.request_stop();
    EXPECT_THROW(reader.read(stop.get_token()), Cancelled);
}
