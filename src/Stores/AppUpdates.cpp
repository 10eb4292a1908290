/*
 * Checks a release document on the product site on a worker thread and reports whether a newer
 * build exists, then lets the user open its download in the browser. check starts a std::jthread
 * that fetches and validates the document, then queues fetchFinished back on the object's thread.
 * fetchFinished compares build numbers, sets the message, and either hands the outcome to a
 * presenter or ends the check at once. endCheck clears the checking flag and emits finished, which
 * lets a later check start; each setter stores its value and emits its change signal.
 */
#include "Stores/AppUpdates.h"

#include "BuildInfo.h"

#include "Base/LocalFailure.h"
#include "Base/Log.h"
#include "Platform/HttpGet.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Passed to httpGet as the byte cap; an answer that exceeds it comes back marked overrun and is
// refused below.
constexpr int64_t documentLimit = 16384;

const QString checkFailed = QStringLiteral(
    "Не удалось проверить обновления. Проверьте подключение к интернету и попробуйте ещё раз.");

// Runs on the worker thread: the document, or the reason it was refused.
PublicRelease fetchPublicRelease(const QString& base, std::chrono::seconds timeout, std::stop_token stop)
{
    const QString address = base + QStringLiteral("/downloads/latest.json");
    const HttpGetResult answer = httpGet(address, documentLimit, timeout, stop);
    if (answer.status != 200)
        throw ReleaseRefused("the site answered with status " + std::to_string(answer.status));
    if (answer.url != address)
        throw ReleaseRefused("the answer came from another address");
    if (answer.overrun)
        throw ReleaseRefused("the release document is larger than 16384 bytes");
    return PublicRelease::decode(answer.body);
}

} // namespace

AppUpdates::AppUpdates(QString base, qint64 currentBuild, std::chrono::seconds timeout, QObject* parent)
    : QObject(parent)
    , m_base(std::move(base))
    , m_currentBuild(currentBuild)
    , m_timeout(timeout)
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

// Joining matters because the worker lambda captures this; the object must not be destroyed while
// the thread can still use it.
AppUpdates::~AppUpdates()
{
    // The transfer notices the stop within about a second; its result is then dropped.
    m_worker.request_stop();
    if (m_worker.joinable())
        m_worker.join();
}

AppUpdates* AppUpdates::shared()
{
    static AppUpdates* const instance = new AppUpdates(productSite(), buildNumber(), std::chrono::seconds(20),
        QCoreApplication::instance());
    return instance;
}

QString AppUpdates::productSite()
{
    return QStringLiteral(DICTARO_PRODUCT_SITE);
}

qint64 AppUpdates::buildNumber()
{
    return parseBuild(QStringLiteral(DICTARO_BUILD));
}

qint64 AppUpdates::parseBuild(const QString& text)
{
    // The anchored pattern accepts only an optional sign and digits, so "+42" gives 42 while "12a"
    // or an empty text gives 0; toLongLong's ok flag also turns a value beyond qint64 into 0.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString AppUpdates::installedVersion()
{
    const QString version = QStringLiteral(DICTARO_VERSION);
    return version.isEmpty() ? QStringLiteral("—") : version;
}

void AppUpdates::check(bool showDialog)
{
    // A check that is still running makes this call do nothing; the flag is cleared only by
    // endCheck.
    if (m_checking)
        return;
    setChecking(true);
    setAvailable(std::nullopt);
    setFailed(false);
    setMessage(QStringLiteral("Проверяем обновления…"));
    qCInfo(lcUpdates) << "checking" << m_base + QStringLiteral("/downloads/latest.json");
    if (m_worker.joinable())
        m_worker.join(); // the last check's thread has already posted its result
    // The base address and timeout are copied into the thread, so the fetch reads no members; a
    // failed fetch or validation passes on the exception's what() text as the failure.
    m_worker = std::jthread([this, showDialog, base = m_base, timeout = m_timeout](std::stop_token stop) {
        std::optional<PublicRelease> release;
        QString failure;
        try {
            release = fetchPublicRelease(base, timeout, stop);
            release->validate(base);
        } catch (const Cancelled&) {
            return;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // Queued with this as context, so fetchFinished and every setter it calls run on the
        // object's thread, not the worker's.
        QMetaObject::invokeMethod(
            this, [this, release, failure, showDialog] {
                fetchFinished(release, failure, showDialog);
            },
            Qt::QueuedConnection);
    });
}

void AppUpdates::fetchFinished(std::optional<PublicRelease> release, QString failure, bool showDialog)
{
    // A build number of 0 or less, which is what parseBuild returns for text it rejects, cannot be
    // compared, so even a fetched release ends as a failure.
    if (release && m_currentBuild <= 0)
        failure = QStringLiteral("this build carries no build number to compare");
    if (!failure.isEmpty()) {
        qCWarning(lcUpdates) << "update check failed:" << failure;
        setFailed(true);
        setMessage(checkFailed);
    } else if (m_currentBuild < release->build) {
        qCInfo(lcUpdates) << "version" << release->version << "build" << release->build << "is available";
        setAvailable(release);
        setMessage(QStringLiteral("Доступна версия ") + release->version + QLatin1Char('.'));
    } else {
        qCInfo(lcUpdates) << "up to date, build" << m_currentBuild;
        setMessage(QStringLiteral("У вас последняя версия — ") + installedVersion() + QLatin1Char('.'));
    }
    // With a presenter, the check stays open until the presenter calls the callback it receives;
    // the QPointer makes that callback do nothing once the object is gone.
    if (showDialog && m_presenter) {
        m_presenter(*this, [self = QPointer<AppUpdates>(this)] {
            if (self)
                self->endCheck();
        });
        return;
    }
    endCheck();
}

void AppUpdates::endCheck()
{
    if (!m_checking)
        return;
    setChecking(false);
    emit finished();
}

void AppUpdates::download()
{
    if (!m_available)
        return;
    // m_openUrl is QDesktopServices::openUrl unless replaced; when it returns false, the message
    // names the host of the site address instead.
    if (m_openUrl(QUrl(m_available->downloadURL))) {
        qCInfo(lcUpdates) << "opened" << m_available->downloadURL << "in the browser";
        setMessage(QStringLiteral("Скачивание открыто в браузере. Распакуйте архив, закройте «Диктаро» "
                                  "и замените им установленную программу."));
        setFailed(false);
    } else {
        qCWarning(lcUpdates) << "no browser opened" << m_available->downloadURL;
        setFailed(true);
        setMessage(QStringLiteral("Не удалось открыть скачивание. Загрузите новую версию с ")
            + QUrl(m_base).host() + QLatin1Char('.'));
    }
}

void AppUpdates::setChecking(bool value)
{
    m_checking = value;
    emit checkingChanged();
}

void AppUpdates::setAvailable(const std::optional<PublicRelease>& value)
{
    m_available = value;
    emit availableChanged();
}

void AppUpdates::setMessage(const QString& value)
{
    m_message = value;
    emit messageChanged();
}

void AppUpdates::setFailed(bool value)
{
    m_failed = value;
    emit failedChanged();
}
