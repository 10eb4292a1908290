/*
 * Tests the recording path in three layers: the static helpers of RecordingSink (level meter, WAV
 * header, trimming), the sink writing a file, and AudioRecorder running start, stop and cancel.
 * The recorder tests point PULSE_SERVER at a socket that does not exist and TMPDIR at a throwaway
 * folder, so no real audio server or user folder is touched. Some tests plant links, pipes or
 * files where the recorder will write, and check that it refuses them. The last group hands the
 * recorder a ScriptedCapture, so the test pushes each buffer itself and can count the recorder's
 * calls.
 */
#include "App/LiveDesktop.h"
#include "Base/LocalFailure.h"
#include "Platform/AudioCapture.h"
#include "Services/AudioInputs.h"
#include "Services/AudioRecorder.h"
#include "Services/RecordingSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The message of a start that must fail.
QString startFailure(AudioRecorder& recorder, const QString& device)
{
    // Returns the LocalFailure's message. If start succeeds it records a non-fatal failure and
    // returns an empty string, so the caller's comparison fails too.
    try {
        recorder.start(device);
    } catch (const LocalFailure& failure) {
        return failure.message();
    }
    ADD_FAILURE() << "start must fail";
    return {};
}

// Packs each value as 16-bit little-endian PCM, low byte first, so one sample takes two bytes.
QByteArray samples(const std::vector<int16_t>& values)
{
    QByteArray bytes;
    for (int16_t value : values) {
        // Going through uint16_t makes the shift and mask act on the two's-complement bits: -1
        // becomes 0xFF, 0xFF.
        bytes.append(char(uint16_t(value) & 0xFF));
        bytes.append(char(uint16_t(value) >> 8));
    }
    return bytes;
}

// 1600 samples (100 ms) alternating between +amplitude and -amplitude: its RMS is the amplitude.
QByteArray square(int amplitude)
{
    // At 16000 samples a second, 1600 samples are 100 ms and 3200 bytes. Two such buffers make the
    // 6400 bytes the sink tests expect.
    std::vector<int16_t> values(1600);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(i % 2 ? -amplitude : amplitude);
    return samples(values);
}

// A 440 Hz sine at 16000 samples a second whose RMS equals dbfs. The peak is the RMS level times
// √2, scaled to the int16 range.
QByteArray sine(double dbfs)
{
    // For -12 dBFS: 10^(-0.6) = 0.2512, times 1.414 and 32768 gives a peak of about 11640.
    const double peak = std::pow(10, dbfs / 20) * std::sqrt(2.0) * 32768;
    std::vector<int16_t> values(1600);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(std::lround(peak * std::sin(2 * M_PI * 440 * double(i) / 16000)));
    return samples(values);
}

// Returns an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// ---- level ----

struct LevelCase {
    // The test's display name. PrintTo shows only this field, not the raw buffer.
    const char* name;
    QByteArray buffer;
    double expected;
    double tolerance;
    friend void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }
};

class RecordingLevel : public testing::TestWithParam<LevelCase> {};

// The meter is (RMS - floor) / (ceiling - floor), clamped to [0, 1]. The floor is 10^(-45/20) =
// 0.005623 and the ceiling is 10^(-12/20) = 0.2512, both as fractions of 32768.
TEST_P(RecordingLevel, MapsRmsLinearlyFromMinus45ToMinus12Dbfs)
{
    const LevelCase& c = GetParam();
    EXPECT_NEAR(RecordingSink::level(c.buffer.constData(), std::size_t(c.buffer.size())), c.expected, c.tolerance)
        << c.name;
}

// Worked values: amplitude 185 gives RMS 0.0056458, and (0.0056458 - 0.0056234) / 0.24557 =
// 0.0000913. Amplitude 1231 gives (0.03757 - 0.005623) / 0.24557 = 0.1301. Amplitude 16422 and a
// constant -32768 are both above the ceiling, so they clamp to 1. The sine cases check that the
// meter uses true RMS and not the peak.
INSTANTIATE_TEST_SUITE_P(Buffers, RecordingLevel,
    testing::Values(
        LevelCase{"silence", square(0), 0, 0},
        LevelCase{"full scale square", square(32767), 1, 0},
        LevelCase{"negative full scale", samples(std::vector<int16_t>(1600, -32768)), 1, 0},
        // 184/32768 is -45.01 dBFS: at or below -45 nothing shows.
        LevelCase{"just below -45 dBFS", square(184), 0, 0},
        LevelCase{"-60 dBFS", square(33), 0, 0},
        // 185/32768 is -44.97 dBFS: barely above the floor.
        LevelCase{"just above -45 dBFS", square(185), 0.0000913, 0.00001},
        // RMS 1231/32768 = 0.03757 (-28.5 dBFS): linear in RMS, so about 0.13, not 0.5.
        LevelCase{"-28.5 dBFS", square(1231), 0.1301, 0.0005},
        LevelCase{"-28.5 dBFS sine", sine(-28.5), 0.1301, 0.001},
        LevelCase{"-12 dBFS sine", sine(-12), 1, 0.001},
        LevelCase{"-6 dBFS", square(16422), 1, 0},
        LevelCase{"empty buffer", QByteArray(), 0, 0},
        LevelCase{"one byte", QByteArray(1, char(0x7F)), 0, 0},
        // Three bytes hold one whole sample; the stray byte is not a sample.
        LevelCase{"odd size", samples({32767}) + QByteArray(1, char(0x7F)), 1, 0}),
    [](const testing::TestParamInfo<LevelCase>& info) {
        // gtest parameter names may hold only letters, digits and underscores, so "-28.5 dBFS"
        // becomes "_28_5_dBFS". Two cases must not end up with the same name.
        std::string name = info.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ---- header ----

TEST(AudioRecorderHeader, DescribesSixteenKilohertzMonoPcm)
{
    const unsigned char empty[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
        2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    const unsigned char second[44] = {'R', 'I', 'F', 'F', 0x24, 0x7D, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
        2, 0, 16, 0, 'd', 'a', 't', 'a', 0x00, 0x7D, 0, 0};
    // Whole-array comparison: any change to the header's layout or byte order fails here.
    EXPECT_EQ(RecordingSink::wavHeader(0), QByteArray(reinterpret_cast<const char*>(empty), 44));
    EXPECT_EQ(RecordingSink::wavHeader(32000), QByteArray(reinterpret_cast<const char*>(second), 44));
}

// ---- sorting ----

struct SortCase {
    const char* name;
    QList<AudioInput> given;
    QStringList expectedIds;
    friend void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }
};

class AudioInputsSort : public testing::TestWithParam<SortCase> {};

// The expected order is natural and ignores case: "Mic 2" comes before "Mic 10", and "mic 10",
// "MIC 9", "Mic 1" sort as 1, 9, 10. Names that are equal, ignoring case, keep the order they were
// given in.
TEST_P(AudioInputsSort, SortsLikeTheFileManagerAndKeepsTheServersOrderForEqualNames)
{
    QList<AudioInput> inputs = GetParam().given;
    AudioInputs::sortByName(inputs);
    QStringList ids;
    for (const AudioInput& input : inputs)
        ids.append(input.id);
    EXPECT_EQ(ids, GetParam().expectedIds) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, AudioInputsSort,
    testing::Values(
        SortCase{"numbers by value", {{"a", "Mic 10"}, {"b", "Mic 2"}}, {"b", "a"}},
        SortCase{"numbers by value in any case", {{"a", "mic 10"}, {"b", "MIC 9"}, {"c", "Mic 1"}}, {"c", "b", "a"}},
        SortCase{"case ignored", {{"a", "zeta"}, {"b", "Alpha"}, {"c", "beta"}}, {"b", "c", "a"}},
        SortCase{"equal names stable", {{"x", "Mic"}, {"y", "Mic"}, {"a", "Mic"}}, {"x", "y", "a"}},
        SortCase{"equal but for case stable", {{"y", "usb mic"}, {"x", "USB Mic"}, {"z", "Analog"}}, {"z", "y", "x"}},
        SortCase{"empty", {}, {}}),
    [](const testing::TestParamInfo<SortCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// ---- sink ----

class RecordingSinkFile : public testing::Test {
protected:
    // Removed with all its contents when the fixture is destroyed, so each test starts in an empty
    // folder.
    QTemporaryDir folder;
    QString path() const { return folder.filePath("take.wav"); }
};

TEST_F(RecordingSinkFile, KeepsAProvisionalHeaderUntilFinishedThenStatesTheSize)
{
    RecordingSink sink(path());
    // The constructor writes the 44-byte header with zero sizes at once, before any audio arrives.
    EXPECT_EQ(readAll(path()), RecordingSink::wavHeader(0));
    const QByteArray loud = square(32767);
    const QByteArray quiet = square(1231);
    sink.consume(loud.constData(), std::size_t(loud.size()));
    // amplitude() is the level of the latest buffer, not a running peak. It drops to 0.1301 after
    // the quiet buffer.
    EXPECT_EQ(sink.amplitude(), 1);
    sink.consume(quiet.constData(), std::size_t(quiet.size()));
    EXPECT_NEAR(sink.amplitude(), 0.1301, 0.0005);
    // Written straight through: the file holds every buffer before the header is final.
    EXPECT_EQ(readAll(path()), RecordingSink::wavHeader(0) + loud + quiet);
    // Two buffers of 3200 bytes each.
    EXPECT_EQ(sink.bytes(), 6400u);
    sink.finish();
    EXPECT_EQ(readAll(path()), RecordingSink::wavHeader(6400) + loud + quiet);
    EXPECT_FALSE(sink.failure());
}

TEST_F(RecordingSinkFile, WritesEmptyAndOneByteBuffersAsTheyCome)
{
    RecordingSink sink(path());
    // An empty buffer adds nothing.
    sink.consume("", 0);
    EXPECT_EQ(sink.bytes(), 0u);
    sink.consume("\x7F", 1);
    EXPECT_EQ(sink.bytes(), 1u);
    // A single byte holds no whole sample, so it measures 0. It is still written and counted.
    EXPECT_EQ(sink.amplitude(), 0);
    sink.finish();
    EXPECT_EQ(readAll(path()), RecordingSink::wavHeader(1) + QByteArray(1, char(0x7F)));
}

TEST_F(RecordingSinkFile, FinishingBeforeAnyBufferLeavesAHeaderOnlyFile)
{
    RecordingSink sink(path());
    sink.finish();
    EXPECT_EQ(readAll(path()), RecordingSink::wavHeader(0));
}

TEST_F(RecordingSinkFile, TrimKeepsTheFirstSecondsAndStatesTheirSize)
{
    const struct {
        qint64 bytes;
        qint64 kept;
    } cases[] = {{0, 0}, {32000, 32000}, {64000, 64000}, {64001, 64000}, {64002, 64000}, {96000, 64000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        QByteArray samples(int(c.bytes), '\0');
        // Multiplying by 7 makes a non-repeating pattern, so keeping the wrong slice shows up as a
        // mismatch.
        for (int i = 0; i < samples.size(); ++i)
            samples[i] = char(i * 7);
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(RecordingSink::wavHeader(uint32_t(c.bytes)) + samples);
        file.close();
        RecordingSink::trim(path(), 2.0);
        EXPECT_EQ(readAll(path()), RecordingSink::wavHeader(uint32_t(c.kept)) + samples.left(int(c.kept)));
    }
}

TEST_F(RecordingSinkFile, RefusesAFileItCannotOpen)
{
    // The parent folder "missing" does not exist, so creating the file fails.
    EXPECT_THROW(RecordingSink(folder.filePath("missing/take.wav")), SystemError);
}

TEST_F(RecordingSinkFile, NeverFollowsALinkPlantedAtItsPath)
{
    const QString target = folder.filePath("precious.txt");
    QFile precious(target);
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    // A symbolic link now sits at the recording's path and points at precious.txt. Opening through
    // it would overwrite that file.
    ASSERT_TRUE(QFile::link(target, path()));
    EXPECT_THROW(RecordingSink{path()}, SystemError);
    EXPECT_EQ(readAll(target), QByteArray("keep me"));
}

TEST_F(RecordingSinkFile, CreatesTheRecordingReadableOnlyByItsOwner)
{
    RecordingSink sink(path());
    // Only group and other bits are checked. The owner's bits may be anything.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
}

// A file size limit just past the header: every buffer's write then fails, as on a full disk.
class FileSizeLimit {
public:
    // Only the soft limit changes. The saved limits and the previous SIGXFSZ handler are put back
    // in the destructor.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default, going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process. Ignoring it
        // makes the write fail with EFBIG instead.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};

TEST(RecordingSinkWriteFailure, KeepsTheFirstErrorAndStopsMeasuringAndWriting)
{
    QTemporaryDir folder;
    // 44 bytes is exactly the header: the constructor's write fits, and the first audio write
    // fails.
    const FileSizeLimit full(44);
    RecordingSink sink(folder.filePath("take.wav"));
    const QByteArray loud = square(32767);
    const QByteArray quiet = square(1231);
    sink.consume(loud.constData(), std::size_t(loud.size()));
    ASSERT_TRUE(sink.failure());
    const QString error = describe(sink.failure());
    EXPECT_EQ(error, qt_error_string(EFBIG));
    // The failed write counts no bytes.
    EXPECT_EQ(sink.bytes(), 0u);
    // The buffer that failed was measured before its write; later ones are ignored.
    EXPECT_EQ(sink.amplitude(), 1);
    sink.consume(quiet.constData(), std::size_t(quiet.size()));
    EXPECT_EQ(sink.amplitude(), 1);
    // A second buffer does not replace the stored error.
    EXPECT_EQ(describe(sink.failure()), error);
    try {
        sink.finish();
        ADD_FAILURE() << "finish() must report the write error";
    } catch (const std::exception& failure) {
        // finish() throws the stored error, and its text is the same as describe() gave.
        EXPECT_EQ(QString::fromUtf8(failure.what()), error);
    }
}

// ---- recorder without an answering audio server ----

class AudioRecorderWithoutServer : public testing::Test {
protected:
    // PULSE_SERVER points at a socket path inside the empty temporary folder, so any connection
    // attempt fails. TMPDIR points at the same folder, so the recorder's directory lands there
    // too.
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        // The had flags tell an unset variable from an empty one, so TearDown can restore exactly
        // the state it found.
        saved = qgetenv("PULSE_SERVER");
        hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
        savedTmp = qgetenv("TMPDIR");
        hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(temporary.filePath("no-server")));
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    }
    void TearDown() override
    {
        hadServer ? qputenv("PULSE_SERVER", saved) : qunsetenv("PULSE_SERVER");
        hadTmp ? qputenv("TMPDIR", savedTmp) : qunsetenv("TMPDIR");
    }
    QStringList recordings() const
    {
        // Hidden and system entries are listed too, so a planted dot-file or a FIFO still shows
        // up.
        return QDir(AudioRecorder::directory()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    }

    QTemporaryDir temporary;
    QByteArray saved, savedTmp;
    bool hadServer = false, hadTmp = false;
};

TEST_F(AudioRecorderWithoutServer, ListsNothingAndNamesNoDevice)
{
    EXPECT_TRUE(AudioInputs::list().isEmpty());
    EXPECT_EQ(AudioInputs::defaultName(), QStringLiteral("Нет устройства"));
    EXPECT_FALSE(AudioInputs::serverAvailable());
}

TEST_F(AudioRecorderWithoutServer, AChosenDeviceIsReportedDisconnectedBeforeAnythingIsCreated)
{
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    // A named device is checked with connected() first. Its failure comes before the recording
    // directory exists.
    EXPECT_EQ(startFailure(recorder, "vmic"),
        QStringLiteral("Выбранный микрофон отключён. Подключите его или выберите другой в настройках."));
    EXPECT_FALSE(QFileInfo::exists(AudioRecorder::directory()));
}

TEST_F(AudioRecorderWithoutServer, TheDefaultDeviceFailsWithTheServersCodeAndLeavesNoFile)
{
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    // 6 is the audio server's "connection refused".
    EXPECT_EQ(startFailure(recorder, ""),
        QStringLiteral("Не удалось запустить выбранный микрофон (6). Проверьте подключение и настройки звука системы."));
    // The default device skips the connection check, so the directory is already made when the
    // capture fails. No file may remain in it.
    EXPECT_TRUE(QFileInfo(AudioRecorder::directory()).isDir());
    EXPECT_TRUE(recordings().isEmpty()) << recordings().join(", ").toStdString();
    EXPECT_EQ(recorder.level(), 0);
    EXPECT_FALSE(recorder.failure());
    EXPECT_EQ(recorder.stop(), std::nullopt);
}

TEST_F(AudioRecorderWithoutServer, StopAndCancelWithNothingRecordingDoNothing)
{
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    EXPECT_EQ(recorder.stop(), std::nullopt);
    recorder.cancel();
    EXPECT_EQ(recorder.level(), 0);
    EXPECT_FALSE(recorder.failure());
}

TEST_F(AudioRecorderWithoutServer, RecordsOnlyIntoADirectoryOfItsOwn)
{
    QTemporaryDir elsewhere;
    // A symbolic link at the directory's path points at another folder. Following it would put
    // recordings there.
    ASSERT_TRUE(QFile::link(elsewhere.path(), AudioRecorder::directory()));
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    EXPECT_THROW(recorder.start(""), SystemError);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(AudioRecorderWithoutServer, RefusesATemporaryDirectoryEntryThatIsAFile)
{
    QFile blocker(AudioRecorder::directory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    EXPECT_THROW(recorder.start(""), SystemError);
}

TEST_F(AudioRecorderWithoutServer, RefusesADirectorySomeoneElseMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a directory to another user";
    ASSERT_TRUE(QDir().mkdir(AudioRecorder::directory()));
    // Hands the new directory to another user, so it is no longer the process's own.
    ASSERT_EQ(::chown(QFile::encodeName(AudioRecorder::directory()).constData(), 65534, 65534), 0);
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    EXPECT_THROW(recorder.start(""), SystemError);
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(AudioRecorderWithoutServer, MakesTheRecordingDirectoryPrivate)
{
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    // Starting still fails for want of a server. The directory it made must keep group and other
    // bits off.
    EXPECT_THROW(recorder.start(""), LocalFailure);
    EXPECT_EQ(QFileInfo(AudioRecorder::directory()).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
        QFile::Permissions());
}

// Wherever TMPDIR points, the user's voice never lands in the folder the program was started from.
TEST_F(AudioRecorderWithoutServer, AnUnusableTemporaryFolderNeverGivesARelativePath)
{
    QFile file(temporary.filePath("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QTemporaryDir startedFrom;
    const QString savedCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(startedFrom.path()));
    // The cases are: a missing absolute path, a relative name, a regular file, and an empty value.
    // The empty string is not a path, so directory() must still come out absolute.
    const QByteArray cases[] = {QFile::encodeName(temporary.filePath("gone")), "no-such-folder",
        QFile::encodeName(temporary.filePath("a-file")), ""};
    for (const QByteArray& tmpdir : cases) {
        SCOPED_TRACE(tmpdir.toStdString());
        qputenv("TMPDIR", tmpdir);
        EXPECT_TRUE(QDir::isAbsolutePath(AudioRecorder::directory())) << AudioRecorder::directory().toStdString();
        AudioRecorder recorder{LiveDesktop::audioCapture()};
        EXPECT_ANY_THROW(recorder.start(""));
        // The current folder was switched to an empty one, so any relative path the recorder used
        // would leave an entry here.
        EXPECT_TRUE(QDir(startedFrom.path()).isEmpty())
            << QDir(startedFrom.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(", ").toStdString();
    }
    QDir::setCurrent(savedCurrent);
}

// Names the next recording, so a test can plant something at that name first.
class NamedRecorder : public AudioRecorder {
public:
    NamedRecorder()
        : AudioRecorder(LiveDesktop::audioCapture()) {}
    QString name = QStringLiteral("NEXT.wav");

protected:
    // recordingName() is virtual, so the test knows the next file's name in advance.
    QString recordingName() const override { return name; }
};

TEST_F(AudioRecorderWithoutServer, NeverWritesThroughAHardLinkAtTheNextRecordingsName)
{
    ASSERT_TRUE(QDir().mkdir(AudioRecorder::directory()));
    const QString precious = temporary.filePath("precious.txt");
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    NamedRecorder recorder;
    const QString planted = QDir(AudioRecorder::directory()).filePath(recorder.name);
    // A hard link looks like an ordinary file at the name. Only checking its link count or
    // refusing existing files keeps precious.txt intact.
    ASSERT_EQ(::link(QFile::encodeName(precious).constData(), QFile::encodeName(planted).constData()), 0);
    EXPECT_THROW(recorder.start(""), SystemError);
    EXPECT_EQ(readAll(precious), QByteArray("keep me"));
}

TEST_F(AudioRecorderWithoutServer, RefusesAPipeAtTheNextRecordingsNameAtOnce)
{
    ASSERT_TRUE(QDir().mkdir(AudioRecorder::directory()));
    NamedRecorder recorder;
    const QByteArray planted = QFile::encodeName(QDir(AudioRecorder::directory()).filePath(recorder.name));
    ASSERT_EQ(::mkfifo(planted.constData(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader appears, so a start that opens it plainly
    // would never return. It runs on its own thread so the test can time it.
    auto started = std::async(std::launch::async, [&] { recorder.start(""); });
    const bool answered = started.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    int reader = -1;
    if (!answered) {
        // Let the stalled recording go, so the test can end and report.
        reader = ::open(planted.constData(), O_RDONLY | O_NONBLOCK);
    }
    EXPECT_TRUE(answered) << "starting a recording hangs on a pipe planted at its name";
    EXPECT_THROW(started.get(), SystemError);
    if (reader >= 0)
        ::close(reader);
}

TEST_F(AudioRecorderWithoutServer, ClosesARecordingFolderOthersCouldEnter)
{
    // Each mode grants someone other than the owner some access. mkdir obeys the umask, so chmod
    // sets the mode explicitly. removeRecursively clears the previous round's folder.
    for (const mode_t mode : {mode_t(0777), mode_t(0770), mode_t(0755), mode_t(0701)}) {
        SCOPED_TRACE(QByteArray::number(uint(mode), 8).toStdString());
        QDir(AudioRecorder::directory()).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(AudioRecorder::directory()));
        ASSERT_EQ(::chmod(QFile::encodeName(AudioRecorder::directory()).constData(), mode), 0);
        AudioRecorder recorder{LiveDesktop::audioCapture()};
        EXPECT_THROW(recorder.start(""), LocalFailure);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(AudioRecorder::directory()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, mode_t(0700));
    }
}

// A server that takes the connection and never says a word: the caller must get its answer
// ("none") after a short wait instead of hanging with it.
TEST_F(AudioRecorderWithoutServer, GivesUpOnAServerThatNeverAnswers)
{
    const QByteArray socketPath = QFile::encodeName(temporary.filePath("mute"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less than the buffer size, so the zero-initialised sun_path keeps its terminating
    // NUL.
    ASSERT_LT(std::size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes connections into the backlog without accept(), so clients connect and
    // then wait for a reply that never comes.
    ASSERT_EQ(::listen(listener, 8), 0);
    qputenv("PULSE_SERVER", "unix:" + socketPath);

    const auto begin = std::chrono::steady_clock::now();
    // serverAvailable(), list() and start() are the three requests whose total time is bounded
    // below.
    EXPECT_FALSE(AudioInputs::serverAvailable());
    EXPECT_TRUE(AudioInputs::list().isEmpty());
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    // 8 is the audio server's "timeout".
    EXPECT_EQ(startFailure(recorder, ""),
        QStringLiteral("Не удалось запустить выбранный микрофон (8). Проверьте подключение и настройки звука системы."));
    EXPECT_TRUE(recordings().isEmpty());
    // Three requests, each given up after about two seconds, not the library's half minute.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    ::close(listener);
}

// ---- recorder over a capture of the test's own ----

// Hands the recorder the buffers the test pushes, and remembers what it was asked.
class ScriptedCapture : public AudioCapture {
public:
    QStringList devices;
    std::optional<int> refusalCode;
    QStringList sources;
    Consumer consumer;
    int stops = 0;

    // Only sources listed in devices count as connected. An empty list makes every named device
    // look unplugged.
    bool connected(const QString& source) override { return devices.contains(source); }
    std::unique_ptr<Stream> start(const QString& source, Consumer consume) override
    {
        // Every source is recorded before a refusal is thrown, so a test can see whether start()
        // was reached at all.
        sources << source;
        if (refusalCode)
            throw Failure{*refusalCode};
        consumer = std::move(consume);
        return std::make_unique<Running>(*this);
    }
    // Calls the recorder's consumer on the test thread, so the recorder sees each buffer before
    // push returns.
    void push(const QByteArray& buffer) { consumer(buffer.constData(), std::size_t(buffer.size())); }

private:
    class Running : public Stream {
    public:
        explicit Running(ScriptedCapture& capture)
            : m_capture(capture) {}
        void stop() override
        {
            // Counts only a stop that ends a live stream. Clearing the consumer makes a repeated
            // stop, or the destructor after stop, count nothing.
            if (m_capture.consumer)
                ++m_capture.stops;
            m_capture.consumer = nullptr;
        }
        ~Running() override { stop(); }

    private:
        ScriptedCapture& m_capture;
    };
};

class AudioRecorderOverACapture : public AudioRecorderWithoutServer {
protected:
    // The message of the failure that refused to start, or none when it started.
    std::optional<QString> refusal(const QString& deviceUID)
    {
        try {
            recorder.start(deviceUID);
        } catch (const LocalFailure& failure) {
            return failure.message();
        }
        return std::nullopt;
    }

    std::shared_ptr<ScriptedCapture> capture = std::make_shared<ScriptedCapture>();
    // Declared after capture, so it is built with the capture and destroyed before it.
    AudioRecorder recorder{capture};
};

TEST_F(AudioRecorderOverACapture, WritesWhatTheCaptureDeliversAndMetersTheLastBuffer)
{
    recorder.start("");
    EXPECT_EQ(capture->sources, QStringList{""});
    const QByteArray loud = square(32767);
    const QByteArray quiet = square(1231);
    capture->push(loud);
    EXPECT_EQ(recorder.level(), 1);
    capture->push(quiet);
    EXPECT_NEAR(recorder.level(), 0.1301, 0.0005);
    const std::optional<QString> path = recorder.stop();
    ASSERT_TRUE(path);
    EXPECT_EQ(capture->stops, 1);
    EXPECT_EQ(readAll(*path), RecordingSink::wavHeader(6400) + loud + quiet);
    EXPECT_EQ(QFileInfo(*path).path(), AudioRecorder::directory());
    // After stop() the meter reads 0 again, even though the last buffer was 0.13.
    EXPECT_EQ(recorder.level(), 0);
}

TEST_F(AudioRecorderOverACapture, RecordsFromAChosenDeviceOnlyWhileItIsConnected)
{
    capture->devices = {"usb-mic"};
    recorder.start("usb-mic");
    EXPECT_EQ(capture->sources, QStringList{"usb-mic"});
    recorder.cancel();
    EXPECT_TRUE(recordings().isEmpty());

    capture->devices.clear();
    EXPECT_EQ(refusal("usb-mic"),
        QStringLiteral("Выбранный микрофон отключён. Подключите его или выберите другой в настройках."));
    // The disconnected device is refused before the capture's start is called, so no second source
    // was added.
    EXPECT_EQ(capture->sources.size(), 1);
}

TEST_F(AudioRecorderOverACapture, ARefusedCaptureNamesTheServersCodeAndLeavesNoFile)
{
    capture->refusalCode = 3;
    EXPECT_EQ(refusal(""),
        QStringLiteral("Не удалось запустить выбранный микрофон (3). Проверьте подключение и настройки звука системы."));
    EXPECT_TRUE(recordings().isEmpty());
    // A refused start leaves nothing to stop.
    EXPECT_EQ(recorder.stop(), std::nullopt);
}

TEST_F(AudioRecorderOverACapture, ANewRecordingDiscardsTheOneRunning)
{
    recorder.start("");
    capture->push(square(32767));
    ASSERT_EQ(recordings().size(), 1);
    const QString first = recordings().first();
    recorder.start("");
    // The second start stops the first stream before opening a new one. Its file is deleted, so
    // only the new, differently named file remains.
    EXPECT_EQ(capture->stops, 1);
    ASSERT_EQ(recordings().size(), 1);
    EXPECT_NE(recordings().first(), first);
    recorder.cancel();
    EXPECT_TRUE(recordings().isEmpty());
}
