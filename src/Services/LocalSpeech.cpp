#include "Services/LocalSpeech.h"

#include "Platform/LocalFailure.h"
#include "Services/LocalSpeechEngines.h"

#include "Platform/MLModel.h"

#include <QDir>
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
    QMetaObject::invokeMethod(m_context, [timer = m_releaseTimer, work = std::move(work)] {
        work();
        timer->start();
    }, Qt::QueuedConnection);
}

void LocalSpeech::deliver(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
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
                                    .filePath(QStringLiteral("com.korvena.dictaro/LocalModel"));
    return path;
}

QString LocalSpeech::folder(LocalModelChoice model)
{
    const QString parent = QFileInfo(folder()).path();
    switch (model) {
    case LocalModelChoice::whisper: return folder();
    case LocalModelChoice::parakeet: return QDir(parent).filePath(QStringLiteral("ParakeetV3"));
    case LocalModelChoice::gigaam: return QDir(parent).filePath(QStringLiteral("GigaAMV3"));
    }
    return folder();
}

void LocalSpeech::transcribe(const QString& path, const QString& language, std::stop_token stop, Recognised done)
{
    if (!activeModel() || !begin()) {
        auto error = std::make_exception_ptr(LocalFailure(QStringLiteral("Модель ещё готовится. Дождитесь готовности.")));
        deliver([done, error] { done({}, error); });
        return;
    }
    onWorker([this, path, language, stop, done] {
        SpeechResult result;
        std::exception_ptr error;
        try {
            result = transcribeOnWorker(path, language, stop);
        } catch (...) {
            error = std::current_exception();
        }
        end();
        deliver([done, result, error] { done(result, error); });
    });
}

void LocalSpeech::prepare(LocalModelChoice model, bool download, Progress progress, std::stop_token stop, Done done)
{
    if (!begin()) {
        auto error = std::make_exception_ptr(
            LocalFailure(QStringLiteral("Предыдущая операция ещё завершается. Повторите через несколько секунд.")));
        deliver([done, error] { done(error); });
        return;
    }
    onWorker([this, model, download, progress, stop, done] {
        std::exception_ptr error;
        try {
            prepareOnWorker(model, download, progress, stop);
        } catch (...) {
            error = std::current_exception();
        }
        end();
        deliver([done, error] { done(error); });
    });
}

void LocalSpeech::remove(LocalModelChoice model, Done done)
{
    if (!begin()) {
        auto error = std::make_exception_ptr(LocalFailure(QStringLiteral("Дождитесь завершения текущей операции.")));
        deliver([done, error] { done(error); });
        return;
    }
    onWorker([this, model, done] {
        std::exception_ptr error;
        try {
            unload(model);
            const QString path = folder(model);
            QFileInfo info(path);
            if (info.exists() || info.isSymLink()) {
                const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
                if (!removed)
                    throw SystemError(QStringLiteral("Не удалось удалить папку модели: %1").arg(path));
            }
        } catch (...) {
            error = std::current_exception();
        }
        end();
        deliver([done, error] { done(error); });
    });
}
