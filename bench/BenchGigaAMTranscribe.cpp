// GigaAMEngine::transcribe of one 25 s piece against the bare forward call of the same model,
// a random-weight Conformer of GigaAM's size (16 layers, d_model 768, 16 heads, feed-forward
// 3072, about 220 M parameters), so the difference is what the engine adds: the front end,
// the inference layer and the decoder. Also the cost of the first calls after loading, which
// the engine's warm-up moves from the first dictation to the load, measured on a narrow twin
// of the model (the same graph, d_model 64) where TorchScript's own work is not buried under
// the arithmetic.
//
// Run: build/bench/BenchGigaAMTranscribe   (builds and freezes the model first, ~3 GB of RAM)
//      OPENBLAS_NUM_THREADS=1 build/bench/BenchGigaAMTranscribe --benchmark_filter=FirstCalls

#include "GigaAMBenchFolder.h"
#include "../tests/helpers/LibtorchLogMel.h"

#include <ATen/Parallel.h>

#include "Services/GigaAMEngine.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int layers = 16;
constexpr int heads = 16;

const char* const layerSource = R"(
def feed_forward(self, x, norm_w, norm_b, w1, b1, w2, b2):
    y = torch.layer_norm(x, [768], norm_w, norm_b, 1e-5, False)
    return torch.linear(torch.silu(torch.linear(y, w1, b1)), w2, b2)

def forward(self, x):
    t = x.size(1)
    x = x + 0.5 * self.feed_forward(x, self.ff1_norm_w, self.ff1_norm_b, self.ff1_w1, self.ff1_b1, self.ff1_w2, self.ff1_b2)
    y = torch.layer_norm(x, [768], self.att_norm_w, self.att_norm_b, 1e-5, False)
    qkv = torch.linear(y, self.qkv_w, self.qkv_b).view(1, t, 3, 16, 48).permute(2, 0, 3, 1, 4)
    attention = torch.softmax(torch.matmul(qkv[0], qkv[1].transpose(-2, -1)) * 0.14433756729740643, -1)
    y = torch.matmul(attention, qkv[2]).transpose(1, 2).reshape(1, t, 768)
    x = x + torch.linear(y, self.out_w, self.out_b)
    y = torch.layer_norm(x, [768], self.conv_norm_w, self.conv_norm_b, 1e-5, False)
    y = torch.glu(torch.linear(y, self.pw1_w, self.pw1_b), -1).transpose(1, 2)
    y = torch.conv1d(y, self.dw_w, self.dw_b, [1], [2], [1], 768)
    y = torch.batch_norm(y, self.bn_w, self.bn_b, self.bn_mean, self.bn_var, False, 0.1, 1e-5, False)
    x = x + torch.linear(torch.silu(y).transpose(1, 2), self.pw2_w, self.pw2_b)
    x = x + 0.5 * self.feed_forward(x, self.ff2_norm_w, self.ff2_norm_b, self.ff2_w1, self.ff2_b1, self.ff2_w2, self.ff2_b2)
    return torch.layer_norm(x, [768], self.out_norm_w, self.out_norm_b, 1e-5, False)
)";

// The layer's source for a model width: d_model, head size and the attention scale filled in.
std::string layerCode(std::int64_t width)
{
    std::string code = layerSource;
    const auto replace = [&](const std::string& from, const std::string& to) {
        for (auto at = code.find(from); at != std::string::npos; at = code.find(from, at + to.size()))
            code.replace(at, from.size(), to);
    };
    const std::int64_t head = width / heads;
    replace("0.14433756729740643", std::to_string(1.0 / std::sqrt(static_cast<double>(head))));
    replace("768", std::to_string(width));
    replace(", 48)", ", " + std::to_string(head) + ")");
    return code;
}

void linear(torch::jit::Module& module, const std::string& weight, const std::string& bias, std::int64_t out, std::int64_t in)
{
    module.register_parameter(weight, torch::randn({out, in}) / std::sqrt(static_cast<double>(in)), false);
    module.register_parameter(bias, torch::zeros({out}), false);
}

void linear(torch::jit::Module& module, const std::string& name, std::int64_t out, std::int64_t in)
{
    linear(module, name + "_w", name + "_b", out, in);
}

void norm(torch::jit::Module& module, const std::string& name, std::int64_t width)
{
    module.register_parameter(name + "_w", torch::ones({width}), false);
    module.register_parameter(name + "_b", torch::zeros({width}), false);
}

torch::jit::Module conformerLayer(int index, std::int64_t width)
{
    const std::int64_t inner = 4 * width;
    torch::jit::Module layer("ConformerLayer" + std::to_string(index));
    for (const char* ff : {"ff1", "ff2"}) {
        norm(layer, std::string(ff) + "_norm", width);
        linear(layer, std::string(ff) + "_w1", std::string(ff) + "_b1", inner, width);
        linear(layer, std::string(ff) + "_w2", std::string(ff) + "_b2", width, inner);
    }
    norm(layer, "att_norm", width);
    linear(layer, "qkv", 3 * width, width);
    linear(layer, "out", width, width);
    norm(layer, "conv_norm", width);
    linear(layer, "pw1", 2 * width, width);
    layer.register_parameter("dw_w", torch::randn({width, 1, 5}) / std::sqrt(5.0), false);
    layer.register_parameter("dw_b", torch::zeros({width}), false);
    norm(layer, "bn", width);
    layer.register_buffer("bn_mean", torch::zeros({width}));
    layer.register_buffer("bn_var", torch::ones({width}));
    linear(layer, "pw2", width, width);
    norm(layer, "out_norm", width);
    layer.define(layerCode(width));
    return layer;
}

torch::jit::Module conformer(std::int64_t width)
{
    torch::manual_seed(1);
    torch::jit::Module model("Conformer" + std::to_string(width));
    model.register_parameter("sub1_w", torch::randn({width, 64, 3}) / std::sqrt(64.0 * 3), false);
    model.register_parameter("sub1_b", torch::zeros({width}), false);
    model.register_parameter("sub2_w", torch::randn({width, width, 3}) / std::sqrt(static_cast<double>(width) * 3), false);
    model.register_parameter("sub2_b", torch::zeros({width}), false);
    linear(model, "head", 257, width);
    std::string source = R"(
def forward(self, features, feature_lengths):
    x = torch.relu(torch.conv1d(features, self.sub1_w, self.sub1_b, [2], [1]))
    x = torch.relu(torch.conv1d(x, self.sub2_w, self.sub2_b, [2], [1])).transpose(1, 2)
)";
    for (int i = 0; i < layers; ++i) {
        model.register_module("layer" + std::to_string(i), conformerLayer(i, width));
        source += "    x = self.layer" + std::to_string(i) + ".forward(x)\n";
    }
    source += R"(
    scores = torch.log_softmax(torch.linear(x, self.head_w, self.head_b), -1)
    lengths = (feature_lengths - 1) // 2 + 1
    return scores, (lengths - 1) // 2 + 1
)";
    model.define(source);
    return model;
}

struct Setup {
    GigaAMBenchFolder folder{conformer(768)};
    GigaAMEngine engine{folder.path()};
    std::vector<float> piece = GigaAMBenchFolder::recording(GigaAMEngine::pieceLength);
    torch::jit::Module bare = load();
    // The features the engine computes for the same piece (within 1e-4, TestGigaAMEngine), so
    // that both calls do the same arithmetic on the same numbers.
    at::Tensor features = LibtorchLogMel{GigaAMBenchFolder::hannWindow(), GigaAMBenchFolder::melFilters()}(
                              piece.data(), piece.size())
                              .unsqueeze(0)
                              .contiguous();
    at::Tensor lengths = torch::full({1}, 2499, at::kInt);

    torch::jit::Module load() const { return loadFrozen(folder); }

    static torch::jit::Module loadFrozen(const GigaAMBenchFolder& folder)
    {
        auto module = torch::jit::load(QFile::encodeName(folder.filePath("GigaAM.frozen.pt")).toStdString());
        module.eval();
        return module;
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void forward(torch::jit::Module& module, const at::Tensor& features, const at::Tensor& lengths)
{
    c10::InferenceMode inference;
    benchmark::DoNotOptimize(module.forward({features, lengths}));
}

void BM_BareForward(benchmark::State& state)
{
    auto& s = setup();
    forward(s.bare, s.features, s.lengths);
    forward(s.bare, s.features, s.lengths);
    for (auto _ : state)
        forward(s.bare, s.features, s.lengths);
    state.counters["threads"] = at::get_num_threads();
}

void BM_Transcribe(benchmark::State& state)
{
    auto& s = setup();
    s.engine.transcribe(s.piece);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.engine.transcribe(s.piece));
}

// The two alternate within each iteration, in turns first, so that a machine whose load
// changes meanwhile weighs on both alike; the iteration time is the transcription's. The
// median of the per-pair differences resists a single disturbed call.
void BM_TranscribeAgainstForward(benchmark::State& state)
{
    auto& s = setup();
    // Both past TorchScript's first calls (the engine made one while loading).
    forward(s.bare, s.features, s.lengths);
    forward(s.bare, s.features, s.lengths);
    s.engine.transcribe(s.piece);
    double forwardTotal = 0, transcribeTotal = 0;
    std::vector<double> added;
    for (auto _ : state) {
        double forwardTime = 0, transcribeTime = 0;
        const auto bare = [&] { forwardTime = seconds([&] { forward(s.bare, s.features, s.lengths); }); };
        const auto engine = [&] { transcribeTime = seconds([&] { benchmark::DoNotOptimize(s.engine.transcribe(s.piece)); }); };
        if (added.size() % 2 == 0) {
            bare();
            engine();
        } else {
            engine();
            bare();
        }
        forwardTotal += forwardTime;
        transcribeTotal += transcribeTime;
        added.push_back(100 * (transcribeTime - forwardTime) / forwardTime);
        state.SetIterationTime(transcribeTime);
    }
    std::sort(added.begin(), added.end());
    const auto n = static_cast<double>(state.iterations());
    state.counters["forward_ms"] = 1000 * forwardTotal / n;
    state.counters["transcribe_ms"] = 1000 * transcribeTotal / n;
    state.counters["added_%"] = 100 * (transcribeTotal - forwardTotal) / forwardTotal;
    state.counters["median_added_%"] = added.empty() ? 0 : added[added.size() / 2];
}

// Calls 1 to 4 of a freshly loaded model: what the first dictation would pay without the
// engine's warm-up. On one thread, so that the thread pools' waiting does not hide
// TorchScript's own work; run with OPENBLAS_NUM_THREADS=1 for the same reason.
void BM_FirstCallsAfterLoad(benchmark::State& state)
{
    GigaAMBenchFolder folder{conformer(64)};
    GigaAMEngine compile(folder.path());
    const int threads = at::get_num_threads();
    at::set_num_threads(1);
    const auto features = torch::randn({1, 64, 2499});
    const auto lengths = torch::full({1}, 2499, at::kInt);
    std::vector<double> calls(4, 0.0);
    for (auto _ : state) {
        state.PauseTiming();
        auto module = Setup::loadFrozen(folder);
        state.ResumeTiming();
        for (auto& call : calls)
            call += seconds([&] { forward(module, features, lengths); });
    }
    for (std::size_t i = 0; i < calls.size(); ++i)
        state.counters["call" + std::to_string(i + 1) + "_ms"] = 1000 * calls[i] / static_cast<double>(state.iterations());
    at::set_num_threads(threads);
}

} // namespace

BENCHMARK(BM_FirstCallsAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareForward)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Transcribe)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TranscribeAgainstForward)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK_MAIN();
