// libtorch first: Qt's "slots" keyword macro breaks its headers.
#include <torch/script.h>
#include <ATen/Parallel.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/csrc/jit/passes/dead_code_elimination.h>

#include "Platform/MLKernels.h"

#include <algorithm>
#include <atomic>
#include <omp.h>
#include <map>
#include <vector>

namespace {

// softmax(q × keys) × values, exactly as the three operators compute it, for float tensors
// whose leading dimensions agree. Written as a module does it, a 30 s window of Whisper's
// encoder runs one matrix product per head after another, each spread over every thread, and
// keeps a score matrix of 1500 × 1500 per head that no cache holds. Here each task takes a
// few rows of one head from scores to result on one thread, so the scores stay in the core's
// own cache and the threads take rows as they come free: a thread that the system holds back
// delays only the rows it holds.
at::Tensor attention(const at::Tensor& q, const at::Tensor& keys, const at::Tensor& values, std::int64_t dim)
{
    const auto plain = [&] { return at::matmul(at::softmax(at::matmul(q, keys), dim), values); };
    const std::int64_t rank = q.dim();
    if (rank < 2 || keys.dim() != rank || values.dim() != rank || (dim != -1 && dim != rank - 1))
        return plain();
    for (const at::Tensor* t : {&q, &keys, &values})
        if (t->scalar_type() != at::kFloat || t->device() != at::kCPU || t->layout() != at::kStrided)
            return plain();
    if (q.sizes().slice(0, rank - 2) != keys.sizes().slice(0, rank - 2)
        || q.sizes().slice(0, rank - 2) != values.sizes().slice(0, rank - 2))
        return plain();
    const std::int64_t rows = q.size(-2);
    const std::int64_t depth = q.size(-1);
    const std::int64_t columns = keys.size(-1);
    const std::int64_t width = values.size(-1);
    if (keys.size(-2) != depth || values.size(-2) != columns || rows == 0 || columns == 0 || depth == 0 || width == 0)
        return plain();

    const at::Tensor q3 = q.reshape({-1, rows, depth});
    const at::Tensor k3 = keys.reshape({-1, depth, columns});
    const at::Tensor v3 = values.reshape({-1, columns, width});
    const std::int64_t batches = q3.size(0);
    at::Tensor result = at::empty({batches, rows, width}, q.options().memory_format(at::MemoryFormat::Contiguous));

    // About 128 KB of scores per task: in the core's own cache next to its share of the keys.
    const std::int64_t block = std::clamp<std::int64_t>(32768 / columns, 1, 64);
    const std::int64_t blocks = (rows + block - 1) / block;
    const std::int64_t tasks = batches * blocks;
    // The caller's OpenMP team size, which the inference layer sets for each call.
    const int threads = int(std::min<std::int64_t>(omp_get_max_threads(), tasks));
    std::atomic<std::int64_t> next{0};
    at::parallel_for(0, threads, 1, [&](std::int64_t, std::int64_t) {
        // The caller's inference mode is its thread's own; the pool's threads write into
        // the caller's tensors too.
        c10::InferenceMode inference;
        at::Tensor scores = at::empty({block, columns}, q.options());
        at::Tensor weights = at::empty({block, columns}, q.options());
        for (std::int64_t task = next++; task < tasks; task = next++) {
            const std::int64_t b = task / blocks;
            const std::int64_t first = (task % blocks) * block;
            const std::int64_t count = std::min(block, rows - first);
            at::Tensor s = scores.narrow(0, 0, count);
            at::Tensor w = weights.narrow(0, 0, count);
            at::mm_out(s, q3[b].narrow(0, first, count), k3[b]);
            at::_softmax_out(w, s, 1, false);
            at::Tensor out = result[b].narrow(0, first, count);
            at::mm_out(out, w, v3[b]);
        }
    });
    std::vector<std::int64_t> shape = q.sizes().vec();
    shape.back() = width;
    return result.view(shape);
}

// x × weightᵀ for a weight of [outputs, inputs]. A single row (a decoder step) is a
// matrix-vector product: as a matrix product, OpenBLAS would first copy the whole weight into
// its packed layout, which costs several times the product itself. A bfloat16 weight takes
// the row rounded to bfloat16 too and sums in float32 (oneDNN, on processors that do
// bfloat16 products natively).
at::Tensor product(const at::Tensor& x, const at::Tensor& weight)
{
    if (weight.scalar_type() == at::kBFloat16)
        return at::matmul(x.to(at::kBFloat16), weight.t()).to(x.scalar_type());
    if (x.dim() >= 1 && x.dim() <= 2 && x.numel() == x.size(-1) && weight.dim() == 2 && x.scalar_type() == weight.scalar_type()) {
        std::vector<std::int64_t> shape = x.sizes().vec();
        shape.back() = weight.size(0);
        return at::mv(weight, x.reshape({-1})).view(shape);
    }
    return at::matmul(x, weight.t());
}

TORCH_LIBRARY(dictaro, library)
{
    library.def("attention(Tensor q, Tensor keys, Tensor values, int dim) -> Tensor", attention);
    library.def("product(Tensor x, Tensor weight) -> Tensor", product);
}

// A float tensor constant of the graph, or none.
c10::optional<at::Tensor> constantTensor(torch::jit::Value* value)
{
    if (value->node()->kind() != c10::prim::Constant)
        return c10::nullopt;
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    if (!constant || !constant->isTensor() || constant->toTensor().scalar_type() != at::kFloat)
        return c10::nullopt;
    return constant->toTensor();
}

struct Products {
    torch::jit::Graph& graph;
    bool lowPrecision;
    std::map<const void*, at::Tensor>& converted;
    std::map<torch::jit::Value*, torch::jit::Value*> constants{};
    int replaced = 0;

    // The weight constant as the product takes it: the same, or its bfloat16 copy, one per
    // weight however many methods and products use it.
    torch::jit::Value* weight(torch::jit::Value* constant, const at::Tensor& tensor)
    {
        auto known = constants.find(constant);
        if (known != constants.end())
            return known->second;
        at::Tensor chosen = tensor;
        if (lowPrecision) {
            auto copy = converted.find(tensor.data_ptr());
            if (copy == converted.end())
                copy = converted.emplace(tensor.data_ptr(), tensor.to(at::kBFloat16).contiguous()).first;
            chosen = copy->second;
        } else if (tensor.is_same(torch::jit::toIValue(constant)->toTensor())) {
            constants.emplace(constant, constant);
            return constant;
        }
        torch::jit::WithInsertPoint top(graph.block()->nodes().front());
        torch::jit::Value* value = graph.insertConstant(chosen);
        constants.emplace(constant, value);
        return value;
    }

    // matmul(x, t(select(W, 0, i))) with W a constant of stacked weights, and matmul(x, Wᵀ)
    // with Wᵀ a constant that is a transposed weight (freezing folds a whole weight's t()).
    void rewrite(torch::jit::Block* block)
    {
        for (torch::jit::Node* node : block->nodes()) {
            for (torch::jit::Block* inner : node->blocks())
                rewrite(inner);
            if (node->kind() != at::aten::matmul || node->inputs().size() != 2)
                continue;
            torch::jit::Node* transpose = node->input(1)->node();
            torch::jit::Node* select = transpose->kind() == at::aten::t ? transpose->input(0)->node() : nullptr;
            const bool layered = select && select->kind() == at::aten::select;
            torch::jit::Value* constant = layered ? select->input(0) : node->input(1);
            c10::optional<at::Tensor> tensor = constantTensor(constant);
            if (!tensor || tensor->dim() != (layered ? 3 : 2))
                continue;
            if (layered) {
                const c10::optional<c10::IValue> axis = torch::jit::toIValue(select->input(1));
                if (!axis || !axis->isInt() || axis->toInt() != 0)
                    continue;
            } else {
                // Only a weight stored row by row: anything else would need a copy of its own.
                if (!tensor->t().is_contiguous())
                    continue;
                tensor = tensor->t();
            }
            torch::jit::Value* chosen = weight(constant, *tensor);
            torch::jit::WithInsertPoint here(node);
            torch::jit::Value* w = layered ? graph.insert(at::aten::select, {chosen, 0, select->input(2)}) : chosen;
            torch::jit::Value* output = graph.insert(c10::Symbol::fromQualString("dictaro::product"), {node->input(0), w});
            output->setType(node->output()->type());
            node->output()->replaceAllUsesWith(output);
            ++replaced;
        }
    }
};

torch::jit::Node* producer(torch::jit::Value* value, c10::Symbol kind)
{
    torch::jit::Node* node = value->node();
    return node->kind() == kind && value->uses().size() == 1 ? node : nullptr;
}

// matmul(softmax(matmul(q, keys), dim, None), values) -> dictaro::attention(q, keys, values, dim)
int fuse(torch::jit::Block* block)
{
    int fused = 0;
    for (torch::jit::Node* node : block->nodes()) {
        for (torch::jit::Block* inner : node->blocks())
            fused += fuse(inner);
        if (node->kind() != at::aten::matmul || node->inputs().size() != 2)
            continue;
        torch::jit::Node* softmax = producer(node->input(0), at::aten::softmax);
        if (!softmax || softmax->inputs().size() != 3 || !softmax->input(2)->type()->cast<c10::NoneType>())
            continue;
        const c10::optional<c10::IValue> dim = torch::jit::toIValue(softmax->input(1));
        if (!dim || !dim->isInt())
            continue;
        torch::jit::Node* scores = producer(softmax->input(0), at::aten::matmul);
        if (!scores || scores->inputs().size() != 2)
            continue;
        torch::jit::Graph& graph = *node->owningGraph();
        torch::jit::WithInsertPoint here(node);
        torch::jit::Value* output = graph.insert(c10::Symbol::fromQualString("dictaro::attention"),
                                                 {scores->input(0), scores->input(1), node->input(1), dim->toInt()});
        output->setType(node->output()->type());
        node->output()->replaceAllUsesWith(output);
        ++fused;
    }
    return fused;
}

} // namespace

int fuseAttention(const std::shared_ptr<torch::jit::Graph>& graph)
{
    const int fused = fuse(graph->block());
    if (fused > 0)
        torch::jit::EliminateDeadCode(graph);
    return fused;
}

int useWeightProducts(const std::shared_ptr<torch::jit::Graph>& graph, bool lowPrecision,
                      std::map<const void*, at::Tensor>& converted)
{
    Products products{*graph, lowPrecision, converted};
    products.rewrite(graph->block());
    if (products.replaced > 0)
        torch::jit::EliminateDeadCode(graph);
    return products.replaced;
}

bool nativeBFloat16()
{
    // libtorch hands bfloat16 products to oneDNN only with these AVX-512 subsets, and without
    // the bfloat16 instructions oneDNN would emulate them, slower than float32.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bf16") && __builtin_cpu_supports("avx512bw")
           && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}
