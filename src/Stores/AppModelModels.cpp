// AppModel's speech models: choosing, preparing (download, verification, loading), progress,
// cancelling and removing.

#include "Stores/AppModel.h"

#include "Base/LocalFailure.h"
#include "Platform/Defaults.h"
#include "Services/ByteCountFormatter.h"
#include "Services/Clock.h"
#include "Services/LocalSpeech.h"
#include "Services/ModelManifest.h"
#include "Services/SpeechService.h"

#include <QPointer>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// A download reports its bytes for every few kilobytes received: hundreds of times a second
// on a fast line, more than the main thread can draw while the machine is busy. A backlog of
// reports would freeze the windows (and what a screen reader asks of them) until the download
// ends. Within one stage the newest report is applied at most this often; the first report
// of a new stage is not held back.
constexpr std::chrono::milliseconds progressInterval{50};

} // namespace

// The newest report of one preparation that the main thread has not applied yet.
struct AppModel::ProgressMailbox {
    std::mutex lock;
    std::optional<DownloadStatus> latest;
    // The stage of the newest report received.
    QString stage;
    // A delivery is on its way to the main thread; later reports of the same stage only
    // replace `latest`.
    bool scheduled = false;
};

void AppModel::prepareModel(bool download)
{
    if (m_downloading)
        return;
    setDownloading(true);
    setInstalled(false);
    setPreparing(!download);
    setDownloadError(false);
    setLocalError(QString());
    setProgress(0);
    setBytesPerSecond(0);
    setDownloadedBytes(0);
    qint64 total = 0;
    try {
        for (const auto& file : ModelManifest::bundled(m_selectedModel).files)
            total += file.size;
    } catch (...) {
        total = 0; // the preparation itself reports why the list cannot be read
    }
    setTotalBytes(total);
    setDownloadStage(download ? QStringLiteral("Подключаемся к серверу модели…")
                              : QStringLiteral("Загружаем модель в память…"));
    m_downloadID = QUuid::createUuid();
    const QUuid token = m_downloadID;
    const LocalModelChoice model = m_selectedModel;
    const TaskHandle task = makeTask();
    m_downloadTask = task;
    emit canCancelDownloadChanged();
    QPointer<AppModel> self(this);

    // Called from the service's threads: keep the newest report and hop to the main thread,
    // where the token is tested.
    auto mailbox = std::make_shared<ProgressMailbox>();
    auto progress = [this, self, token, mailbox](const DownloadStatus& status) {
        {
            const std::lock_guard guard(mailbox->lock);
            const bool opensStage = status.stage != mailbox->stage;
            mailbox->stage = status.stage;
            mailbox->latest = status;
            if (mailbox->scheduled && !opensStage)
                return;
            mailbox->scheduled = true;
        }
        post(this, [self, token, mailbox] {
            if (self)
                self->deliverProgress(token, mailbox);
        });
    };
    m_speech->prepare(model, download, progress, task->token(), [self, task, download](std::exception_ptr error) {
        if (!self)
            return;
        if (!error && task->isCancelled())
            error = std::make_exception_ptr(Cancelled());
        if (!error) {
            self->setInstalled(true);
            self->showNotice(QStringLiteral("Модель готова. Можно диктовать локально."));
            if (download && !self->m_practiceCompleted) {
                self->setSection(Section::dictation);
                self->setIsTesting(true);
            }
        } else if (isCancellation(error)) {
            self->showNotice(QStringLiteral("Загрузка отменена. Проверенные файлы сохранены для повтора."));
        } else if (task->isCancelled()) {
            self->showNotice(QStringLiteral("Загрузка отменена"));
        } else {
            self->setDownloadError(true);
            self->setLocalError(describe(error));
        }
        self->m_downloadID = QUuid::createUuid();
        self->setDownloading(false);
        self->setPreparing(false);
        self->m_downloadTask.reset();
        emit self->canCancelDownloadChanged();
    });
}

void AppModel::deliverProgress(const QUuid& token, const std::shared_ptr<ProgressMailbox>& mailbox)
{
    std::optional<DownloadStatus> status;
    {
        const std::lock_guard guard(mailbox->lock);
        const auto wait = progressInterval - (m_clock->now() - m_progressApplied);
        if (mailbox->latest && mailbox->latest->stage == m_downloadStage && wait > wait.zero()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
            m_clock->singleShot(ms, this, [this, token, mailbox] { deliverProgress(token, mailbox); });
            return;
        }
        status = std::exchange(mailbox->latest, std::nullopt);
        mailbox->scheduled = false;
    }
    if (!status || m_downloadID != token || !m_downloading)
        return;
    m_progressApplied = m_clock->now();
    updateProgress(*status);
}

void AppModel::updateProgress(const DownloadStatus& status)
{
    const QDateTime now = m_clock->currentDateTime();
    const double dt = m_progressDate.msecsTo(now) / 1000.0;
    if (status.stage == m_downloadStage) {
        if (dt >= 0.3) {
            const double instant = double(std::max<qint64>(status.bytes - m_progressBytes, 0)) / dt;
            setBytesPerSecond(m_bytesPerSecond == 0 ? instant : 0.35 * instant + 0.65 * m_bytesPerSecond);
            m_progressDate = now;
            m_progressBytes = status.bytes;
        }
    } else {
        m_progressDate = now;
        m_progressBytes = status.bytes;
        setBytesPerSecond(0);
    }
    setDownloadStage(status.stage);
    setDownloadedBytes(status.bytes);
    setTotalBytes(status.total);
    setProgress(double(status.bytes) / double(std::max<qint64>(status.total, 1)));
    setPreparing(!status.downloading);
}

QString AppModel::downloadSummary() const
{
    const QString bytes = ByteCountFormatter::format(m_downloadedBytes) + QStringLiteral(" / ")
        + ByteCountFormatter::format(m_totalBytes);
    if (!(m_bytesPerSecond > 0) || m_preparing)
        return bytes;
    const double remaining = double(std::max<qint64>(m_totalBytes - m_downloadedBytes, 0)) / m_bytesPerSecond;
    // A trickle of bytes can promise more seconds than any integer holds; show the largest.
    const double limit = double(std::numeric_limits<int64_t>::max());
    const int64_t seconds = std::isfinite(remaining) && remaining < limit ? int64_t(remaining)
                                                                          : std::numeric_limits<int64_t>::max();
    return bytes + QStringLiteral(" · ") + QString::asprintf("%.1f", m_bytesPerSecond / 1000000.0)
        + QStringLiteral(" МБ/с · ≈ ") + QString::number(seconds / 60) + QStringLiteral(" мин ")
        + QString::number(seconds % 60) + QStringLiteral(" с");
}

bool AppModel::canCancelDownload() const
{
    return m_downloadTask && !m_downloadTask->isCancelled();
}

void AppModel::selectModel(LocalModelChoice model)
{
    if (!canChangeModel() || model == m_selectedModel)
        return;
    cancelDictation();
    setSelectedModel(model);
    reportSettingsWrite(m_defaults->setObject(AppSettings::keyModel, rawValue(model)));
    if (model == LocalModelChoice::gigaam) {
        setLanguage(AppSettings::languageRussian);
        reportSettingsWrite(m_defaults->setObject(AppSettings::keyLanguage, AppSettings::languageRussian));
    }
    setInstalled(false);
    setDownloadError(false);
    setLocalError(QString());
    setLastResult(QString());
    setTestText(QString());
    setTestCompleted(false);
    if (LocalSpeech::isInstalled(model))
        prepareModel(false);
    // Clearing the last error above must not hide that the choice was not saved.
    if (!m_settingsSaved)
        reportSettingsWrite(false);
}

void AppModel::startDownload()
{
    if (m_downloading || m_installed)
        return;
    setLocalSelected(true);
    setSection(Section::settings);
    save();
    prepareModel(true);
    if (!m_settingsSaved)
        reportSettingsWrite(false);
}

void AppModel::cancelDownload()
{
    if (!m_downloadTask || m_downloadTask->isCancelled())
        return;
    m_downloadID = QUuid::createUuid();
    m_downloadTask->cancel();
    emit canCancelDownloadChanged();
    setPreparing(true);
    setDownloadStage(QStringLiteral("Отменяем…"));
}

void AppModel::removeModel()
{
    if (!canChangeModel())
        return;
    cancelDictation();
    const LocalModelChoice model = m_selectedModel;
    setDownloading(true);
    setPreparing(true);
    setDownloadStage(QStringLiteral("Удаляем выбранную модель…"));
    QPointer<AppModel> self(this);
    m_speech->remove(model, [self](std::exception_ptr error) {
        if (!self)
            return;
        if (!error) {
            self->setInstalled(false);
            self->setLastResult(QString());
            self->setTestText(QString());
            self->setTestCompleted(false);
            self->showNotice(QStringLiteral("Модель удалена с компьютера"));
        } else {
            self->setLocalError(describe(error));
        }
        self->setDownloading(false);
        self->setPreparing(false);
    });
}
