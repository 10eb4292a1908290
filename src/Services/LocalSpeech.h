#pragma once

#include "Services/LocalModelChoice.h"
#include "Services/ModelManifest.h"
#include "Services/SpeechService.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QThread;
class QTimer;
class SpeechRecognizer;
struct LocalSpeechEngines;

// The only place where speech is recognised. Operations run one at a time on a worker
// thread owned by the service; `busy` is tested and set on the caller's thread, so a
// second operation is refused at once instead of queueing behind the first. Results
// and errors come back on the thread that owns the service (the main thread).
class LocalSpeech : public QObject, public SpeechService {
    Q_OBJECT
public:
    explicit LocalSpeech(QObject* parent = nullptr);
    ~LocalSpeech() override;

    void prepare(LocalModelChoice model, bool download, Progress progress, std::stop_token stop, Done done) override;
    void transcribe(const QString& path, const QString& language, std::stop_token stop, Recognised done) override;
    void remove(LocalModelChoice model, Done done) override;

    bool busy() const { return m_busy.load(); }
    // The engine that `transcribe` uses; read on the owner's thread between operations.
    std::optional<LocalModelChoice> activeModel() const;

    static QString folder();
    static QString folder(LocalModelChoice model);
    // The model counts as on this computer when its folder holds the marker that a finished
    // preparation leaves, whether or not it was loaded in this run.
    static bool isInstalled(LocalModelChoice model);
    // Size, then digest, in 1 MiB blocks; throws Cancelled between blocks.
    static bool valid(const QString& path, const ModelManifest::File& file, std::stop_token stop = {});

protected:
    // Test-and-set of `busy`; false when another operation holds it.
    bool begin() { return !m_busy.exchange(true); }
    void end() { m_busy.store(false); }
    // Runs `work` on the service's worker thread.
    void onWorker(std::function<void()> work);
    // Runs `work` on the owner's thread.
    void deliver(std::function<void()> work);
    // One operation of the service: refused at once with `refusal` unless `allowed` and no
    // other operation holds `busy`; otherwise `work` runs on the worker and `done` gets its
    // error, if any, on the owner's thread.
    void operate(bool allowed, const QString& refusal, std::function<void()> work, Done done);
    // The last stage of `prepare` alone, for a folder the caller has already verified.
    void load(LocalModelChoice model, const QString& directory, std::stop_token stop, Done done);
    // Creates the recogniser of `model` from its folder, on the worker thread. Throws.
    virtual std::unique_ptr<SpeechRecognizer> makeRecognizer(LocalModelChoice model, const QString& directory,
        std::stop_token stop);

    // What a preparation stands on, overridable so tests can run it without real engines,
    // with their own file lists, and against any free-space figure. All run on the worker.
    virtual void loadEngine(LocalModelChoice model, const QString& directory, std::stop_token stop);
    virtual bool engineLoaded(LocalModelChoice model) const;
    virtual ModelManifest manifest(LocalModelChoice model) const;
    // Free bytes on the volume of `directory`; none when the volume does not say.
    virtual std::optional<int64_t> availableCapacity(const QString& directory) const;
    // Records the active model for the worker and mirrors it for readers on other threads.
    void setActiveModel(std::optional<LocalModelChoice> model);

private:
    void unload(LocalModelChoice model);
    void prepareOnWorker(LocalModelChoice model, bool download, const Progress& progress, std::stop_token stop);
    SpeechResult transcribeOnWorker(const QString& path, const QString& language, std::stop_token stop);

    std::atomic<bool> m_busy{false};
    std::atomic<int> m_activeMirror{-1};
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    QTimer* m_releaseTimer = nullptr; // lives on the worker
    static constexpr int releaseDelayMs = 2000;
    // Engines and the active model belong to the worker thread.
    std::unique_ptr<LocalSpeechEngines> m_engines;
};
