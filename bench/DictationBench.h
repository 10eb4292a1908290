#pragma once

// What the dictation benchmarks share: the speech service with one model loaded, a recording
// of noise at speech level, and one dictation measured in turn on the quiet machine and beside
// two busy processes (`yes > /dev/null`, as two other programs keeping two cores busy), round
// after round, so that a change in the machine's load weighs on both alike. A dictation is
// timed from the call of LocalSpeech::transcribe with the recorded file to the text's arrival:
// what a user waits for after releasing the shortcut. Between two dictations the benchmark
// waits longer than the service's delay before it gives freed memory back, as a user pauses.
//
// DICTARO_BENCH_ROUNDS sets the rounds (default 5).

#include "../tests/helpers/WavFixture.h"

#include <benchmark/benchmark.h>

#include "Services/LocalSpeech.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace DictationBench {

inline int rounds()
{
    const char* value = std::getenv("DICTARO_BENCH_ROUNDS");
    return value ? std::max(1, std::atoi(value)) : 5;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2]
                              : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine's load average over the last minute, as `uptime` gives it.
inline double loadAverage()
{
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// The speech service with a model loaded from a folder the benchmark built.
class Speech : public LocalSpeech {
public:
    void loadModel(LocalModelChoice model, const QString& directory)
    {
        std::exception_ptr error;
        QEventLoop loop;
        load(model, directory, {}, [&](std::exception_ptr e) {
            error = e;
            loop.quit();
        });
        loop.exec();
        if (error)
            std::rethrow_exception(error);
    }

    // Seconds from the call to the text's arrival on this thread.
    double dictate(const QString& recording, QString* text)
    {
        std::exception_ptr error;
        QEventLoop loop;
        const auto start = std::chrono::steady_clock::now();
        transcribe(recording, QStringLiteral("Русский"), {}, [&](SpeechResult result, std::exception_ptr e) {
            *text = result.text;
            error = e;
            loop.quit();
        });
        loop.exec();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (error)
            std::rethrow_exception(error);
        return seconds;
    }
};

// Longer than LocalSpeech's delay before it releases the memory that a dictation freed.
inline void pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// Noise at speech level: what the model hears does not change what it costs.
inline QString recording(const QTemporaryDir& folder, double seconds)
{
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (float& sample : samples)
        sample = std::clamp(normal(random), -1.0f, 1.0f);
    const QString path = folder.filePath(QStringLiteral("recording-%1s.wav").arg(seconds));
    writeFile(path, wav(WavFormat{}, pcm16(samples)));
    return path;
}

// Processes that keep one core each busy while the object lives.
class BusyProcesses {
public:
    explicit BusyProcesses(int count = 2)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", "exec yes > /dev/null", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid < 0)
                throw std::runtime_error("cannot start a busy process");
            m_pids.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (const pid_t pid : m_pids) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// One dictation on the quiet machine and beside two busy processes, in turn.
struct QuietAndBusy {
    std::string label;
    std::vector<double> quiet, busy;
    QString text;

    // One round: the quiet dictation first in even rounds, the busy one first in odd rounds.
    void round(const std::function<double(QString*, bool busy)>& dictate)
    {
        const auto quietly = [&] {
            pause();
            quiet.push_back(dictate(&text, false));
        };
        const auto busily = [&] {
            BusyProcesses others;
            pause();
            busy.push_back(dictate(&text, true));
        };
        if (quiet.size() % 2 == 0) {
            quietly();
            busily();
        } else {
            busily();
            quietly();
        }
    }

    void report(benchmark::State& state) const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < quiet.size(); ++i)
            ratios.push_back(busy[i] / quiet[i]);
        const auto [quietLow, quietHigh] = std::minmax_element(quiet.begin(), quiet.end());
        const auto [busyLow, busyHigh] = std::minmax_element(busy.begin(), busy.end());
        const auto [ratioLow, ratioHigh] = std::minmax_element(ratios.begin(), ratios.end());
        std::fprintf(stderr,
            "%s: quiet %.3f s [%.3f, %.3f]  busy %.3f s [%.3f, %.3f]  busy/quiet %.2f [%.2f, %.2f]  "
            "(%zu rounds, load average %.1f); %lld words\n",
            label.c_str(), median(quiet), *quietLow, *quietHigh, median(busy), *busyLow, *busyHigh,
            median(ratios), *ratioLow, *ratioHigh, quiet.size(), loadAverage(),
            (long long)text.split(u' ', Qt::SkipEmptyParts).size());
        state.counters[label + " quiet_s"] = median(quiet);
        state.counters[label + " busy_s"] = median(busy);
        state.counters[label + " busy/quiet"] = median(ratios);
    }
};

// A recording length dictated through a speech service that holds a loaded model.
struct Dictation {
    std::string label;
    double seconds;
    Speech* speech;
};

// Each dictation measured quiet and busy in turn, round after round, all of them in each
// round. No two dictations have the same length: each round's recordings are 30 ms longer
// than the last round's, so that nothing the runtime keeps per shape is reused as it never
// would be.
inline void inTurn(benchmark::State& state, const std::vector<Dictation>& dictations)
{
    QTemporaryDir temporary;
    std::vector<QuietAndBusy> figures;
    for (const Dictation& dictation : dictations)
        figures.push_back({dictation.label, {}, {}, {}});
    std::fprintf(stderr, "load average %.1f at the start\n", loadAverage());
    for (auto _ : state)
        for (int round = 0; round < rounds(); ++round)
            for (std::size_t i = 0; i < dictations.size(); ++i) {
                const double seconds = dictations[i].seconds + 0.03 * (2 * round + 1);
                const QString quietPath = recording(temporary, seconds);
                const QString busyPath = recording(temporary, seconds + 0.03);
                figures[i].round([&](QString* text, bool busy) {
                    return dictations[i].speech->dictate(busy ? busyPath : quietPath, text);
                });
            }
    for (const auto& figure : figures)
        figure.report(state);
}

// Dictations of 5 s and 30 s through `speech`; `name` labels the lines.
inline void fiveAndThirtySeconds(benchmark::State& state, const std::string& name, Speech& speech)
{
    inTurn(state, {{name + " 5 s", 5.0, &speech}, {name + " 30 s", 30.0, &speech}});
}

// A dictation benchmark's main: the speech service answers through the Qt event loop.
inline int run(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace DictationBench
