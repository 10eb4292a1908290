#pragma once

#include "Services/DictionaryRule.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <utility>

// The pieces of a whole dictation as a user makes it: the real application executable with
// its own configuration and the development model installed, the development models served
// over loopback for tests that fetch them, speech made with espeak-ng for the virtual
// microphone, and the accessibility bus switched on.

QString sourcePath(const QString& relative);
QString binaryPath(const QString& relative);
// Runs a program to its end and answers its exit code.
int run(const QString& program, const QStringList& arguments);

QStringList heldOutSentences();
// Speech from espeak-ng's default Russian voice at 16 kHz mono, as the microphone hears it.
QString speak(const QString& sentence, const QDir& folder);
// The development model does not get every held-out sentence right. Picks, from the
// `skip`-th on, a sentence (never heard in training) that the installed model itself
// recognises exactly from the same speech, with its speech, so what a test asserts is the
// road, not the model's accuracy.
std::pair<QString, QString> recognisableSentence(const QString& modelFolder, const QDir& scratch, int skip);

// The accessibility bus must be on for the paste to check its target.
void enableAccessibility();

// Serves the repository's models/ folder, and only that, where the file lists point.
class ModelServer {
public:
    ModelServer();
    ~ModelServer();

private:
    QTemporaryDir m_root;
    QProcess m_process;
};

// The application under test with its own configuration, data and temporary folders, the
// development GigaAM model installed in them.
class Dictaro {
public:
    explicit Dictaro(const QString& mode);
    ~Dictaro();

    // The dictionary is read at start: quit, store the rules, start again on the same folders.
    void restartWithRules(const QList<DictionaryRule>& rules);
    void start();
    void quit();
    // Waits until the start verified the installed files and loaded the engine.
    bool waitUntilReady();

    QString home() const { return m_home.path(); }
    qint64 pid() const { return m_process.processId(); }
    // The recording panel is on screen, as the user sees it before reaching for Escape.
    bool panelShown() const;
    QString modelFolder() const;
    QDir recordings() const;
    QStringList recordingFiles() const;
    // The first recording's audio beyond its header, or -1 while there is none.
    qint64 recordedBytes() const;
    QDateTime markerTime() const;
    QDateTime startedAt() const { return m_started; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QDateTime m_started;
};
