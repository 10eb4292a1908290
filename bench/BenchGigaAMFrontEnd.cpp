// The GigaAM front end on one 25 s piece: the engine's table-based log-mel features against
// the same spectrogram built from libtorch's operations (torch::stft, power, mel product, log).
// The engine runs here with a model that only returns a fixed answer, so its time is the
// front end plus one call of an empty model, measured on its own as well.
//
// Run: build/bench/BenchGigaAMFrontEnd   (DICTARO_BENCH_TORCH_THREADS=1 for a one-thread reference)

#include "GigaAMBenchFolder.h"
#include "../tests/helpers/LibtorchLogMel.h"

#include <ATen/Parallel.h>

#include "Platform/MLModel.h"
#include "Platform/VectorMath.h"
#include "Services/GigaAMEngine.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <thread>

namespace {

torch::jit::Module fixedAnswerModel()
{
    torch::jit::Module module("FixedAnswer");
    module.register_buffer("scores", torch::zeros({1, 1, 257}));
    module.register_buffer("lengths", torch::ones({1}, at::kInt));
    module.define(R"(
def forward(self, features, feature_lengths):
    return self.scores, self.lengths
)");
    return module;
}

int cores()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// libtorch runs with the threads the inference layer gives it, all cores, unless
// DICTARO_BENCH_TORCH_THREADS says otherwise. Set once: changing the count rebuilds libtorch's
// thread pools, which would land inside the timings.
int torchThreads()
{
    const int chosen = qEnvironmentVariableIntValue("DICTARO_BENCH_TORCH_THREADS");
    const int threads = chosen > 0 ? chosen : cores();
    at::set_num_threads(threads);
    return threads;
}

struct Setup {
    int threads = torchThreads();
    GigaAMBenchFolder folder{fixedAnswerModel()};
    // Loaded after the thread count is set, so the inference layer finds nothing to change.
    GigaAMEngine engine{folder.path()};
    std::vector<float> piece = GigaAMBenchFolder::recording(GigaAMEngine::pieceLength);
    LibtorchLogMel reference{GigaAMBenchFolder::hannWindow(), GigaAMBenchFolder::melFilters()};
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_EngineFrontEnd(benchmark::State& state)
{
    auto& s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.engine.transcribe(s.piece));
    state.counters["vectorised"] = VectorMath::vectorised();
}

void BM_EmptyModelCall(benchmark::State& state)
{
    auto& s = setup();
    MLModel model(s.folder.filePath("GigaAM.frozen.pt"));
    const MLTensor features(MLDataType::float32, {1, 64, 2499});
    const MLTensor lengths({1}, std::vector<std::int32_t>{2499});
    for (auto _ : state)
        benchmark::DoNotOptimize(model.prediction({{"features", features}, {"feature_lengths", lengths}}));
}

void BM_LibtorchReference(benchmark::State& state)
{
    auto& s = setup();
    // The engine's model switches to all cores when it runs; the pools rebuild once here.
    if (at::get_num_threads() != s.threads)
        at::set_num_threads(s.threads);
    state.counters["threads"] = s.threads;
    for (auto _ : state) {
        const auto features = s.reference(s.piece.data(), s.piece.size());
        benchmark::DoNotOptimize(features.data_ptr<float>());
    }
}

} // namespace

BENCHMARK(BM_EngineFrontEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyModelCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtorchReference)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
