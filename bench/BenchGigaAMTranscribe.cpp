// Dictations of 5 s and 30 s through the speech service (LocalSpeech::transcribe, from the
// recorded file to the text) with a random-weight model of GigaAM v3 E2E's shape and graph
// (GigaAMBenchModel.h), each on the quiet machine and beside two busy processes in turn
// (DictationBench.h): the median with its range for both, and busy/quiet, the median of the
// rounds' ratios. A 30 s recording is two pieces, of about 25 s and 5 s.
//
// Also the cost of the first calls after loading, which the engine's warm-up moves from the
// first dictation to the load, measured on a narrow twin of the model (the same graph, width
// 64) where TorchScript's own work is not buried under the arithmetic.
//
// Run: build/bench/BenchGigaAMTranscribe   (builds and freezes the model first, ~3 GB of RAM)
//      OPENBLAS_NUM_THREADS=1 build/bench/BenchGigaAMTranscribe --benchmark_filter=FirstCalls
// DICTARO_BENCH_ROUNDS sets the dictation rounds (default 5).

#include "GigaAMBenchFolder.h"
#include "GigaAMBenchModel.h"
#include "DictationBench.h"

#include <ATen/Parallel.h>

#include "Services/GigaAMEngine.h"

#include <chrono>
#include <functional>
#include <string>

namespace {

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void dictation(benchmark::State& state)
{
    GigaAMBenchFolder folder{GigaAMBenchModel::model()};
    DictationBench::Speech speech;
    speech.loadModel(LocalModelChoice::gigaam, folder.path());
    DictationBench::fiveAndThirtySeconds(state, "GigaAM", speech);
}

// Calls 1 to 4 of a freshly loaded model: what the first dictation would pay without the
// engine's warm-up. On one thread, so that the thread pools' waiting does not hide
// TorchScript's own work; run with OPENBLAS_NUM_THREADS=1 for the same reason.
void firstCallsAfterLoad(benchmark::State& state)
{
    GigaAMBenchFolder folder{GigaAMBenchModel::model(64)};
    GigaAMEngine compile(folder.path());
    const int threads = at::get_num_threads();
    at::set_num_threads(1);
    const auto features = torch::randn({1, 64, 2499});
    const auto lengths = torch::full({1}, 2499, at::kInt);
    std::vector<double> calls(4, 0.0);
    for (auto _ : state) {
        state.PauseTiming();
        auto module = torch::jit::load(QFile::encodeName(folder.filePath("GigaAM.frozen.pt")).toStdString());
        module.eval();
        state.ResumeTiming();
        for (auto& call : calls)
            call += seconds([&] {
                c10::InferenceMode inference;
                benchmark::DoNotOptimize(module.forward({features, lengths}));
            });
    }
    for (std::size_t i = 0; i < calls.size(); ++i)
        state.counters["call" + std::to_string(i + 1) + "_ms"] = 1000 * calls[i] / static_cast<double>(state.iterations());
    at::set_num_threads(threads);
}

} // namespace

BENCHMARK(dictation)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(firstCallsAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return DictationBench::run(argc, argv);
}
