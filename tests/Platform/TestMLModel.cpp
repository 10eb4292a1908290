#include <torch/script.h>
#include <ATen/Parallel.h>

#include "Base/LocalFailure.h"
#include "Platform/ML/MLKernels.h"
#include "Platform/MLModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

class TestMLModel : public ::testing::Test {
protected:
    // The module saved and compiled as an installation does; the compiled file's path.
    QString compiledFrom(torch::jit::Module& module)
    {
        const QString package = folder.filePath(QStringLiteral("package.pt"));
        module.save(QFile::encodeName(package).toStdString());
        const QString compiled = folder.filePath(QStringLiteral("compiled.pt"));
        MLModel::compileModel(package, compiled);
        return compiled;
    }

    QString save(const std::string& source, const QString& name = QStringLiteral("package.pt"))
    {
        torch::jit::Module module("Package");
        module.register_parameter("scale", torch::full({1}, 3.0f), false);
        module.define(source);
        const QString path = folder.filePath(name);
        module.save(QFile::encodeName(path).toStdString());
        return path;
    }

    QTemporaryDir folder;
};

const char* const arithmetic = R"(
def forward(self, a, b):
    return (a * self.scale, b.to(4) * 2)

def step(self, token, cache, position: int):
    updated = cache + token.to(6)
    return updated, updated.sum(), position
)";

} // namespace

TEST_F(TestMLModel, MatchesInputsByNameWhateverTheirOrder)
{
    MLModel model(save(arithmetic));
    EXPECT_EQ(model.inputNames(), (std::vector<std::string>{"a", "b"}));
    const auto outputs = model.prediction({{"b", MLTensor({2}, std::vector<std::int32_t>{5, -7})},
        {"a", MLTensor({1, 2}, std::vector<float>{1.5f, 2.0f})}});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].type(), MLDataType::float32);
    EXPECT_EQ(outputs[0].shape(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FLOAT_EQ(outputs[0].data<float>()[1], 6.0f);
    EXPECT_EQ(outputs[1].type(), MLDataType::int64);
    EXPECT_EQ(outputs[1].data<std::int64_t>()[1], -14);
}

TEST_F(TestMLModel, CallsOtherMethodsWithScalarArgumentsAndChainsOutputs)
{
    MLModel model(save(arithmetic));
    ASSERT_TRUE(model.hasMethod("step"));
    EXPECT_FALSE(model.hasMethod("missing"));
    MLTensor cache(MLDataType::float32, {3});
    for (int i = 0; i < 3; ++i) {
        auto outputs = model.call("step", {{"token", MLTensor({3}, std::vector<std::int32_t>{1, 2, 3})}, {"cache", cache}, {"position", MLTensor({1}, std::vector<std::int64_t>{i})}});
        ASSERT_EQ(outputs.size(), 2u) << "the int result is not a tensor";
        cache = outputs[0];
    }
    EXPECT_EQ(cache.type(), MLDataType::float32);
    EXPECT_FLOAT_EQ(cache.data<float>()[2], 9.0f);
}

TEST_F(TestMLModel, FlattensNestedResultsAndNormalisesElementTypes)
{
    MLModel model(save(R"(
def forward(self, x):
    return {"first": (x.to(7), 4, [x > 0.0, x.to(4)]), "second": x.to(5)}
)"));
    const auto outputs = model.prediction({{"x", MLTensor({3}, std::vector<float>{-1.0f, 0.5f, 2.0f})}});
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(outputs[0].type(), MLDataType::float32); // from double
    EXPECT_EQ(outputs[1].type(), MLDataType::int32); // from bool
    EXPECT_EQ(outputs[1].value(0), 0.0);
    EXPECT_EQ(outputs[1].value(2), 1.0);
    EXPECT_EQ(outputs[2].type(), MLDataType::int64);
    EXPECT_EQ(outputs[3].type(), MLDataType::float32); // from half
    EXPECT_DOUBLE_EQ(outputs[3].value(1), 0.5);
}

TEST_F(TestMLModel, OutputThatIsTheInputOutlivesTheCallersTensor)
{
    MLModel model(save("def forward(self, x):\n    return x\n"));
    std::vector<MLTensor> outputs;
    {
        MLTensor input({4096}, std::vector<float>(4096, 2.5f));
        outputs = model.prediction({{"x", input}});
    }
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_FLOAT_EQ(outputs[0].data<float>()[4095], 2.5f);
}

TEST_F(TestMLModel, BadInputsFailWithTheRuntimesMessageAndNoBackTrace)
{
    MLModel model(save(arithmetic));
    const MLTensor one({1}, std::vector<float>{1});
    const std::vector<std::pair<MLInputs, std::string>> cases = {
        {{{"a", one}, {"c", one}}, "no input 'c'"},
        {{{"a", one}}, "missing value for argument 'b'"},
    };
    for (const auto& [inputs, expected] : cases) {
        try {
            model.prediction(inputs);
            ADD_FAILURE() << "accepted " << expected;
        } catch (const SystemError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find("frame #"), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(model.call("missing", {}), SystemError);
}

TEST_F(TestMLModel, ErrorsRaisedInsideTheModelSurfaceAsSystemErrors)
{
    MLModel model(save(R"(
def forward(self, x):
    assert int(x[0]) == 0, "refused by the model"
    return x + torch.zeros(2)
)"));
    const std::vector<std::pair<float, std::string>> cases = {{1.0f, "refused by the model"}, {0.0f, "size"}};
    for (const auto& [value, expected] : cases) {
        try {
            model.prediction({{"x", MLTensor({3}, std::vector<float>{value, 0, 0})}});
            ADD_FAILURE() << expected;
        } catch (const SystemError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

TEST_F(TestMLModel, CompilingFreezesEveryMethodAndLeavesOnlyTheResult)
{
    const QString package = save(arithmetic);
    const QString compiled = folder.filePath(QStringLiteral("Model.frozen.pt"));
    MLModel::compileModel(package, compiled);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
        (QStringList{QStringLiteral("Model.frozen.pt"), QStringLiteral("package.pt")}));

    auto frozen = torch::jit::load(QFile::encodeName(compiled).toStdString());
    EXPECT_FALSE(frozen.hasattr("scale")) << "weights are folded into the graph";

    MLModel model(compiled);
    const auto outputs = model.call("step", {{"token", MLTensor({1}, std::vector<std::int32_t>{4})}, {"cache", MLTensor({1}, std::vector<float>{1})}, {"position", MLTensor({1}, std::vector<std::int64_t>{0})}});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_FLOAT_EQ(outputs[0].data<float>()[0], 5.0f);
}

TEST_F(TestMLModel, FailedCompileLeavesNothingBehind)
{
    const QString broken = folder.filePath(QStringLiteral("package.pt"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a TorchScript archive");
    file.close();
    EXPECT_THROW(MLModel::compileModel(broken, folder.filePath(QStringLiteral("Model.frozen.pt"))), SystemError);
    EXPECT_THROW(MLModel(folder.filePath(QStringLiteral("absent.pt"))), SystemError);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("package.pt")});
}

TEST_F(TestMLModel, ComputeUnitsDecideTheThreadsOfEveryCallingThread)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(MLModel::threadCount(MLComputeUnits::all), cores);
    EXPECT_EQ(MLModel::threadCount(MLComputeUnits::cpuAndNeuralEngine), cores);
    EXPECT_EQ(MLModel::threadCount(MLComputeUnits::cpuOnly), std::max(1, cores / 2));

    const QString package = save(arithmetic);
    MLModel model(package, {MLComputeUnits::all});
    EXPECT_EQ(model.threadCount(), cores);
    int seen = 0;
    int graph = 0;
    std::set<int> tasks;
    std::set<std::thread::id> taskThreads;
    std::thread worker([&] {
        model.prediction({{"a", MLTensor({1}, std::vector<float>{1})}, {"b", MLTensor({1}, std::vector<std::int32_t>{1})}});
        seen = callShareOfCores();
        graph = at::get_num_threads();
        std::mutex lock;
        std::condition_variable joined;
        shareRanges(64, [&](std::int64_t, std::int64_t) {
            const int threads = at::get_num_threads();
            std::unique_lock guard(lock);
            tasks.insert(threads);
            taskThreads.insert(std::this_thread::get_id());
            joined.notify_all();
            // Held until a thread of the pool has taken a task too, so that one is asked.
            joined.wait_for(guard, std::chrono::seconds(30), [&] { return taskThreads.size() >= 2; });
        });
    });
    worker.join();
    // The kernels' share: fewer while other programs keep cores busy, never fewer than half.
    EXPECT_LE(seen, cores);
    EXPECT_GE(seen, std::max(1, cores / 2));
    // The graph's other operators run on the calling thread alone, and each task of a kernel
    // on its thread alone: libtorch's first parallel loop on a thread must not undo that.
    EXPECT_EQ(graph, 1);
    EXPECT_GE(taskThreads.size(), 2u);
    EXPECT_EQ(tasks, std::set<int>{1});
}

namespace {

std::int64_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

// A large block a call frees stays with the process, so the next call does not fault its
// pages in again; asked to, the process gives it back.
TEST_F(TestMLModel, MemoryFreedByACallIsKeptUntilReleased)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator, not glibc's, serves the blocks";
#endif
    MLModel model(save(R"(
def forward(self, size: int):
    return torch.ones([size]).sum()
)"));
    constexpr std::int64_t block = 256 << 20;
    const std::int64_t before = residentBytes();
    ASSERT_GT(before, 0);
    const auto outputs = model.prediction({{"size", MLTensor({1}, std::vector<std::int64_t>{block / 4})}});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_FLOAT_EQ(outputs[0].data<float>()[0], float(block / 4));
    EXPECT_GT(residentBytes() - before, block * 9 / 10);

    MLModel::releaseUnusedMemory();
    EXPECT_LT(residentBytes() - before, block / 4);
}

namespace {

// Products with weight constants (one layer of stacked weights, a whole weight, a single row)
// and attention, over the axis the kernels fuse and over another, which they leave as it is.
const char* const products = R"(
def forward(self, x, q, k, v):
    layered = torch.zeros([3, 48])
    for i in range(self.stacked.size(0)):
        layered = layered + torch.matmul(x, self.stacked[i].t())
    row = torch.matmul(x[0], self.whole.t())
    fused = torch.matmul(torch.softmax(torch.matmul(q, k.transpose(-1, -2)), -1), v)
    other = torch.matmul(torch.softmax(torch.matmul(q * 2.0, k.transpose(-1, -2)), 2), v)
    heads = q[:1].transpose(1, 2).reshape(1, 150, 24).view(1, 150, 3, 8).transpose(1, 2)
    keys = k[:1]
    sides = torch.matmul(torch.softmax(torch.matmul(heads, keys.transpose(-1, -2)), -1), keys)
    together = sides.transpose(1, 2).reshape(1, 150, 24)
    return layered, row, fused, other, together
)";

MLTensor randomTensor(std::vector<std::int64_t> shape)
{
    const at::Tensor values = torch::randn(shape);
    return MLTensor(shape, std::vector<float>(values.data_ptr<float>(), values.data_ptr<float>() + values.numel()));
}

// `count` outputs in both, each of the same shape, every value of `actual` within
// absolute + relative · |expected| of `expected`'s.
void expectOutputsNear(const std::vector<MLTensor>& actual, const std::vector<MLTensor>& expected, std::size_t count,
    float absolute, float relative)
{
    ASSERT_EQ(expected.size(), count);
    ASSERT_EQ(actual.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(actual[i].shape(), expected[i].shape());
        for (std::int64_t j = 0; j < expected[i].count(); ++j) {
            const float value = expected[i].data<float>()[j];
            ASSERT_NEAR(actual[i].data<float>()[j], value, absolute + relative * std::abs(value)) << j;
        }
    }
}

} // namespace

TEST_F(TestMLModel, OwnKernelsGiveTheGraphsResults)
{
    torch::manual_seed(3);
    torch::jit::Module module("Package");
    module.register_parameter("stacked", torch::randn({2, 48, 40}) * 0.1, false);
    module.register_parameter("whole", torch::randn({56, 40}) * 0.1, false);
    module.define(products);
    const QString compiled = compiledFrom(module);

    // Rows and keys enough for several blocks of rows per head.
    const MLInputs inputs{{"x", randomTensor({3, 40})},
        {"q", randomTensor({2, 3, 150, 8})},
        {"k", randomTensor({2, 3, 700, 8})},
        {"v", randomTensor({2, 3, 700, 5})}};
    // Every attention (the last with its heads a view of rows of all heads side by side, as
    // Whisper's are) and every product with a weight take the kernels (freezing may unroll the
    // loop: three products then, else two).
    torch::jit::Module frozen = torch::jit::load(QFile::encodeName(compiled).toStdString());
    std::map<const void*, c10::IValue> converted;
    EXPECT_EQ(fuseAttention(frozen.get_method("forward").graph()), 3);
    EXPECT_GE(useWeightProducts(frozen.get_method("forward").graph(), false, converted), 2);

    const auto plain = MLModel(compiled, {MLComputeUnits::all, false, false}).prediction(inputs);
    const auto own = MLModel(compiled, {MLComputeUnits::all, true, false}).prediction(inputs);
    const auto low = MLModel(compiled, {MLComputeUnits::all, true, true}).prediction(inputs);
    expectOutputsNear(own, plain, 5, 1e-5f, 1e-5f);
    // bfloat16 keeps 8 bits of each factor; the products sum 40 of them in float32.
    expectOutputsNear(low, plain, 5, 0.03f, 0.02f);
}

// A window's normalisations and residual additions run on every thread of the call, row by
// row, with exactly the values of one thread.
TEST_F(TestMLModel, PassesOverAWholeWindowAreSharedWithTheSameValues)
{
    torch::manual_seed(5);
    torch::jit::Module module("Package");
    module.register_parameter("w", torch::randn({256}), false);
    module.register_parameter("b", torch::randn({256}), false);
    module.define(R"(
def forward(self, x, y):
    return torch.layer_norm(x + y, [256], self.w, self.b, 1e-5)
)");
    const QString compiled = compiledFrom(module);
    torch::jit::Module frozen = torch::jit::load(QFile::encodeName(compiled).toStdString());
    EXPECT_EQ(shareCores(frozen.get_method("forward").graph()), 2);

    const at::Tensor x = torch::randn({1, 2048, 256}), y = torch::randn({1, 2048, 256});
    const auto asInput = [](const at::Tensor& t) {
        return MLTensor({1, 2048, 256}, std::vector<float>(t.data_ptr<float>(), t.data_ptr<float>() + t.numel()));
    };
    const auto outputs = MLModel(compiled, {MLComputeUnits::all}).prediction({{"x", asInput(x)}, {"y", asInput(y)}});
    ASSERT_EQ(outputs.size(), 1u);
    const at::Tensor expected = at::layer_norm(x + y, {256}, module.attr("w").toTensor(), module.attr("b").toTensor(), 1e-5);
    ASSERT_EQ(outputs[0].count(), expected.numel());
    EXPECT_EQ(std::memcmp(outputs[0].data<float>(), expected.data_ptr<float>(), std::size_t(expected.numel()) * sizeof(float)), 0);
}

namespace {

// A product's bias, a residual with a bias, the exact GELU of a biased product and of a
// convolution, and a scaled product, spelled as the Whisper modules spell them.
const char* const epilogues = R"(
def forward(self, x):
    biased = torch.matmul(x, self.first.t()) + self.bias
    h = torch.matmul(x, self.second.t()) + self.bias
    activated = 0.5 * h * (1.0 + torch.erf(h * 0.7071067811865476))
    residual = x[:, :1] + torch.matmul(x, self.third.t()) + self.bias
    f = torch.conv1d(x.t().unsqueeze(0), self.kernel, self.bias, [1], [1])
    front = 0.5 * f * (1.0 + torch.erf(f * 0.7071067811865476))
    scaled = (torch.matmul(x, self.fourth.t()) + self.bias) * 0.3
    return biased, activated, residual, front, scaled
)";

int countNodes(const std::shared_ptr<torch::jit::Graph>& graph, const char* kind)
{
    int count = 0;
    for (torch::jit::Node* node : graph->nodes())
        count += node->kind() == c10::Symbol::fromQualString(kind);
    return count;
}

} // namespace

// A speech decoder's step through a two-layer LSTM shares each layer's products between the
// threads; the states and the output are libtorch's, for one step and for several, and for a
// batch of two rows, which libtorch itself runs.
TEST_F(TestMLModel, RecurrentLayersShareTheProductsOfAStep)
{
    torch::manual_seed(9);
    torch::jit::Module module("Package");
    for (const std::string n : {"0", "1"}) {
        module.register_parameter("w_ih" + n, torch::randn({4 * 96, 96}) * 0.1, false);
        module.register_parameter("w_hh" + n, torch::randn({4 * 96, 96}) * 0.1, false);
        module.register_parameter("b_ih" + n, torch::randn({4 * 96}) * 0.1, false);
        module.register_parameter("b_hh" + n, torch::randn({4 * 96}) * 0.1, false);
    }
    module.define(R"(
def forward(self, y, h_in, c_in):
    g, h, c = torch.lstm(y, [h_in, c_in], [self.w_ih0, self.w_hh0, self.b_ih0, self.b_hh0, self.w_ih1, self.w_hh1, self.b_ih1, self.b_hh1], True, 2, 0.0, False, False, False)
    return g, h, c
)");
    const QString compiled = compiledFrom(module);
    torch::jit::Module frozen = torch::jit::load(QFile::encodeName(compiled).toStdString());
    const auto graph = frozen.get_method("forward").graph();
    EXPECT_EQ(shareCores(graph), 1);
    EXPECT_EQ(countNodes(graph, "dictaro::shared_lstm"), 1);

    // Steps and rows per step; two rows a step stay with libtorch.
    for (const auto& [steps, rows] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {3, 1}, {2, 2}}) {
        SCOPED_TRACE(steps * 10 + rows);
        const MLInputs inputs{{"y", randomTensor({steps, rows, 96})}, {"h_in", randomTensor({2, rows, 96})}, {"c_in", randomTensor({2, rows, 96})}};
        const auto plain = MLModel(compiled, {MLComputeUnits::all, false, false}).prediction(inputs);
        const auto own = MLModel(compiled, {MLComputeUnits::all, true, false}).prediction(inputs);
        expectOutputsNear(own, plain, 3, 1e-5f, 0.0f);
    }
}

// In bfloat16 the product's kernel adds the bias, applies the GELU and scales as it writes the
// sums; the results are the graph's within bfloat16's rounding of the factors.
TEST_F(TestMLModel, LowPrecisionProductsTakeTheirBiasAndActivation)
{
    if (!nativeBFloat16())
        GTEST_SKIP() << "this processor has no bfloat16 products";
    torch::manual_seed(5);
    torch::jit::Module module("Package");
    for (const char* name : {"first", "second", "third", "fourth"})
        module.register_parameter(name, torch::randn({56, 40}) * 0.2, false);
    module.register_parameter("bias", torch::randn({56}), false);
    module.register_parameter("kernel", torch::randn({56, 40, 3}) * 0.1, false);
    module.define(epilogues);
    const QString compiled = compiledFrom(module);

    torch::jit::Module frozen = torch::jit::load(QFile::encodeName(compiled).toStdString());
    const auto graph = frozen.get_method("forward").graph();
    std::map<const void*, c10::IValue> converted;
    EXPECT_EQ(useWeightProducts(graph, true, converted), 5);
    EXPECT_EQ(converted.size(), 5u);
    EXPECT_EQ(countNodes(graph, "aten::erf"), 0);
    EXPECT_EQ(countNodes(graph, "aten::mul"), 0);
    // Left: the residual's own sum.
    EXPECT_EQ(countNodes(graph, "aten::add"), 1);

    const MLInputs inputs{{"x", randomTensor({7, 40})}};
    const auto plain = MLModel(compiled, {MLComputeUnits::all, false, false}).prediction(inputs);
    const auto low = MLModel(compiled, {MLComputeUnits::all, true, true}).prediction(inputs);
    expectOutputsNear(low, plain, 5, 0.03f, 0.02f);
}

namespace {

// Linear layers and 1-D convolutions as nn.Linear and nn.Conv1d script them, with the
// activations that follow them, a depthwise convolution and a product of two activations.
const char* const layers = R"(
def forward(self, x, frames):
    a = torch.silu(torch.linear(x, self.w1, self.b1))
    b = torch.relu(torch.linear(x, self.w2, None))
    c = torch.conv1d(frames, self.c1, self.cb1, [2], [2])
    d = torch.silu(torch.conv1d(frames, self.c2, self.cb2))
    e = torch.conv1d(frames, self.dw, self.dwb, [1], [1], [1], 40)
    f = torch.matmul(x, x.t())
    return a, b, c, d, e, f
)";

} // namespace

// In bfloat16, linear layers and convolutions without groups take the packed products, with
// their bias and activation; what stays with libtorch runs on the call's share of the cores in
// tasks of its own. The results are the graph's within bfloat16's rounding of the factors, for
// rows and outputs that fill several blocks and end in a part of one.
TEST_F(TestMLModel, LowPrecisionLinearLayersAndConvolutionsGiveTheGraphsResults)
{
    if (!nativeBFloat16())
        GTEST_SKIP() << "this processor has no bfloat16 products";
    torch::manual_seed(7);
    torch::jit::Module module("Package");
    module.register_parameter("w1", torch::randn({300, 40}) * 0.2, false);
    module.register_parameter("b1", torch::randn({300}), false);
    module.register_parameter("w2", torch::randn({70, 40}) * 0.2, false);
    module.register_parameter("c1", torch::randn({300, 40, 5}) * 0.1, false);
    module.register_parameter("cb1", torch::randn({300}), false);
    module.register_parameter("c2", torch::randn({64, 40, 1}) * 0.2, false);
    module.register_parameter("cb2", torch::randn({64}), false);
    module.register_parameter("dw", torch::randn({40, 1, 3}) * 0.5, false);
    module.register_parameter("dwb", torch::randn({40}), false);
    module.define(layers);
    const QString compiled = compiledFrom(module);

    torch::jit::Module frozen = torch::jit::load(QFile::encodeName(compiled).toStdString());
    const auto graph = frozen.get_method("forward").graph();
    std::map<const void*, c10::IValue> converted;
    EXPECT_EQ(useWeightProducts(graph, true, converted), 4);
    EXPECT_EQ(countNodes(graph, "dictaro::linear"), 2);
    EXPECT_EQ(countNodes(graph, "dictaro::convolution"), 2);
    EXPECT_EQ(countNodes(graph, "aten::silu") + countNodes(graph, "aten::relu"), 0);
    EXPECT_EQ(shareCores(graph), 2);
    EXPECT_EQ(countNodes(graph, "dictaro::shared_convolution"), 1);
    EXPECT_EQ(countNodes(graph, "dictaro::shared_matmul"), 1);

    const MLInputs inputs{{"x", randomTensor({75, 40})}, {"frames", randomTensor({1, 40, 137})}};
    const auto plain = MLModel(compiled, {MLComputeUnits::all, false, false}).prediction(inputs);
    const auto low = MLModel(compiled, {MLComputeUnits::all, true, true}).prediction(inputs);
    // Up to 200 products of bfloat16 factors in each sum.
    expectOutputsNear(low, plain, 6, 0.05f, 0.02f);
}
