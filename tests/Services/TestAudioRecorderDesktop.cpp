// The recorder and the device list against the desktop session's PulseAudio, whose source
// "vmic" ("VirtualMic") records whatever is played into the sink "vsink".
#include "App/LiveDesktop.h"
#include "Base/LocalFailure.h"
#include "Services/AudioInputs.h"
#include "Services/AudioRecorder.h"
#include "Services/RecordingSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Runs a program for up to 30 s. On a crash, timeout or non-zero exit it adds a non-fatal failure
// and returns an empty string. Otherwise it returns the trimmed stdout, such as the module index
// pactl prints.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a little-endian 32-bit value, starting from the highest byte. The bytes 00 7D 00 00 give
// 0x7D00 = 32000.
uint32_t u32(const QByteArray& bytes, int offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[offset + i]);
    return value;
}

// Treats the bytes as 16-bit little-endian samples scaled by 1/32768. A trailing odd byte is
// ignored, and an empty buffer gives 0.
double rms(const QByteArray& pcm)
{
    const auto* data = reinterpret_cast<const unsigned char*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double value = int16_t(uint16_t(data[2 * i] | (data[2 * i + 1] << 8))) / 32768.0;
        sum += value * value;
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Waits (bounded) until `done` holds, letting the audio server's thread work meanwhile.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Polls every millisecond. It returns false only when done is still false after the deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// A second virtual microphone the test may suspend or pull out.
class SpareMicrophone {
public:
    SpareMicrophone()
    {
        // A 16 kHz mono null sink, plus a source remapped from its monitor, acts as a second
        // microphone. The returned module indices are kept for unloading.
        m_sink = run("pactl", {"load-module", "module-null-sink", "sink_name=dictaro_spare", "rate=16000", "channels=1", "sink_properties=device.description=SpareSink"});
        m_source = run("pactl", {"load-module", "module-remap-source", "master=dictaro_spare.monitor", "source_name=dictaro_spare_mic", "source_properties=device.description=SpareMic"});
    }
    ~SpareMicrophone() { unplug(); }
    static QString id() { return QStringLiteral("dictaro_spare_mic"); }
    void suspend() { run("pactl", {"suspend-source", id(), "1"}); }
    void unplug()
    {
        // The source is unloaded before the sink because it is built on the sink's monitor. The
        // indices are cleared so the destructor's later call does nothing.
        if (!m_source.isEmpty())
            run("pactl", {"unload-module", m_source});
        if (!m_sink.isEmpty())
            run("pactl", {"unload-module", m_sink});
        m_source.clear();
        m_sink.clear();
    }

private:
    QString m_sink;
    QString m_source;
};

} // namespace

class AudioRecorderDesktop : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The speech fixture is made once per suite: espeak-ng speaks the sentence, and sox
        // converts it to 16 kHz mono 16-bit. These are the formats the recorder writes.
        fixtures = new QTemporaryDir;
        const QString raw = fixtures->filePath("raw.wav");
        speechPath = new QString(fixtures->filePath("speech.wav"));
        run("espeak-ng", {"-v", "ru", "-w", raw, "Привет, это проверка диктовки."});
        run("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", *speechPath});
    }
    static void TearDownTestSuite()
    {
        delete speechPath;
        delete fixtures;
    }
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        // These tests need a running PulseAudio session with the vmic source and vsink sink.
        ASSERT_TRUE(qEnvironmentVariableIsSet("PULSE_SERVER")) << "run inside scripts/desktop-session.sh";
        hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    }
    void TearDown() override { hadTmp ? qputenv("TMPDIR", savedTmp) : qunsetenv("TMPDIR"); }

    static QStringList recordings()
    {
        return QDir(AudioRecorder::directory()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    static QString onlyRecording()
    {
        const QStringList files = recordings();
        // Returns an empty path unless exactly one file exists, so recordedSize() treats zero
        // files and two files alike.
        return files.size() == 1 ? QDir(AudioRecorder::directory()).filePath(files.first()) : QString();
    }
    static qint64 recordedSize() { return QFileInfo(onlyRecording()).size(); }

    static QTemporaryDir* fixtures;
    static QString* speechPath;
    QTemporaryDir temporary;
    QByteArray savedTmp;
    bool hadTmp = false;
};

QTemporaryDir* AudioRecorderDesktop::fixtures = nullptr;
QString* AudioRecorderDesktop::speechPath = nullptr;

TEST_F(AudioRecorderDesktop, ListsTheVirtualMicrophoneAndNoMonitor)
{
    SpareMicrophone spare;
    const QList<AudioInput> inputs = AudioInputs::list();
    EXPECT_TRUE(inputs.contains(AudioInput{"vmic", "VirtualMic"}));
    EXPECT_TRUE(inputs.contains(AudioInput{SpareMicrophone::id(), "SpareMic"}));
    for (const AudioInput& input : inputs)
        EXPECT_FALSE(input.id.endsWith(".monitor")) << input.id.toStdString() << " is a monitor of an output";
    EXPECT_TRUE(std::is_sorted(inputs.begin(), inputs.end(), [](const AudioInput& a, const AudioInput& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    }));
    EXPECT_EQ(AudioInputs::defaultName(), QStringLiteral("VirtualMic"));
    EXPECT_TRUE(AudioInputs::serverAvailable());
}

class AudioRecorderSpeech : public AudioRecorderDesktop, public testing::WithParamInterface<const char*> {};

TEST_P(AudioRecorderSpeech, RecordsWhatIsSpokenWithAHeaderThatStatesItsSize)
{
    // Drops sox's 44-byte header so only the raw samples are kept. More than 32000 bytes means
    // more than one second of audio.
    const QByteArray speech = readAll(*speechPath).mid(44);
    ASSERT_GT(speech.size(), 32000) << "espeak-ng and sox made no speech";
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    recorder.start(QString::fromUtf8(GetParam()));
    double loudest = 0;
    QProcess player;
    player.start("paplay", {"-d", "vsink", *speechPath});
    // Samples the meter every 20 ms while paplay plays, keeping the loudest reading.
    while (!player.waitForFinished(20)) {
        loudest = std::max(loudest, recorder.level());
        ASSERT_NE(player.state(), QProcess::NotRunning);
    }
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    // Gives the last buffers time to arrive before stop.
    QThread::msleep(300);
    EXPECT_FALSE(recorder.failure());
    const std::optional<QString> path = recorder.stop();
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).dir().absolutePath(), QDir(AudioRecorder::directory()).absolutePath());
    // The file name is an uppercase UUID with a .wav extension.
    EXPECT_TRUE(QFileInfo(*path).fileName().contains(QRegularExpression("^[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}\\.wav$")));

    const QByteArray file = readAll(*path);
    ASSERT_GE(file.size(), 44);
    const auto data = uint32_t(file.size() - 44);
    EXPECT_EQ(file.left(44), RecordingSink::wavHeader(data));
    // The RIFF size at offset 4 is the file size minus 8. The data size at offset 40 is everything
    // after the 44-byte header.
    EXPECT_EQ(u32(file, 4), uint32_t(file.size() - 8));
    EXPECT_EQ(u32(file, 40), data);
    EXPECT_EQ(data % 2, 0u);
    // The whole utterance played between start and stop, so all of it is in the file,
    // sample for sample: the virtual microphone neither resamples nor changes the volume.
    EXPECT_GE(data, uint32_t(speech.size()));
    const QByteArray samples = file.mid(44);
    const qsizetype at = samples.indexOf(speech);
    EXPECT_GE(at, 0) << "the spoken samples are not in the recording";
    // An even offset means the speech lines up on sample boundaries and is not shifted by one
    // byte.
    EXPECT_EQ(at % 2, 0);
    EXPECT_GT(rms(samples), 0.01);
    EXPECT_GT(loudest, 0.1);
    EXPECT_EQ(recorder.level(), 0);
    QFile::remove(*path);
}

INSTANTIATE_TEST_SUITE_P(Devices, AudioRecorderSpeech, testing::Values("vmic", ""),
    [](const testing::TestParamInfo<const char*>& info) {
        // An empty device string means the default input.
        return std::string(*info.param ? "chosen" : "default");
    });

TEST_F(AudioRecorderDesktop, AChosenMicrophoneThatWasPulledOutFailsTheStartAndLeavesNoFile)
{
    SpareMicrophone spare;
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    // Starting once while the spare is plugged in shows that the later refusal is due to
    // unplugging.
    recorder.start(SpareMicrophone::id());
    recorder.cancel();
    ASSERT_TRUE(recordings().isEmpty());
    spare.unplug();
    try {
        recorder.start(SpareMicrophone::id());
        ADD_FAILURE() << "start must fail";
    } catch (const LocalFailure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("Выбранный микрофон отключён. Подключите его или выберите другой в настройках."));
    }
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_EQ(recorder.stop(), std::nullopt);
}

TEST_F(AudioRecorderDesktop, StoppingBeforeAnyBufferGivesAHeaderOnlyFile)
{
    SpareMicrophone spare;
    // A suspended source delivers nothing at all.
    spare.suspend();
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    recorder.start(SpareMicrophone::id());
    QThread::msleep(300);
    EXPECT_EQ(recorder.level(), 0);
    const std::optional<QString> path = recorder.stop();
    ASSERT_TRUE(path);
    EXPECT_EQ(readAll(*path), RecordingSink::wavHeader(0));
    QFile::remove(*path);
}

TEST_F(AudioRecorderDesktop, CancelDeletesTheRecording)
{
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    recorder.start("vmic");
    // Waits until the first audio has been written past the header.
    ASSERT_TRUE(eventually([] { return recordedSize() > 44; }));
    recorder.cancel();
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_EQ(recorder.stop(), std::nullopt);
}

TEST_F(AudioRecorderDesktop, StartingAgainDiscardsTheRunningRecording)
{
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    recorder.start("vmic");
    ASSERT_TRUE(eventually([] { return recordedSize() > 44; }));
    const QString first = onlyRecording();
    recorder.start("");
    EXPECT_FALSE(QFileInfo::exists(first));
    // Only the new recording remains.
    EXPECT_EQ(recordings().size(), 1);
    const std::optional<QString> path = recorder.stop();
    ASSERT_TRUE(path);
    EXPECT_NE(*path, first);
    QFile::remove(*path);
}

// The file size limit makes every later write fail with "File too large", as a full disk
// would, while the stream keeps delivering.
TEST_F(AudioRecorderDesktop, AWriteErrorIsKeptAndStopDeletesTheFileAndReportsIt)
{
    const QByteArray speech = readAll(*speechPath);
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    recorder.start("vmic");
    ASSERT_TRUE(eventually([] { return recordedSize() > 44; }));

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored, so writes past the limit fail with EFBIG instead of ending the test
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The limit is the file's current size, so the next buffer's write fails.
    limited.rlim_cur = rlim_t(recordedSize());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool failed = eventually([&] { return bool(recorder.failure()); });
    const qint64 sizeAtFailure = recordedSize();
    // Speech now would move the level if buffers were still measured.
    const double levelAtFailure = recorder.level();
    QProcess player;
    player.start("paplay", {"-d", "vsink", *speechPath});
    player.waitForFinished(30000);
    const qint64 sizeAfterSpeech = recordedSize();
    const double levelAfterSpeech = recorder.level();
    // The limit and the handler are restored before any ASSERT, so a failing check cannot leave
    // them in place for later tests.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(failed);
    const QString error = describe(recorder.failure());
    EXPECT_EQ(error, qt_error_string(EFBIG));
    // Neither the size nor the level moved while the speech played, so the recorder stopped both
    // writing and measuring after the error.
    EXPECT_EQ(sizeAfterSpeech, sizeAtFailure);
    EXPECT_EQ(levelAfterSpeech, levelAtFailure);
    const QString path = onlyRecording();
    try {
        recorder.stop();
        ADD_FAILURE() << "stop() must report the write error";
    } catch (const std::exception& failure) {
        EXPECT_EQ(QString::fromUtf8(failure.what()), error);
    }
    // stop() deletes the failed file and clears the stored error. A second stop then has nothing
    // to return.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_FALSE(recorder.failure());
    EXPECT_EQ(recorder.stop(), std::nullopt);
}

// Not a pass/fail figure: how long a dictation waits for its first audio on this server.
TEST_F(AudioRecorderDesktop, PrintsTheTimeFromStartToTheFirstAudio)
{
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    std::vector<double> milliseconds;
    for (int i = 0; i < 10; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        recorder.start("vmic");
        ASSERT_TRUE(eventually([] { return recordedSize() > 44; }));
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        recorder.cancel();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // With ten sorted values, index 5 is the upper of the two middle values.
    std::cout << "start to first audio: min " << milliseconds.front() << " ms, median " << milliseconds[5]
              << " ms, max " << milliseconds.back() << " ms" << std::endl;
    // Also stored as a test property, so the figure appears in gtest's XML report.
    RecordProperty("start_to_first_audio_median_ms", std::to_string(milliseconds[5]));
}
