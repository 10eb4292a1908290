// A dictation of 5 s and one of 30 s through the speech service (LocalSpeech::transcribe, from
// the recorded file to the text) with a random-weight model of Whisper Large v3 Turbo's shape
// whose decoder is steered to write as many tokens as such a recording holds (about 25 for
// 5 s of Russian speech, 150 for 30 s; WhisperBenchFolder.h). Two services hold the same
// folder: one runs the modules as their graphs are ("today": float32, the plain graph), the
// other as the recogniser runs them now ("new"). Taken in turn, round after round; each
// figure is the median with the range, and `ratio` the median of new / today of the same
// round. Both must return the same text. Between two dictations the benchmark waits longer than
// the service's delay before it gives freed memory back, as a user pauses between dictations:
// each dictation starts from a trimmed heap, and neither service trims it during the other's.
//
// Needs about 5 GB of memory and 3.2 GB of temporary disk space per recording length.
// DICTARO_BENCH_ROUNDS sets the rounds (default 5); with DICTARO_BENCH_WHISPER_ENCODER_LAYERS=n
// only n encoder layers are built (every layer costs the same).
#include "WhisperBenchFolder.h"
#include "../tests/helpers/WavFixture.h"

#include <benchmark/benchmark.h>

#include "Services/LocalSpeech.h"
#include "Services/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

int encoderLayers()
{
    const char* value = std::getenv("DICTARO_BENCH_WHISPER_ENCODER_LAYERS");
    return value ? std::max(1, std::atoi(value)) : WhisperShape::encoderLayers;
}

int rounds()
{
    const char* value = std::getenv("DICTARO_BENCH_ROUNDS");
    return value ? std::max(1, std::atoi(value)) : 5;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The speech service with the Whisper recogniser in the form chosen.
class Speech : public LocalSpeech {
public:
    explicit Speech(WhisperNetwork::Tuning tuning) : m_tuning(tuning) {}

    void loadWhisper(const QString& directory)
    {
        std::exception_ptr error;
        QEventLoop loop;
        load(LocalModelChoice::whisper, directory, {}, [&](std::exception_ptr e) {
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

protected:
    std::unique_ptr<SpeechRecognizer> makeRecognizer(LocalModelChoice model, const QString& directory,
                                                     std::stop_token stop) override
    {
        if (model != LocalModelChoice::whisper)
            return LocalSpeech::makeRecognizer(model, directory, stop);
        WhisperConfiguration configuration;
        configuration.modelFolder = directory;
        configuration.tokenizerFolder = directory;
        configuration.seed = 1;
        configuration.tuning = m_tuning;
        return std::make_unique<WhisperTranscriber>(configuration, stop);
    }

private:
    WhisperNetwork::Tuning m_tuning;
};

// Longer than LocalSpeech's delay before it releases the memory that a dictation freed.
void pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// Noise at speech level: what the model hears does not change what it costs.
QString recording(const QTemporaryDir& folder, double seconds)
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

void dictation(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    const int words = int(state.range(1));
    QTemporaryDir temporary;
    const QString path = recording(temporary, seconds);
    torch::manual_seed(1);
    std::fprintf(stderr, "%.0f s: building a model with %d encoder layers that writes %d tokens\n", seconds,
                 encoderLayers(), words);
    WhisperBenchFolder folder(encoderLayers(), words);
    Speech today(WhisperNetwork::Tuning{false, false, false});
    Speech fresh{WhisperNetwork::Tuning{}};
    today.loadWhisper(folder.path());
    fresh.loadWhisper(folder.path());

    std::vector<double> todaySeconds, freshSeconds, ratios;
    QString todayText, freshText;
    for (auto _ : state)
        for (int round = 0; round < rounds(); ++round) {
            pause();
            todaySeconds.push_back(today.dictate(path, &todayText));
            pause();
            freshSeconds.push_back(fresh.dictate(path, &freshText));
            ratios.push_back(freshSeconds.back() / todaySeconds.back());
        }
    const auto range = [](const std::vector<double>& values) { return std::minmax_element(values.begin(), values.end()); };
    const auto [todayLow, todayHigh] = range(todaySeconds);
    const auto [freshLow, freshHigh] = range(freshSeconds);
    const auto [ratioLow, ratioHigh] = range(ratios);
    std::fprintf(stderr, "%2.0f s dictation: today %.3f s [%.3f, %.3f]  new %.3f s [%.3f, %.3f]  new/today %.3f [%.3f, %.3f]  "
                 "(%zu rounds); %lld words each, the texts %s\n",
                 seconds, median(todaySeconds), *todayLow, *todayHigh, median(freshSeconds), *freshLow, *freshHigh,
                 median(ratios), *ratioLow, *ratioHigh, ratios.size(), (long long)todayText.split(u' ', Qt::SkipEmptyParts).size(),
                 todayText == freshText ? "equal" : "DIFFER");
    state.counters["today_s"] = median(todaySeconds);
    state.counters["new_s"] = median(freshSeconds);
    state.counters["ratio"] = median(ratios);
    state.counters["texts_equal"] = todayText == freshText;
}

} // namespace

// {seconds, tokens written}
BENCHMARK(dictation)->Args({5, 25})->Args({30, 150})->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
