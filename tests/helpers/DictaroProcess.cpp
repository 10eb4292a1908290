/*
 * Starts the real application and its helpers for end-to-end tests and reads back what they did.
 * Each Dictaro owns a temporary home whose config, data and tmp folders the launched process sees
 * as its XDG and TMPDIR folders; settings are seeded into that home before start(), and the main
 * process's stderr is both forwarded and kept in m_log for logged() and loggedTimes(). A start
 * records m_started, which modelLoaded() compares with the model marker's modification time.
 * ModelServer runs a Python file server over a temporary root that links only the repository's
 * models folder, retrying while the fixed port is held elsewhere, and counts requests per sender
 * from its log.
 */
#include "helpers/DictaroProcess.h"

#include "Services/AudioFileReader.h"
#include "Services/GigaAMEngine.h"
#include "helpers/AtspiTree.h"
#include "helpers/InstalledDevModel.h"
#include "helpers/WaitFor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr int modelPort = 47615; // the address the shipped file lists name

} // namespace

QStringList heldOutSentences()
{
    // The file is resolved from the source tree, so the list is the repository's own.
    QFile file(sourcePath(QStringLiteral("tools/dev_gigaam_heldout.txt")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Blank lines are dropped before trimming, and trimming also removes a carriage return left at
    // a line's end.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto& line : lines)
        line = line.trimmed();
    return lines;
}

QString speak(const QString& sentence, const QDir& folder)
{
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    // The intermediate file is overwritten on every call, but each result gets a fresh name, so
    // speech made earlier in the same folder survives later calls.
    const QString wav = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
    EXPECT_EQ(run(QStringLiteral("espeak-ng"), {"-v", "ru", "-w", raw, sentence}), 0);
    // sox's -D turns dithering off while it resamples to 16 kHz, one channel and 16-bit samples.
    EXPECT_EQ(run(QStringLiteral("sox"), {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);
    return wav;
}

std::pair<QString, QString> recognisableSentence(const QString& modelFolder, const QDir& scratch, int skip)
{
    GigaAMEngine engine(modelFolder);
    const QStringList sentences = heldOutSentences();
    // The microphone adds silence of its own before and after the speech; the sentence must
    // survive any of it.
    auto robust = [&](const std::vector<float>& speech, const QString& sentence) {
        // Leads are in samples at 16 kHz: 0, 0.1, 0.3 and 0.6 seconds of silence before the
        // speech. The 8000 samples appended after it are 0.5 seconds. Every lead must give back
        // the exact sentence, or the sentence is rejected.
        for (int lead : {0, 1600, 4800, 9600}) {
            std::vector<float> recording(lead, 0.0f);
            recording.insert(recording.end(), speech.begin(), speech.end());
            recording.resize(recording.size() + 8000, 0.0f);
            if (engine.transcribe(recording) != sentence)
                return false;
        }
        return true;
    };
    // Sentences before `skip` are passed over, so a test needing two different sentences can ask
    // again past the first one's index.
    for (int i = skip; i < sentences.size(); ++i) {
        const QString wav = speak(sentences[i], scratch);
        if (robust(AudioFileReader(wav).read(), sentences[i]))
            return {sentences[i], wav};
    }
    ADD_FAILURE() << "the development model recognises none of the held-out sentences";
    // The empty pair is returned only after the test has already been marked failed.
    return {};
}

ModelServer::ModelServer(qint64 bytesPerSecond)
{
    // Only the models folder is linked into the temporary root, so the server given that root can
    // reach nothing else of the repository.
    QFile::link(sourcePath(QStringLiteral("models")), m_root.filePath(QStringLiteral("models")));
    QStringList arguments{sourcePath(QStringLiteral("tests/helpers/model_server.py")), QString::number(modelPort),
        "--directory", m_root.path(), "--log", log()};
    if (bytesPerSecond > 0)
        arguments << "--bytes-per-second" << QString::number(bytesPerSecond);
    // Another session's test holds the port for a few minutes at most.
    QElapsedTimer waited;
    waited.start();
    while (!serve(arguments)) {
        // 180000 ms is three minutes of one-second retries. The failure message quotes only the
        // last line the server wrote to stderr.
        if (waited.elapsed() > 180000) {
            ADD_FAILURE() << "port " << modelPort << " is taken: the model server never started serving ("
                          << m_process.readAllStandardError().trimmed().split('\n').last().toStdString() << ")";
            return;
        }
        QTest::qWait(1000);
    }
}

bool ModelServer::serve(const QStringList& arguments)
{
    m_process.start(QStringLiteral("python3"), arguments);
    if (!m_process.waitForStarted())
        return false;
    // It prints the line once the port is bound.
    QByteArray said;
    // Each wait allows 30 seconds for more output. The loop ends once "serving" has arrived, or
    // when no output comes in time or the process has exited.
    while (!said.contains("serving") && m_process.waitForReadyRead(30000))
        said += m_process.readAllStandardOutput();
    if (said.contains("serving"))
        return true;
    // The failed process is killed and reaped so that m_process can be started again on the next
    // retry.
    m_process.kill();
    m_process.waitForFinished();
    return false;
}

ModelServer::~ModelServer()
{
    m_process.kill();
    m_process.waitForFinished();
}

QString ModelServer::log() const
{
    return m_root.filePath(QStringLiteral("requests.log"));
}

QString ModelServer::requestLog() const
{
    QFile file(log());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int ModelServer::requests(qint64 pid) const
{
    // Spaces on both sides keep pid 123 from matching a line from 1234.
    const QString own = QStringLiteral(" from %1 ").arg(pid);
    int count = 0;
    for (const QString& line : requestLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        count += line.contains(own) || line.endsWith(QStringLiteral(" from ?")) ? 1 : 0;
    return count;
}

Dictaro::Dictaro()
{
    // TMPDIR points at this folder, so it must exist before the application starts.
    QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
}

Dictaro::Dictaro(const QString& mode)
    : Dictaro()
{
    chooseGigaAM(mode);
    installDevelopmentModel();
    start();
}

Dictaro::~Dictaro()
{
    quit();
    // A launchAgain() process that is still running is stopped as well, terminated first and
    // killed after ten seconds.
    if (m_second.state() != QProcess::NotRunning) {
        m_second.terminate();
        if (!m_second.waitForFinished(10000))
            m_second.kill();
    }
}

void Dictaro::chooseGigaAM(const QString& mode)
{
    seed(QStringLiteral("local.model"), QStringLiteral("gigaam"));
    seed(QStringLiteral("local.selected"), true);
    seed(QStringLiteral("local.mode"), mode);
}

void Dictaro::installDevelopmentModel()
{
    installDevelopmentGigaAM(m_home.filePath(QStringLiteral("data")));
}

void Dictaro::seed(const QString& key, const QVariant& value)
{
    // Each call opens the file anew, and QSettings writes the value when it goes out of scope, so
    // the file is up to date when the next line runs.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

void Dictaro::usePrivateRuntimeFolder()
{
    const QString folder = m_home.filePath(QStringLiteral("run"));
    QDir().mkpath(folder);
    // Owner-only access (0700) is what the XDG base directory rules ask of a runtime folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), folder);
}

QProcessEnvironment Dictaro::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
    // The log lines that the tests wait for are in the application's own format.
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    // Variables set with setEnvironment() go in last, so they override both the system values and
    // the folders set above.
    environment.insert(m_environment);
    return environment;
}

void Dictaro::restartWithRules(const QList<DictionaryRule>& rules)
{
    quit();
    seed(QStringLiteral("local.dictionary"), DictionaryRule::encodeList(rules));
    start();
}

void Dictaro::launch(QProcess& process, const QStringList& arguments)
{
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Only the main process has its stderr captured. m_second keeps both channels forwarded.
    if (&process == &m_process) {
        // The log tells when the main thread has taken in what the application did; it still
        // reaches the test's own output.
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        // Clearing the log and dropping the previous connection makes a restart log only its own
        // run, and keeps a second connection from appending every line twice.
        m_log.clear();
        QObject::disconnect(&process, &QProcess::readyReadStandardError, nullptr, nullptr);
        QObject::connect(&process, &QProcess::readyReadStandardError, &process, [this] {
            const QByteArray said = m_process.readAllStandardError();
            m_log += said;
            std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
        });
    }
    // An empty m_program means the application built in the binary folder.
    process.start(m_program.isEmpty() ? binaryPath(QStringLiteral("src/dictaro")) : m_program, arguments);
    EXPECT_TRUE(process.waitForStarted());
}

void Dictaro::start(const QStringList& arguments)
{
    // File times have whole-millisecond or coarser resolution on some file systems.
    m_started = QDateTime::currentDateTime().addMSecs(-5);
    launch(m_process, arguments);
}

int Dictaro::launchAgain(const QStringList& arguments)
{
    launch(m_second, arguments);
    // A launch still running after 60 seconds answers -1 but is left running.
    if (!m_second.waitForFinished(60000))
        return -1;
    // A crash answers -1 even though exitCode() may still hold a number.
    return m_second.exitStatus() == QProcess::NormalExit ? m_second.exitCode() : -1;
}

void Dictaro::quit()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
}

int Dictaro::exitCode() const
{
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool Dictaro::waitUntilReady()
{
    // The marker is written on the speech service's thread; the model takes the outcome in on
    // the main thread, which the log line says.
    return waitFor([&] { return modelLoaded() && logged("dictaro.models info: model ready"); }, 120000);
}

bool Dictaro::logged(const QString& line)
{
    // A line the process has written may still sit in the pipe.
    m_process.waitForReadyRead(0);
    return m_log.contains(line.toUtf8());
}

qsizetype Dictaro::loggedTimes(const QString& line)
{
    m_process.waitForReadyRead(0);
    // Counts every occurrence since the last launch, because launch() clears m_log.
    return m_log.count(line.toUtf8());
}

bool Dictaro::modelLoaded() const
{
    const QDateTime marker = markerTime();
    // A missing marker gives an invalid time and so false. A marker left by an earlier run is
    // older than m_started and also gives false.
    return marker.isValid() && marker > m_started;
}

QString Dictaro::settingsFile() const
{
    return m_home.filePath(QStringLiteral("config/com.korvena.dictaro/defaults.ini"));
}

QVariant Dictaro::setting(const QString& key) const
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(key);
}

bool Dictaro::panelShown() const
{
    // Looks through this process's accessibility tree for a push button with exactly that name.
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
    // The 44 bytes subtracted are taken to be the WAV header, so an empty recording answers 0
    // rather than -1.
    return files.isEmpty() ? -1 : QFileInfo(recordings().filePath(files.first())).size() - 44;
}

QDateTime Dictaro::markerTime() const
{
    const QFileInfo marker(modelFolder() + QStringLiteral("/installed.json"));
    return marker.exists() ? marker.lastModified() : QDateTime();
}

std::map<QString, QDateTime> Dictaro::modelFileTimes() const
{
    std::map<QString, QDateTime> times;
    const QDir folder(modelFolder());
    for (const QString& name : folder.entryList(QDir::Files))
        if (name != QStringLiteral("installed.json"))
            times[name] = QFileInfo(folder.filePath(name)).lastModified();
    return times;
}
