// One 30 s window through a random-weight model of Whisper Large v3 Turbo's shape (32 encoder
// layers, 4 decoder layers, width 1280, 20 heads, 128 mel bands, 51 866 tokens), built from the
// same TorchScript source a release exports (tools/whisper/*.torchscript) and run through the
// recogniser's own network code: the log-mel front end, the encoder, the cross-attention
// keys and values of the window, and one decoder step with 10, 200 and 400 tokens already
// decoded (also taken in turn, which a busy machine disturbs less).
//
// The float32 model takes about 3.2 GB of memory and as much temporary disk space. With
// DICTARO_BENCH_WHISPER_ENCODER_LAYERS=n only n encoder layers are built; the encoder time then
// scales by about 32 / n (every layer costs the same).
#include <torch/script.h>

#include <benchmark/benchmark.h>

#include "../tools/whisper/ModuleSource.h"
#include "Services/WhisperFeatureExtractor.h"
#include "Services/WhisperNetwork.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

namespace {

constexpr int mels = 128;
constexpr int width = 1280;
constexpr int heads = 20;
constexpr int decoderLayers = 4;
constexpr int vocabulary = 51866;
constexpr int textContext = 448;
constexpr int audioFrames = 1500;

int encoderLayers()
{
    const char* value = std::getenv("DICTARO_BENCH_WHISPER_ENCODER_LAYERS");
    return value ? std::max(1, std::atoi(value)) : 32;
}

void parameter(torch::jit::Module& module, const std::string& name, std::vector<std::int64_t> shape, float scale = 0.02f)
{
    module.register_parameter(name, torch::randn(shape) * scale, false);
}

// Per-block weights, stacked over `layers`.
void attention(torch::jit::Module& module, const std::string& prefix, int layers)
{
    parameter(module, prefix + "query_weight", {layers, width, width});
    parameter(module, prefix + "query_bias", {layers, width});
    parameter(module, prefix + "key_weight", {layers, width, width});
    parameter(module, prefix + "value_weight", {layers, width, width});
    parameter(module, prefix + "value_bias", {layers, width});
    parameter(module, prefix + "out_weight", {layers, width, width});
    parameter(module, prefix + "out_bias", {layers, width});
}

void normalisation(torch::jit::Module& module, const std::string& name, std::vector<std::int64_t> shape)
{
    module.register_parameter(name + "_weight", torch::ones(shape), false);
    module.register_parameter(name + "_bias", torch::zeros(shape), false);
}

void mlp(torch::jit::Module& module, int layers)
{
    normalisation(module, "mlp_ln", {layers, width});
    parameter(module, "fc1_weight", {layers, 4 * width, width});
    parameter(module, "fc1_bias", {layers, 4 * width});
    parameter(module, "fc2_weight", {layers, width, 4 * width});
    parameter(module, "fc2_bias", {layers, width});
}

void saveEncoder(const QString& path, int layers)
{
    torch::jit::Module encoder("WhisperEncoder");
    parameter(encoder, "conv1_weight", {width, mels, 3});
    parameter(encoder, "conv1_bias", {width});
    parameter(encoder, "conv2_weight", {width, width, 3});
    parameter(encoder, "conv2_bias", {width});
    parameter(encoder, "positional_embedding", {audioFrames, width});
    normalisation(encoder, "attn_ln", {layers, width});
    attention(encoder, "", layers);
    mlp(encoder, layers);
    normalisation(encoder, "ln_post", {width});
    encoder.register_attribute("heads", c10::IntType::get(), heads);
    encoder.define(whisperModuleSource("encoder.torchscript"));
    encoder.save(QFile::encodeName(path).toStdString());
}

void saveDecoder(const QString& path)
{
    torch::jit::Module decoder("WhisperDecoder");
    parameter(decoder, "token_embedding", {vocabulary, width});
    parameter(decoder, "positional_embedding", {textContext, width});
    normalisation(decoder, "attn_ln", {decoderLayers, width});
    attention(decoder, "", decoderLayers);
    normalisation(decoder, "cross_attn_ln", {decoderLayers, width});
    attention(decoder, "cross_", decoderLayers);
    mlp(decoder, decoderLayers);
    normalisation(decoder, "ln", {width});
    decoder.register_attribute("heads", c10::IntType::get(), heads);
    decoder.define(whisperModuleSource("decoder.torchscript"));
    decoder.save(QFile::encodeName(path).toStdString());
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Built once for all benchmarks: building and loading take minutes.
struct Model {
    QTemporaryDir folder;
    std::unique_ptr<WhisperNetwork> network;
    std::unique_ptr<WhisperFeatureExtractor> features;
    std::vector<float> samples;
    std::vector<float> mel;
    MLTensor audioFeatures;

    Model()
    {
        const int layers = encoderLayers();
        std::fprintf(stderr, "building: %d encoder layers, %d decoder layers, width %d, %d heads, %d tokens\n", layers,
                     decoderLayers, width, heads, vocabulary);
        torch::manual_seed(1);
        const QDir dir(folder.path());
        std::fprintf(stderr, "  encoder built and saved in %.1f s\n",
                     secondsOf([&] { saveEncoder(dir.filePath(WhisperNetwork::encoderName), layers); }));
        std::fprintf(stderr, "  decoder built and saved in %.1f s\n",
                     secondsOf([&] { saveDecoder(dir.filePath(WhisperNetwork::decoderName)); }));
        std::fprintf(stderr, "  loaded in %.1f s\n", secondsOf([&] {
                         network = std::make_unique<WhisperNetwork>(folder.path());
                     }));
        network->setVocabularySize(vocabulary);

        std::vector<float> filters(std::size_t(mels) * WhisperFeatureExtractor::bins, 0.01f);
        features = std::make_unique<WhisperFeatureExtractor>(std::move(filters), mels);
        std::mt19937 random(7);
        std::normal_distribution<float> normal(0.0f, 0.1f);
        samples.resize(WhisperFeatureExtractor::windowSamples);
        for (float& sample : samples)
            sample = normal(random);
        mel = features->logMel(samples.data(), samples.size());
        // TorchScript profiles the first calls and optimises later ones: what loading pays.
        for (int run = 1; run <= 2; ++run) {
            std::fprintf(stderr, "  encoder call %d: %.2f s\n", run, secondsOf([&] { audioFeatures = network->encode(mel, mels); }));
            std::fprintf(stderr, "  cross call %d: %.3f s\n", run, secondsOf([&] { network->beginWindow(audioFeatures); }));
            std::fprintf(stderr, "  decoder call %d: %.3f s\n", run, secondsOf([&] { network->step(1, 0); }));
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

void encoder(benchmark::State& state)
{
    Model& m = model();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.network->encode(m.mel, mels));
    state.counters["layers"] = encoderLayers();
}

void crossAttention(benchmark::State& state)
{
    Model& m = model();
    for (auto _ : state)
        m.network->beginWindow(m.audioFeatures);
}

// One step with `state.range(0)` tokens already in the cache.
void decoderStep(benchmark::State& state)
{
    Model& m = model();
    const int decoded = int(state.range(0));
    m.network->beginWindow(m.audioFeatures);
    for (int offset = 0; offset < decoded; ++offset)
        m.network->step(1000 + offset, offset);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.network->step(1234, decoded));
}

// Steps at 10, 200 and 400 tokens decoded taken in turn, so that a change in the machine's
// load while the benchmark runs weighs on all three alike.
void decoderStepsInTurn(benchmark::State& state)
{
    Model& m = model();
    const int offsets[] = {10, 200, 400};
    m.network->beginWindow(m.audioFeatures);
    for (int offset = 0; offset <= 400; ++offset)
        m.network->step(1000 + offset, offset);
    double seconds[3] = {0, 0, 0};
    for (auto _ : state)
        for (int i = 0; i < 3; ++i)
            seconds[i] += secondsOf([&] { benchmark::DoNotOptimize(m.network->step(1234, offsets[i])); });
    const double steps = double(state.iterations());
    state.counters["at10_ms"] = 1000 * seconds[0] / steps;
    state.counters["at200_ms"] = 1000 * seconds[1] / steps;
    state.counters["at400_ms"] = 1000 * seconds[2] / steps;
}

} // namespace

BENCHMARK(logMel)->Unit(benchmark::kMillisecond);
BENCHMARK(encoder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(crossAttention)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(decoderStep)->Arg(10)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(decoderStepsInTurn)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
