// Whole dictations as a user makes them: the real application executable with a fresh
// configuration, the development model installed as a finished download leaves it and
// verified and loaded at start, a separate window with a focused field, the real shortcut
// pressed with xdotool and speech played into the virtual microphone.
#include <gtest/gtest.h>

#include "Services/AudioFileReader.h"
#include "Services/DictionaryRule.h"
#include "Services/GigaAMEngine.h"
#include "support/AtspiTree.h"
#include "support/FieldWindowClient.h"
#include "support/FrontWindow.h"
#include "support/InstalledDevModel.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QUuid>
#include <chrono>
#include <functional>

namespace {

QString sourcePath(const QString& relative)
{
    return QStringLiteral(DICTARO_SOURCE_DIR "/") + relative;
}

QString binaryPath(const QString& relative)
{
    return qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QLatin1Char('/') + relative;
}

int run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments);
}

void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(run(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

QStringList heldOutSentences()
{
    QFile file(sourcePath(QStringLiteral("tools/dev_gigaam_heldout.txt")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto& line : lines)
        line = line.trimmed();
    return lines;
}

// Speech from espeak-ng's default Russian voice at 16 kHz mono, as the microphone hears it.
QString speak(const QString& sentence, const QDir& folder)
{
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    const QString wav = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    EXPECT_EQ(run(QStringLiteral("espeak-ng"), {"-v", "ru", "-w", raw, sentence}), 0);
    EXPECT_EQ(run(QStringLiteral("sox"), {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
    return wav;
}

// The development model does not get every held-out sentence right. Pick, from the `skip`-th
// on, a sentence (never heard in training) that the installed model itself recognises exactly
// from the same speech, so what the test asserts is the road, not the model's accuracy.
std::pair<QString, QString> recognisableSentence(const QString& modelFolder, const QDir& scratch, int skip)
{
    GigaAMEngine engine(modelFolder);
    const QStringList sentences = heldOutSentences();
    // The microphone adds silence of its own before and after the speech; the sentence must
    // survive any of it.
    auto robust = [&](const std::vector<float>& speech, const QString& sentence) {
        for (int lead : {0, 1600, 4800, 9600}) {
            std::vector<float> recording(lead, 0.0f);
            recording.insert(recording.end(), speech.begin(), speech.end());
            recording.resize(recording.size() + 8000, 0.0f);
            if (engine.transcribe(recording) != sentence)
                return false;
        }
        return true;
    };
    for (int i = skip; i < sentences.size(); ++i) {
        const QString wav = speak(sentences[i], scratch);
        if (robust(AudioFileReader(wav).read(), sentences[i]))
            return {sentences[i], wav};
    }
    ADD_FAILURE() << "the development model recognises none of the held-out sentences";
    return {};
}

// The application under test with its own configuration, data and temporary folders.
class Dictaro {
public:
    explicit Dictaro(const QString& mode)
    {
        QSettings settings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("local.model"), QStringLiteral("gigaam"));
        settings.setValue(QStringLiteral("local.selected"), true);
        settings.setValue(QStringLiteral("local.mode"), mode);
        settings.sync();
        QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
        // A start fetches nothing: the user installs a model from the windows.
        installDevelopmentGigaAM(m_home.filePath(QStringLiteral("data")));
        start();
    }
    ~Dictaro() { quit(); }

    // The dictionary is read at start: quit, store the rules, start again on the same folders.
    void restartWithRules(const QList<DictionaryRule>& rules)
    {
        quit();
        QSettings settings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("local.dictionary"), DictionaryRule::encodeList(rules));
        settings.sync();
        start();
    }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // File times have whole-millisecond or coarser resolution on some file systems.
        m_started = QDateTime::currentDateTime().addMSecs(-5);
        m_process.start(binaryPath(QStringLiteral("src/dictaro")), QStringList{});
        ASSERT_TRUE(m_process.waitForStarted());
    }
    void quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    QString home() const { return m_home.path(); }
    qint64 pid() const { return m_process.processId(); }
    // The recording panel is on screen, as the user sees it before reaching for Escape.
    bool panelShown() const
    {
        return bool(atspi_tree::find(pid(), QStringLiteral("push button"), QStringLiteral("Отменить диктовку")));
    }
    QString modelFolder() const { return m_home.filePath(QStringLiteral("data/com.korvena.dictaro/GigaAMV3")); }
    QDir recordings() const { return QDir(m_home.filePath(QStringLiteral("tmp/DictaroAudio"))); }
    QStringList recordingFiles() const { return recordings().entryList({"*.wav"}, QDir::Files); }
    // The first recording's audio beyond its header, or -1 while there is none.
    qint64 recordedBytes() const
    {
        const auto files = recordingFiles();
        return files.isEmpty() ? -1 : QFileInfo(recordings().filePath(files.first())).size() - 44;
    }
    QDateTime markerTime() const
    {
        const QFileInfo marker(modelFolder() + QStringLiteral("/installed.json"));
        return marker.exists() ? marker.lastModified() : QDateTime();
    }
    QDateTime startedAt() const { return m_started; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QDateTime m_started;
};

// The accessibility bus must be on for the paste to check its target.
void enableAccessibility()
{
    run(QStringLiteral("dbus-send"), {"--session", "--type=method_call", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                         "string:IsEnabled", "variant:boolean:true"});
}

struct EndToEnd : ::testing::Test {
    QTemporaryDir scratch;

    void SetUp() override { enableAccessibility(); }

    // Waits until the start verified the installed files and loaded the engine.
    // Every successful preparation writes the marker anew right after the engine loaded.
    static void waitUntilReady(Dictaro& app)
    {
        ASSERT_TRUE(waitFor([&] { return app.markerTime() > app.startedAt(); }, 120000))
            << "the installed model was not verified and loaded";
        QTest::qWait(300); // the outcome's hop to the main thread
    }
};

using Clock = std::chrono::steady_clock;
double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

TEST_F(EndToEnd, HoldModeDictationWithDictionaryRuleArrivesInTheField)
{
    Dictaro app(QStringLiteral("Удержание"));
    waitUntilReady(app);
    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0);
    ASSERT_FALSE(sentence.isEmpty());
    // A rule for the sentence's first word: the published text must carry the rewrite.
    const QString heard = sentence.section(QLatin1Char(' '), 0, 0);
    const QString written = QStringLiteral("«") + heard.toUpper() + QStringLiteral("»");
    app.restartWithRules({DictionaryRule{QUuid::createUuid(), heard, written, true}});
    waitUntilReady(app);
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));

    const auto pressed = Clock::now();
    xdotool({"keydown", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000)) << "no audio arrived";
    const auto firstAudio = Clock::now();
    ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    QTest::qWait(300);
    const auto released = Clock::now();
    xdotool({"keyup", "space"});
    xdotool({"keyup", "ctrl+alt"});
    QString expected = sentence;
    expected.replace(0, heard.size(), written);
    ASSERT_TRUE(waitFor([&] { return !field.text().isEmpty(); }, 20000))
        << "nothing was pasted; the clipboard holds \"" << QGuiApplication::clipboard()->text().toStdString()
        << "\", recordings left: " << app.recordingFiles().size();
    const auto arrived = Clock::now();
    EXPECT_EQ(field.text().toStdString(), expected.toStdString());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected.toStdString());
    ASSERT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000)) << "the recording was not deleted";

    // The model's own forward time on the same speech, to tell it apart from the pipeline's.
    const auto samples = AudioFileReader(speech).read();
    GigaAMEngine engine(app.modelFolder());
    engine.transcribe(samples);
    const auto forwardStart = Clock::now();
    engine.transcribe(samples);
    const double forward = msBetween(forwardStart, Clock::now());
    std::printf("key press to first audio: %.1f ms\n", msBetween(pressed, firstAudio));
    std::printf("release to text in the field: %.1f ms (model forward %.1f ms, the rest %.1f ms)\n",
        msBetween(released, arrived), forward, msBetween(released, arrived) - forward);
}

TEST_F(EndToEnd, ToggleModeDictationArrivesInTheField)
{
    Dictaro app(QStringLiteral("Переключение"));
    waitUntilReady(app);
    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 10);
    ASSERT_FALSE(sentence.isEmpty());
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() > 0; }, 5000));
    ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    QTest::qWait(300);
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return !field.text().isEmpty(); }, 20000)) << "nothing was pasted";
    EXPECT_EQ(field.text().toStdString(), sentence.toStdString());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), sentence.toStdString());
}

TEST_F(EndToEnd, EscapeCancelsAndQuittingLeavesNoRecording)
{
    Dictaro app(QStringLiteral("Переключение"));
    waitUntilReady(app);
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() >= 0 && app.panelShown(); }, 5000));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000)) << "Escape left the recording";
    QTest::qWait(500);
    EXPECT_TRUE(field.text().isEmpty());

    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(waitFor([&] { return app.recordedBytes() >= 0; }, 5000));
    app.quit();
    EXPECT_TRUE(app.recordingFiles().isEmpty()) << "quitting left the recording";
}
