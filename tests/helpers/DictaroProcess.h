#pragma once

#include "Services/DictionaryRule.h"
#include "helpers/Programs.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <map>
#include <utility>

// The pieces of a whole dictation as a user makes it: the real application executable with
// its own configuration and the development model installed, the development models served
// over loopback for tests that fetch them, speech made with espeak-ng for the virtual
// microphone, and the accessibility bus switched on (helpers/Programs.h).

QStringList heldOutSentences();
// Speech from espeak-ng's default Russian voice at 16 kHz mono, as the microphone hears it.
QString speak(const QString& sentence, const QDir& folder);
// The development model does not get every held-out sentence right. Picks, from the
// `skip`-th on, a sentence (never heard in training) that the installed model itself
// recognises exactly from the same speech, with its speech, so what a test asserts is the
// road, not the model's accuracy.
std::pair<QString, QString> recognisableSentence(const QString& modelFolder, const QDir& scratch, int skip);

// Serves the repository's models/ folder, and only that, where the file lists point; at
// `bytesPerSecond` when given, so that a download lasts long enough to watch its states. The
// port is the same for every desktop session on the machine: while another session's server
// holds it, this one waits for it (and fails the test if it stays taken), so that no request
// reaches another session's server; requests another session's application sends here are
// told apart by the process that made them.
class ModelServer {
public:
    explicit ModelServer(qint64 bytesPerSecond = 0);
    ~ModelServer();

    // Every request so far, one line each ("GET /models/… 200 at … from 1234 (dictaro)").
    QString requestLog() const;
    // The requests of this process, and those whose sender the server could not name.
    int requests(qint64 pid) const;

private:
    // Starts the server and answers whether it says it holds the port; a taken port ends it.
    bool serve(const QStringList& arguments);
    QString log() const;
    QTemporaryDir m_root;
    QProcess m_process;
};

// The application under test with its own configuration, data and temporary folders.
class Dictaro {
public:
    // A fresh home: no configuration and no model; nothing runs before start().
    Dictaro();
    // GigaAM chosen in `mode`, the development model installed, and started.
    explicit Dictaro(const QString& mode);
    ~Dictaro();
    Dictaro(const Dictaro&) = delete;
    Dictaro& operator=(const Dictaro&) = delete;

    // ---- Before a start. ----
    // GigaAM chosen and selected, dictating in `mode`.
    void chooseGigaAM(const QString& mode);
    // The model is there as a finished download leaves it; a start verifies and loads it.
    void installDevelopmentModel();
    void seed(const QString& key, const QVariant& value);
    // A runtime folder of its own, so that the single instance it holds is this test's alone.
    void usePrivateRuntimeFolder();
    // Another program on the same folders instead of the application (a test tool).
    void setProgram(const QString& path) { m_program = path; }
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }
    QProcessEnvironment environment() const;

    // ---- The process. ----
    void start(const QStringList& arguments = {});
    // A later launch in the same home; answers its exit code, or -1 if it keeps running or crashed.
    int launchAgain(const QStringList& arguments = {});
    void quit();
    // The dictionary is read at start: quit, store the rules, start again on the same folders.
    void restartWithRules(const QList<DictionaryRule>& rules);
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForExit(int ms) { return m_process.waitForFinished(ms); }
    // The exit code of an orderly exit, -1 after a crash.
    int exitCode() const;
    // Waits until the start verified the installed files and loaded the engine.
    bool waitUntilReady();
    // Whether the start has loaded the model: every successful load writes the marker anew.
    bool modelLoaded() const;
    // Whether the process has written `line` (a part of one) to its log since its start.
    bool logged(const QString& line);
    // How many times the process has written `line` (a part of one) to its log.
    qsizetype loggedTimes(const QString& line);

    QString home() const { return m_home.path(); }
    qint64 pid() const { return m_process.processId(); }
    QString settingsFile() const;
    QVariant setting(const QString& key) const;
    // The recording panel is on screen, as the user sees it before reaching for Escape.
    bool panelShown() const;
    QString modelFolder() const;
    QDir recordings() const;
    QStringList recordingFiles() const;
    // The first recording's audio beyond its header, or -1 while there is none.
    qint64 recordedBytes() const;
    QDateTime markerTime() const;
    // The model's files but the marker, with their modification times.
    std::map<QString, QDateTime> modelFileTimes() const;
    QDateTime startedAt() const { return m_started; }

private:
    void launch(QProcess& process, const QStringList& arguments);

    QTemporaryDir m_home;
    QProcess m_process;
    QProcess m_second;
    QString m_program;
    QProcessEnvironment m_environment;
    QDateTime m_started;
    QByteArray m_log;
};
