// LocalSpeech's core: its worker thread, which operations it accepts while another runs, and
// where each model's files live. Loading, preparing and recognising have files of their own.

#include "Services/LocalSpeech.h"

#include "Base/LocalFailure.h"
#include "Services/AppSettings.h"
#include "Services/LocalSpeechEngines.h"

#include "Platform/MLModel.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

LocalSpeech::LocalSpeech(QObject* parent)
    : QObject(parent), m_engines(std::make_unique<LocalSpeechEngines>())
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("LocalSpeech"));
    m_context = new QObject;
    // Moves to the worker with its parent; started by each job there.
    m_releaseTimer = new QTimer(m_context);
    m_releaseTimer->setSingleShot(true);
    m_releaseTimer->setInterval(releaseDelayMs);
    connect(m_releaseTimer, &QTimer::timeout, m_context, [] { MLModel::releaseUnusedMemory(); });
    m_context->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

LocalSpeech::~LocalSpeech()
{
    m_thread->quit();
    m_thread->wait();
    // Engines are released here, after the worker can no longer touch them.
}

void LocalSpeech::onWorker(std::function<void()> work)
{
    // The memory a job's model calls leave behind goes back to the system a little later: not
    // at once, because returning it holds the allocator's locks while the main thread is
    // publishing the result, and not between the calls of one job.
    QMetaObject::invokeMethod(
        m_context, [timer = m_releaseTimer, work = std::move(work)] {
            work();
            timer->start();
        },
        Qt::QueuedConnection);
}

void LocalSpeech::deliver(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void LocalSpeech::operate(bool allowed, const QString& refusal, std::function<void()> work, Done done)
{
    if (!allowed || !begin()) {
        auto error = std::make_exception_ptr(LocalFailure(refusal));
        deliver([done, error] { done(error); });
        return;
    }
    onWorker([this, work = std::move(work), done = std::move(done)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        end();
        deliver([done, error] { done(error); });
    });
}

std::optional<LocalModelChoice> LocalSpeech::activeModel() const
{
    const int value = m_activeMirror.load();
    if (value < 0)
        return std::nullopt;
    return static_cast<LocalModelChoice>(value);
}

void LocalSpeech::setActiveModel(std::optional<LocalModelChoice> model)
{
    m_engines->activeModel = model;
    m_activeMirror.store(model ? static_cast<int>(*model) : -1);
}

QString LocalSpeech::folder()
{
    // The data location is fixed for the life of the process, so computing it once is safe.
    static const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                    .filePath(QStringLiteral("com.korvena.dictaro/") + folderName(LocalModelChoice::whisper));
    return path;
}

QString LocalSpeech::folder(LocalModelChoice model)
{
    return QDir(QFileInfo(folder()).path()).filePath(folderName(model));
}

bool LocalSpeech::isInstalled(LocalModelChoice model)
{
    return QFileInfo::exists(QDir(folder(model)).filePath(AppSettings::installedMarker));
}

void LocalSpeech::transcribe(const QString& path, const QString& language, std::stop_token stop, Recognised done)
{
    // Filled on the worker, read on the owner's thread once the operation has ended.
    auto result = std::make_shared<SpeechResult>();
    operate(
        activeModel().has_value(), QStringLiteral("Модель ещё готовится. Дождитесь готовности."),
        [this, result, path, language, stop] { *result = transcribeOnWorker(path, language, stop); },
        [result, done](std::exception_ptr error) { done(*result, error); });
}

void LocalSpeech::prepare(LocalModelChoice model, bool download, Progress progress, std::stop_token stop, Done done)
{
    operate(
        true, QStringLiteral("Предыдущая операция ещё завершается. Повторите через несколько секунд."),
        [this, model, download, progress, stop] { prepareOnWorker(model, download, progress, stop); },
        std::move(done));
}

void LocalSpeech::remove(LocalModelChoice model, Done done)
{
    operate(
        true, QStringLiteral("Дождитесь завершения текущей операции."), [this, model] {
            unload(model);
            const QString path = folder(model);
            QFileInfo info(path);
            if (info.exists() || info.isSymLink()) {
                const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
                if (!removed)
                    throw SystemError(QStringLiteral("Не удалось удалить папку модели: %1").arg(path));
            }
        },
        std::move(done));
}
