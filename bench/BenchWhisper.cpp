// One 30 s window through a random-weight model of Whisper Large v3 Turbo's shape
// (WhisperBenchFolder.h), run through the recogniser's own network code twice in the same
// process: as the modules' graphs are ("today": float32, the plain graph) and as the
// recogniser runs them now ("new": the fused operators, bfloat16 products where the processor
// has them). The two are taken in turn, round after round, so that a change in the machine's
// load weighs on both alike; each figure is the median with the range, and `ratio` is the
// median of new / today of the same round. Measured: the log-mel front end, the encoder, the
// cross-attention keys and values of a window, and one decoder step with 10, 200 and 400
// tokens already decoded. `Agreement` decodes the same window through both, token by token,
// and reports how many tokens agree and, where they differ, how much less likely today's form
// finds the new token than its own (in natural-log units).
//
// The models take about 5 GB of memory and 3.2 GB of temporary disk space. With
// DICTARO_BENCH_WHISPER_ENCODER_LAYERS=n only n encoder layers are built; the encoder time then
// scales by about 32 / n (every layer costs the same). DICTARO_BENCH_ROUNDS sets the rounds
// (default 5 for the encoder, four times as many for the rest).
#include "WhisperBenchFolder.h"

#include <benchmark/benchmark.h>

#include "Services/WhisperFeatureExtractor.h"
#include "Services/WhisperNetwork.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>

namespace {

using namespace WhisperShape;

constexpr int startOfTranscript = 50258;
constexpr int russian = 50263;
constexpr int transcribe = 50360;

int encoderLayers()
{
    const char* value = std::getenv("DICTARO_BENCH_WHISPER_ENCODER_LAYERS");
    return value ? std::max(1, std::atoi(value)) : WhisperShape::encoderLayers;
}

int rounds(int base)
{
    const char* value = std::getenv("DICTARO_BENCH_ROUNDS");
    return (value ? std::max(1, std::atoi(value)) : 5) * base / 5;
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Today's and the new form of one measurement, round by round.
struct InTurn {
    std::vector<double> today, fresh;

    void report(benchmark::State& state, const std::string& name, double unit) const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < today.size(); ++i)
            ratios.push_back(fresh[i] / today[i]);
        const auto [todayLow, todayHigh] = std::minmax_element(today.begin(), today.end());
        const auto [freshLow, freshHigh] = std::minmax_element(fresh.begin(), fresh.end());
        const auto [ratioLow, ratioHigh] = std::minmax_element(ratios.begin(), ratios.end());
        state.counters[name + "today"] = median(today) * unit;
        state.counters[name + "new"] = median(fresh) * unit;
        state.counters[name + "ratio"] = median(ratios);
        std::fprintf(stderr, "%-10s today %8.3f [%8.3f, %8.3f]  new %8.3f [%8.3f, %8.3f]  new/today %.3f [%.3f, %.3f]  (%zu rounds)\n",
            name.c_str(), median(today) * unit, *todayLow * unit, *todayHigh * unit, median(fresh) * unit,
            *freshLow * unit, *freshHigh * unit, median(ratios), *ratioLow, *ratioHigh, today.size());
    }
};

// Built once for all benchmarks: building and loading take minutes.
struct Model {
    std::unique_ptr<WhisperBenchFolder> folder;
    std::unique_ptr<WhisperNetwork> today;
    std::unique_ptr<WhisperNetwork> fresh;
    std::unique_ptr<WhisperFeatureExtractor> features;
    std::vector<float> samples;
    std::vector<float> mel;
    MLTensor todayFeatures;
    MLTensor freshFeatures;

    Model()
    {
        const int layers = encoderLayers();
        std::fprintf(stderr, "building: %d encoder layers, %d decoder layers, width %d, %d heads, %d tokens\n", layers,
            decoderLayers, width, heads, vocabulary);
        torch::manual_seed(1);
        std::fprintf(stderr, "  built and saved in %.1f s\n",
            secondsOf([&] { folder = std::make_unique<WhisperBenchFolder>(layers); }));
        std::fprintf(stderr, "  today's form loaded in %.1f s\n", secondsOf([&] {
            today = std::make_unique<WhisperNetwork>(folder->path(), WhisperNetwork::Tuning{false, false, false});
        }));
        std::fprintf(stderr, "  new form loaded in %.1f s\n",
            secondsOf([&] { fresh = std::make_unique<WhisperNetwork>(folder->path()); }));
        today->setVocabularySize(vocabulary);
        fresh->setVocabularySize(vocabulary);

        std::vector<float> filters(std::size_t(mels) * WhisperFeatureExtractor::bins, 0.01f);
        features = std::make_unique<WhisperFeatureExtractor>(std::move(filters), mels);
        std::mt19937 random(7);
        std::normal_distribution<float> normal(0.0f, 0.1f);
        samples.resize(WhisperFeatureExtractor::windowSamples);
        for (float& sample : samples)
            sample = normal(random);
        mel = features->logMel(samples.data(), samples.size());
        // TorchScript profiles the first calls and optimises later ones: what loading pays.
        for (int run = 1; run <= 2; ++run)
            for (const auto& [name, network, audio] : {std::tuple{"today", today.get(), &todayFeatures},
                     std::tuple{"new", fresh.get(), &freshFeatures}}) {
                std::fprintf(stderr, "  %s: encoder call %d: %.2f s", name, run,
                    secondsOf([&] { *audio = network->encode(mel, mels); }));
                std::fprintf(stderr, ", cross %.3f s", secondsOf([&] { network->beginWindow(*audio); }));
                std::fprintf(stderr, ", step %.3f s\n", secondsOf([&] { network->step(1, 0); }));
            }
    }
};

Model& model()
{
    static Model instance;
    return instance;
}

void logMel(benchmark::State& state)
{
    Model& m = model();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.features->logMel(m.samples.data(), m.samples.size()));
}

void encoderInTurn(benchmark::State& state)
{
    Model& m = model();
    InTurn figures;
    for (auto _ : state)
        for (int round = 0; round < rounds(5); ++round) {
            figures.today.push_back(secondsOf([&] { benchmark::DoNotOptimize(m.today->encode(m.mel, mels)); }));
            figures.fresh.push_back(secondsOf([&] { benchmark::DoNotOptimize(m.fresh->encode(m.mel, mels)); }));
        }
    figures.report(state, "encoder_s_", 1.0);
    state.counters["layers"] = encoderLayers();
}

void crossInTurn(benchmark::State& state)
{
    Model& m = model();
    InTurn figures;
    for (auto _ : state)
        for (int round = 0; round < rounds(20); ++round) {
            figures.today.push_back(secondsOf([&] { m.today->beginWindow(m.todayFeatures); }));
            figures.fresh.push_back(secondsOf([&] { m.fresh->beginWindow(m.freshFeatures); }));
        }
    figures.report(state, "cross_ms_", 1000.0);
}

// Steps at 10, 200 and 400 tokens decoded, today's and the new form in turn.
void decoderStepsInTurn(benchmark::State& state)
{
    Model& m = model();
    const int offsets[] = {10, 200, 400};
    for (WhisperNetwork* network : {m.today.get(), m.fresh.get()}) {
        network->beginWindow(network == m.today.get() ? m.todayFeatures : m.freshFeatures);
        for (int offset = 0; offset <= 400; ++offset)
            network->step(1000 + offset, offset);
    }
    InTurn figures[3];
    for (auto _ : state)
        for (int round = 0; round < rounds(20); ++round)
            for (int i = 0; i < 3; ++i) {
                figures[i].today.push_back(secondsOf([&] { benchmark::DoNotOptimize(m.today->step(1234, offsets[i])); }));
                figures[i].fresh.push_back(secondsOf([&] { benchmark::DoNotOptimize(m.fresh->step(1234, offsets[i])); }));
            }
    for (int i = 0; i < 3; ++i)
        figures[i].report(state, "step" + std::to_string(offsets[i]) + "_ms_", 1000.0);
}

double logProbability(const std::vector<float>& scores, int token)
{
    const float highest = *std::max_element(scores.begin(), scores.end());
    double total = 0;
    for (const float score : scores)
        total += std::exp(double(score) - double(highest));
    return double(scores[std::size_t(token)]) - double(highest) - std::log(total);
}

// Both forms decode the window token by token, each from its own encoder output, and both are
// fed today's choice at every position (teacher forcing), so one early difference does not
// send the rest apart. Where the choices differ, the loss is how much less likely today's
// form finds the new token than its own (natural-log units), beside how close today's own
// call was (its top two scores' gap): with random weights the scores are nearly flat, and a
// difference at a near-tie is rounding, not a changed model.
void agreement(benchmark::State& state)
{
    Model& m = model();
    constexpr int length = 48;
    int agreed = 0;
    double worstLoss = 0;
    for (auto _ : state) {
        const std::vector<int> prompt{startOfTranscript, russian, transcribe};
        std::vector<float> todayScores, freshScores;
        m.today->beginWindow(m.todayFeatures);
        m.fresh->beginWindow(m.freshFeatures);
        for (int k = 0; k < int(prompt.size()); ++k) {
            todayScores = m.today->step(prompt[std::size_t(k)], k);
            freshScores = m.fresh->step(prompt[std::size_t(k)], k);
        }
        agreed = 0;
        worstLoss = 0;
        double widestDisagreement = 0;
        for (int k = 0; k < length; ++k) {
            const int todayToken = int(std::max_element(todayScores.begin(), todayScores.end()) - todayScores.begin());
            const int freshToken = int(std::max_element(freshScores.begin(), freshScores.end()) - freshScores.begin());
            if (todayToken == freshToken) {
                ++agreed;
            } else {
                std::vector<float> sorted = todayScores;
                std::partial_sort(sorted.begin(), sorted.begin() + 2, sorted.end(), std::greater<float>());
                const double loss = logProbability(todayScores, todayToken) - logProbability(todayScores, freshToken);
                worstLoss = std::max(worstLoss, loss);
                widestDisagreement = std::max(widestDisagreement, double(sorted[0] - sorted[1]));
                std::fprintf(stderr, "agreement: at token %d today %d, new %d: %.4f less likely in today's scores "
                                     "(today's top two %.4f apart)\n",
                    k, todayToken, freshToken, loss, sorted[0] - sorted[1]);
            }
            const int offset = int(prompt.size()) + k;
            todayScores = m.today->step(todayToken, offset);
            freshScores = m.fresh->step(todayToken, offset);
        }
        std::fprintf(stderr, "agreement: %d of %d tokens equal; the largest loss where they differ %.4f, at calls "
                             "at most %.4f apart\n",
            agreed, length, worstLoss, widestDisagreement);
    }
    state.counters["equal_tokens"] = agreed;
    state.counters["worst_difference_logp"] = worstLoss;
}

} // namespace

BENCHMARK(logMel)->Unit(benchmark::kMillisecond);
BENCHMARK(encoderInTurn)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(crossInTurn)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(decoderStepsInTurn)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(agreement)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
