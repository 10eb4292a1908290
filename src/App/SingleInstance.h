#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running Dictaro per user session: two would fight over the shortcut grab and the
// recordings. The first process holds a lock file and listens on a local socket, both in
// $XDG_RUNTIME_DIR; a later launch finds the lock taken, tells the first one to reopen
// through the socket, and ends. A later start at login ends without a word: the running
// instance stays as it is.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the lock and the socket; empty means the session's runtime folder.
    explicit SingleInstance(QString folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Later { reopens,
        leavesItAlone };
    // True when this process is the first and now listens; false when another one runs.
    // That one is then told to reopen (or could not be reached, which the log says), or,
    // for a launch that `leavesItAlone`, not contacted at all.
    bool claim(Later later = Later::reopens);

    QString socketPath() const;

signals:
    // Another launch asked this instance to come forward.
    void reopenRequested();

private:
    bool handOver();
    void listen();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
