#pragma once

#include "Stores/PublicRelease.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

// The update check: fetches the product site's release document on the user's request,
// checks it strictly and says whether a newer build exists. The network request runs on a
// thread of its own; every property lives on the main thread. Each assignment of a
// property notifies, equal or not.
class AppUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

public:
    // Shows the result alert of a check started with showDialog, which may call download(),
    // and calls `closed` once the user has closed it. The alert must not hold up the rest of
    // the application while it waits: the check ends only when `closed` is called.
    using Presenter = std::function<void(AppUpdates& updates, std::function<void()> closed)>;
    // Opens an address in the desktop's browser; false when nothing opened it.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    explicit AppUpdates(QString base = productSite(), qint64 currentBuild = buildNumber(),
        std::chrono::seconds timeout = std::chrono::seconds(20), QObject* parent = nullptr);
    ~AppUpdates() override;

    // The one instance the menus and the settings card observe; lives as long as the application.
    static AppUpdates* shared();

    // The product site: an https address without a path or trailing slash, fixed at build time.
    static QString productSite();
    // This build's number; 0 when the build carries none that parses.
    static qint64 buildNumber();
    static qint64 parseBuild(const QString& text);
    static QString installedVersion();

    bool checking() const { return m_checking; }
    const std::optional<PublicRelease>& available() const { return m_available; }
    const QString& message() const { return m_message; }
    bool failed() const { return m_failed; }
    qint64 currentBuild() const { return m_currentBuild; }

    // Starts a check unless one runs; returns at once.
    void check(bool showDialog);
    void download();

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

signals:
    void checkingChanged();
    void availableChanged();
    void messageChanged();
    void failedChanged();
    // A check ended and its alert, if any, was closed.
    void finished();

private:
    void setChecking(bool value);
    void setAvailable(const std::optional<PublicRelease>& value);
    void setMessage(const QString& value);
    void setFailed(bool value);

    void fetchFinished(std::optional<PublicRelease> release, QString failure, bool showDialog);
    void endCheck();

    const QString m_base;
    const qint64 m_currentBuild;
    const std::chrono::seconds m_timeout;
    bool m_checking = false;
    std::optional<PublicRelease> m_available;
    QString m_message;
    bool m_failed = false;
    Presenter m_presenter;
    UrlOpener m_openUrl;
    std::jthread m_worker;
};
