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
#include "WhisperSpeech.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using DictationBench::median;
using DictationBench::pause;
using DictationBench::recording;
using DictationBench::rounds;

int encoderLayers()
{
    const char* value = std::getenv("DICTARO_BENCH_WHISPER_ENCODER_LAYERS");
    return value ? std::max(1, std::atoi(value)) : WhisperShape::encoderLayers;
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
    WhisperSpeech today(WhisperNetwork::Tuning{false, false, false});
    WhisperSpeech fresh{WhisperNetwork::Tuning{}};
    today.loadModel(LocalModelChoice::whisper, folder.path());
    fresh.loadModel(LocalModelChoice::whisper, folder.path());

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
    return DictationBench::run(argc, argv);
}
