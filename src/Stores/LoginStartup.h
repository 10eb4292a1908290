#pragma once

#include <QObject>
#include <QString>
#include <memory>

class Defaults;

// Start at login through the desktop's autostart list. A status equal to the stored one is
// kept without a change signal. Main thread only.
//
// macOS can also answer "requires approval" (the user must allow the item in the system's
// settings); an XDG autostart entry needs no approval, so that status never occurs here.
class LoginStartup : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    enum class Status { notRegistered = 0,
        enabled = 1,
        notFound = 3 };
    Q_ENUM(Status)

    // `executable` is what the entry starts; `installedBinDir` the install prefix's bin
    // folder, where an installed copy lives.
    LoginStartup(QString executable, QString installedBinDir, std::shared_ptr<Defaults> defaults,
        bool testHost, QObject* parent = nullptr);
    ~LoginStartup() override;

    // The one instance for this process: the running executable, the standard defaults.
    static LoginStartup* shared();
    static QString applicationId();

    Status status() const { return m_status; }
    const QString& errorMessage() const { return m_errorMessage; }

    void setEnabled(bool enabled);
    // Switches start at login on once per user, for an installed copy only.
    void enableDefaultOnce();
    // Reads the entry again (the user may have changed it in the desktop's own settings).
    void refresh();

    bool isInstalledCopy() const;
    QString entryPath() const;

signals:
    void statusChanged();
    void errorMessageChanged();

private:
    void setStatus(Status value);
    void setErrorMessage(const QString& value);
    Status readStatus() const;

    QString m_executable;
    QString m_installedBinDir;
    std::shared_ptr<Defaults> m_defaults;
    bool m_testHost = false;
    Status m_status = Status::notRegistered;
    QString m_errorMessage;
};
