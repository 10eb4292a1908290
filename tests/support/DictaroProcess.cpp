/*
 * Test support for driving the real application: path helpers, speech synthesis of held-out
 * sentences, a local HTTP server for model files, and a wrapper around the application process.
 * Dictaro writes its settings into a private home folder and installs the development model there.
 * It then starts the executable with the XDG config, data and temporary folders pointed at that
 * home. Readiness is judged by the installed.json marker, whose modification time must be later
 * than the recorded start time. restartWithRules() stops the process, rewrites the settings and
 * starts it again.
 */
#include "support/DictaroProcess.h"

#include "Services/AudioFileReader.h"
#include "Services/GigaAMEngine.h"
#include "support/AtspiTree.h"
#include "support/InstalledDevModel.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

constexpr int modelPort = 47615; // the address the shipped file lists name

} // namespace

QString sourcePath(const QString& relative)
{
    // DICTARO_SOURCE_DIR is a string literal from the build, joined to the slash at compile time.
    return QStringLiteral(DICTARO_SOURCE_DIR "/") + relative;
}

QString binaryPath(const QString& relative)
{
    // When the variable is unset this yields "/relative", a path at the file system root.
    return qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QLatin1Char('/') + relative;
}

int run(const QString& program, const QStringList& arguments)
{
    // Blocks until the program ends and answers its exit code. Qt gives -2 when the program cannot
    // start and -1 when it crashes.
    return QProcess::execute(program, arguments);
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

QString speak(const QString& sentence, const QDir& folder)
{
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    // Each result gets a unique name, while every call overwrites raw.wav.
    const QString wav = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    EXPECT_EQ(run(QStringLiteral("espeak-ng"), {"-v", "ru", "-w", raw, sentence}), 0);
    // Converts the synthesizer's output to 16 kHz mono 16-bit samples, without dither (-D).
    EXPECT_EQ(run(QStringLiteral("sox"), {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
    // Failures are only recorded through EXPECT_EQ, so the path is returned even when the file was
    // not written.
    return wav;
}

std::pair<QString, QString> recognisableSentence(const QString& modelFolder, const QDir& scratch, int skip)
{
    GigaAMEngine engine(modelFolder);
    const QStringList sentences = heldOutSentences();
    // The microphone adds silence of its own before and after the speech; the sentence must
    // survive any of it.
    auto robust = [&](const std::vector<float>& speech, const QString& sentence) {
        // Leads of 0, 1600, 4800 and 9600 samples are 0, 0.1, 0.3 and 0.6 s at 16 kHz. The 8000
        // trailing zeros add another 0.5 s.
        for (int lead : {0, 1600, 4800, 9600}) {
            std::vector<float> recording(lead, 0.0f);
            recording.insert(recording.end(), speech.begin(), speech.end());
            recording.resize(recording.size() + 8000, 0.0f);
            // The transcript must equal the sentence exactly for every lead.
            if (engine.transcribe(recording) != sentence)
                return false;
        }
        return true;
    };
    // skip lets a caller pass over the first sentences. The first sentence that survives every
    // lead is returned together with its file.
    for (int i = skip; i < sentences.size(); ++i) {
        const QString wav = speak(sentences[i], scratch);
        if (robust(AudioFileReader(wav).read(), sentences[i]))
            return {sentences[i], wav};
    }
    ADD_FAILURE() << "the development model recognises none of the held-out sentences";
    // With no survivor the test is marked failed and an empty pair comes back.
    return {};
}

void enableAccessibility()
{
    // Sets the IsEnabled property of the accessibility bus status over the session bus; the exit
    // code is ignored.
    run(QStringLiteral("dbus-send"), {"--session", "--type=method_call", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                         "string:IsEnabled", "variant:boolean:true"});
}

ModelServer::ModelServer()
{
    // The server root holds only a link to the source tree's models folder, so the server offers
    // that folder under the name models.
    QFile::link(sourcePath(QStringLiteral("models")), m_root.filePath(QStringLiteral("models")));
    m_process.start(QStringLiteral("python3"), {"-m", "http.server", QString::number(modelPort), "--bind",
                                                   "127.0.0.1", "--directory", m_root.path()});
    m_process.waitForStarted();
    // waitForStarted only means the interpreter launched; the pause gives the server time to bind
    // its port.
    QTest::qWait(500);
}

ModelServer::~ModelServer()
{
    // Killed and then waited for, so no server process outlives the object.
    m_process.kill();
    m_process.waitForFinished();
}

Dictaro::Dictaro(const QString& mode)
{
    // The settings file lies under the config folder that start() points the application at
    // through XDG_CONFIG_HOME.
    QSettings settings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("local.model"), QStringLiteral("gigaam"));
    settings.setValue(QStringLiteral("local.selected"), true);
    settings.setValue(QStringLiteral("local.mode"), mode);
    settings.sync();
    QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
    // The model is there as a finished download leaves it; the start verifies and loads it.
    installDevelopmentGigaAM(m_home.filePath(QStringLiteral("data")));
    start();
}

Dictaro::~Dictaro()
{
    quit();
}

void Dictaro::restartWithRules(const QList<DictionaryRule>& rules)
{
    // The process is stopped before the settings change, so the file is never rewritten while the
    // application runs, and the next start finds the new rules.
    quit();
    QSettings settings(m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("local.dictionary"), DictionaryRule::encodeList(rules));
    settings.sync();
    start();
}

void Dictaro::start()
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
    EXPECT_TRUE(m_process.waitForStarted());
}

void Dictaro::quit()
{
    // Does nothing when no process runs, so the destructor can call it after restartWithRules or
    // after the process has ended.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Gives the application 10 s to end after the terminate request before it is killed.
    if (!m_process.waitForFinished(10000))
        m_process.kill();
}

// The marker's time must pass startedAt(), so a marker from an earlier start does not count. While
// the marker is missing, markerTime() answers an invalid time and the wait goes on, for up to 120
// s.
bool Dictaro::waitUntilReady()
{
    // Every successful preparation writes the marker anew right after the engine loaded.
    if (!waitFor([&] { return markerTime() > startedAt(); }, 120000))
        return false;
    QTest::qWait(300); // the outcome's hop to the main thread
    return true;
}

bool Dictaro::panelShown() const
{
    // The panel counts as shown when this process's accessibility tree holds its named push
    // button.
    return bool(atspi_tree::find(pid(), QStringLiteral("push button"), QStringLiteral("Отменить диктовку")));
}

QString Dictaro::modelFolder() const
{
    return m_home.filePath(QStringLiteral("data/com.korvena.dictaro/GigaAMV3"));
}

QDir Dictaro::recordings() const
{
    return QDir(m_home.filePath(QStringLiteral("tmp/DictaroAudio")));
}

QStringList Dictaro::recordingFiles() const
{
    return recordings().entryList({"*.wav"}, QDir::Files);
}

qint64 Dictaro::recordedBytes() const
{
    const auto files = recordingFiles();
    // Subtracts the 44-byte header of a plain PCM WAV file from the size of the first listed
    // recording; -1 means no recording exists yet.
    return files.isEmpty() ? -1 : QFileInfo(recordings().filePath(files.first())).size() - 44;
}

QDateTime Dictaro::markerTime() const
{
    const QFileInfo marker(modelFolder() + QStringLiteral("/installed.json"));
    // An invalid QDateTime stands for a missing marker.
    return marker.exists() ? marker.lastModified() : QDateTime();
}
