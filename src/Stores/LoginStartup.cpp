/*
 * Manages whether the desktop's autostart list starts this executable at login, through a
 * LoginItem built afresh from the application id and the executable for every read or change. The
 * status is cached in m_status: it is read once at construction and again by refresh, by
 * setEnabled after each change and by enableDefaultOnce. setEnabled records any failure text in
 * errorMessage before rereading the status. enableDefaultOnce is gated by the test-host flag, by
 * the executable's folder and by a stored defaults flag. Both setters emit their signals only when
 * the value differs.
 */
#include "Stores/LoginStartup.h"

#include "BuildInfo.h"

#include "Base/Log.h"
#include "Base/TestHost.h"
#include "Platform/Defaults.h"
#include "Platform/LoginItem.h"
#include "Services/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Nothing of the item is kept between calls; each caller gets a new one for the given executable.
LoginItem autostart(const QString& executable)
{
    return LoginItem(LoginStartup::applicationId(), executable);
}

// canonicalFilePath is empty for a path that does not exist, so the fallback still yields a
// comparable, cleaned string; for example, "/usr/bin/" becomes "/usr/bin".
QString canonicalFolder(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

LoginStartup::LoginStartup(QString executable, QString installedBinDir, std::shared_ptr<Defaults> defaults,
    bool testHost, QObject* parent)
    : QObject(parent)
    , m_executable(std::move(executable))
    , m_installedBinDir(std::move(installedBinDir))
    , m_defaults(std::move(defaults))
    , m_testHost(testHost)
{
    // Read here so that the first status() already matches the autostart list, without a change
    // signal.
    m_status = readStatus();
}

LoginStartup::~LoginStartup() = default;

LoginStartup* LoginStartup::shared()
{
    static LoginStartup* const instance = new LoginStartup(QCoreApplication::applicationFilePath(),
        QStringLiteral(DICTARO_INSTALL_BINDIR), Defaults::standard(), isTestHost(), QCoreApplication::instance());
    return instance;
}

QString LoginStartup::applicationId()
{
    return QStringLiteral("dictaro");
}

QString LoginStartup::entryPath() const
{
    return autostart(m_executable).entryPath();
}

// "missing" maps to notFound; "absent" falls through to notRegistered.
LoginStartup::Status LoginStartup::readStatus() const
{
    switch (autostart(m_executable).state()) {
    case LoginItem::State::enabled:
        return Status::enabled;
    case LoginItem::State::missing:
        return Status::notFound;
    case LoginItem::State::absent:
        break;
    }
    return Status::notRegistered;
}

void LoginStartup::refresh()
{
    setStatus(readStatus());
}

void LoginStartup::setEnabled(bool enabled)
{
    setErrorMessage(QString());
    const LoginItem entry = autostart(m_executable);
    // add and remove return an empty string on success and the failure text otherwise.
    const QString failure = enabled ? entry.add(QStringLiteral("Диктаро"), QStringLiteral("--login-item"))
                                    : entry.remove();
    if (failure.isEmpty()) {
        qCInfo(lcStartup) << (enabled ? "start at login on:" : "start at login off:") << entry.entryPath();
    } else {
        qCWarning(lcStartup) << "could not change" << entry.entryPath() << "-" << failure;
        setErrorMessage(QStringLiteral("Не удалось изменить автозапуск: ") + failure);
    }
    // The status is read again after success or failure alike, so it shows whatever the list now
    // holds.
    refresh();
}

bool LoginStartup::isInstalledCopy() const
{
    // Both sides are made canonical, so a symlinked or trailing-slash install folder still
    // matches: /usr/bin/dictaro with an install bin folder of /usr/bin counts as installed.
    return canonicalFolder(QFileInfo(m_executable).absolutePath()) == canonicalFolder(m_installedBinDir);
}

void LoginStartup::enableDefaultOnce()
{
    if (m_testHost)
        return;
    // A copy run from a build tree or copied elsewhere is left alone; only the installed
    // copy switches start at login on by itself.
    if (!isInstalledCopy())
        return;
    if (m_defaults->boolean(AppSettings::keyStartupDefaultApplied))
        return;
    // Refreshed first so that an entry already enabled or notFound is left as it is; only
    // notRegistered leads to registration.
    setStatus(readStatus());
    // Written before the attempt: a registration that fails, or that the user undoes later,
    // is never retried.
    m_defaults->setBool(AppSettings::keyStartupDefaultApplied, true);
    if (m_status == Status::notRegistered)
        setEnabled(true);
}

void LoginStartup::setStatus(Status value)
{
    if (m_status == value)
        return;
    m_status = value;
    emit statusChanged();
}

void LoginStartup::setErrorMessage(const QString& value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = value;
    emit errorMessageChanged();
}
