#pragma once

#include "Base/LocalFailure.h"
#include "Services/LocalSpeech.h"

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <vector>

// The speech service with its file list, its free-space figure and its engine stage in
// the test's hands; everything else (verification, transfers, moves, the marker) is real.
class InstallingSpeech : public LocalSpeech {
public:
    ModelManifest list;
    std::optional<int64_t> capacity = int64_t(1) << 50;
    // Runs in place of an engine load, on the worker; may throw.
    std::function<void(LocalModelChoice model, const QString& directory)> onLoad;
    int loads = 0;

protected:
    ModelManifest manifest(LocalModelChoice) const override { return list; }
    std::optional<int64_t> availableCapacity(const QString&) const override { return capacity; }
    void loadEngine(LocalModelChoice model, const QString& directory, std::stop_token stop) override
    {
        checkCancellation(stop);
        if (onLoad)
            onLoad(model, directory);
        m_loaded.insert(model);
        setActiveModel(model);
        ++loads;
    }
    bool engineLoaded(LocalModelChoice model) const override { return m_loaded.count(model) > 0; }

private:
    std::set<LocalModelChoice> m_loaded;
};

// What one preparation reported and how it ended.
struct Preparation {
    std::exception_ptr error;
    bool finished = false;
    std::vector<DownloadStatus> reports;

    QString message() const { return describe(error); }
};

// Starts a preparation; `report` sees every progress record on the thread that sends it.
class PreparationRun {
public:
    PreparationRun(LocalSpeech& speech, LocalModelChoice model, bool download, std::stop_token stop = {},
        std::function<void(const DownloadStatus&)> report = {})
    {
        speech.prepare(
            model, download,
            [this, report](const DownloadStatus& status) {
                {
                    std::lock_guard lock(m_mutex);
                    m_result.reports.push_back(status);
                }
                if (report)
                    report(status);
            },
            stop,
            [this](std::exception_ptr error) {
                m_result.error = error;
                m_result.finished = true;
                m_loop.quit();
            });
    }

    // Runs the event loop until the preparation ends (or a minute passes).
    Preparation wait()
    {
        if (!m_result.finished) {
            QTimer::singleShot(60000, &m_loop, &QEventLoop::quit);
            m_loop.exec();
        }
        std::lock_guard lock(m_mutex);
        return m_result;
    }

private:
    QEventLoop m_loop;
    std::mutex m_mutex;
    Preparation m_result;
};

inline Preparation prepareAndWait(LocalSpeech& speech, LocalModelChoice model, bool download, std::stop_token stop = {},
    std::function<void(const DownloadStatus&)> report = {})
{
    PreparationRun run(speech, model, download, stop, std::move(report));
    return run.wait();
}
