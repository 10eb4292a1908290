// libtorch first: Qt's "slots" keyword macro breaks its headers.
#include <torch/script.h>
#include <ATen/Parallel.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/csrc/jit/passes/dead_code_elimination.h>
#include <torch/custom_class.h>
#include <oneapi/dnnl/dnnl.hpp>

#include "Platform/MLKernels.h"

#include <algorithm>
#include <atomic>
#include <omp.h>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

dnnl::engine& processor()
{
    static dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

using Layout = dnnl::memory::format_tag;
using Precision = dnnl::memory::data_type;

// A block's two products. The threads run them at the same time, each with a scratch space of
// its own: oneDNN's own would be one per kernel.
struct BlockKernels {
    dnnl::matmul scores;
    dnnl::matmul result;
    std::size_t scratch = 0;
};

struct AttentionKernels {
    std::int64_t block = 0;
    dnnl::memory::desc keysLayout;
    dnnl::memory::desc valuesLayout;
    std::map<std::int64_t, BlockKernels> byRows;
};

dnnl::matmul::primitive_desc rowsProduct(std::int64_t rows, std::int64_t inner, std::int64_t columns,
                                         const dnnl::memory::desc& weights)
{
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    return dnnl::matmul::primitive_desc(
        dnnl::matmul::desc(dnnl::memory::desc({rows, inner}, Precision::bf16, Layout::ab), weights,
                           dnnl::memory::desc({rows, columns}, Precision::f32, Layout::ab)),
        attributes, processor());
}

// The kernels of one shape, made once; `rows` is the block or the last, shorter one.
BlockKernels attentionKernels(AttentionKernels& kernels, std::int64_t rows, std::int64_t depth, std::int64_t columns,
                              std::int64_t width)
{
    auto known = kernels.byRows.find(rows);
    if (known == kernels.byRows.end()) {
        const auto scores = rowsProduct(rows, depth, columns, kernels.keysLayout);
        const auto result = rowsProduct(rows, columns, width, kernels.valuesLayout);
        known = kernels.byRows
                    .emplace(rows, BlockKernels{dnnl::matmul(scores), dnnl::matmul(result),
                                                std::max(scores.scratchpad_desc().get_size(),
                                                         result.scratchpad_desc().get_size())})
                    .first;
    }
    return known->second;
}

// The products of attention over many rows in bfloat16, summed in float32 (oneDNN), for
// q [batches, rows, depth], keys [batches, depth, columns] and values [batches, columns, width]:
// for each head the keys and the values are packed once as the products read them (repacked
// by every block, they cost as much as the block's arithmetic), and each task takes a block of
// rows of one head from scores to result, as attention() below does. The scores and their
// softmax stay in float32; only the softmax's weights are rounded to bfloat16 for the second
// product.
at::Tensor attentionBFloat16(const at::Tensor& q3, const at::Tensor& k3, const at::Tensor& v3)
{
    const std::int64_t batches = q3.size(0), rows = q3.size(1), depth = q3.size(2);
    const std::int64_t columns = k3.size(2), width = v3.size(2);
    static std::mutex lock;
    static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, AttentionKernels> shapes;
    // Keys' and values' products per block: within a core's cache beside the block's scores.
    const std::int64_t block = std::clamp<std::int64_t>(65536 / columns / 16 * 16, 16, 128);
    BlockKernels full, last;
    dnnl::memory::desc keysLayout, valuesLayout;
    {
        const std::lock_guard guard(lock);
        AttentionKernels& kernels = shapes[std::make_tuple(depth, columns, width)];
        if (kernels.block == 0) {
            kernels.block = block;
            const dnnl::memory::desc any = dnnl::memory::desc({depth, columns}, Precision::bf16, Layout::any);
            kernels.keysLayout = rowsProduct(block, depth, columns, any).weights_desc();
            kernels.valuesLayout =
                rowsProduct(block, columns, width, dnnl::memory::desc({columns, width}, Precision::bf16, Layout::any))
                    .weights_desc();
        }
        keysLayout = kernels.keysLayout;
        valuesLayout = kernels.valuesLayout;
        full = attentionKernels(kernels, std::min(block, rows), depth, columns, width);
        if (rows % block != 0 && rows > block)
            last = attentionKernels(kernels, rows % block, depth, columns, width);
    }

    const at::Tensor queries = q3.to(at::kBFloat16).contiguous();
    std::vector<dnnl::memory> keys, values;
    dnnl::stream stream(processor());
    for (std::int64_t b = 0; b < batches; ++b) {
        const at::Tensor k = k3[b], v = v3[b];
        dnnl::memory keySource(dnnl::memory::desc({depth, columns}, Precision::f32, {k.stride(0), k.stride(1)}),
                               processor(), k.data_ptr());
        keys.emplace_back(keysLayout, processor());
        dnnl::reorder(keySource, keys.back()).execute(stream, keySource, keys.back());
        dnnl::memory valueSource(dnnl::memory::desc({columns, width}, Precision::f32, {v.stride(0), v.stride(1)}),
                                 processor(), v.data_ptr());
        values.emplace_back(valuesLayout, processor());
        dnnl::reorder(valueSource, values.back()).execute(stream, valueSource, values.back());
    }
    stream.wait();

    at::Tensor result = at::empty({batches, rows, width}, q3.options().memory_format(at::MemoryFormat::Contiguous));
    const std::int64_t blocks = (rows + block - 1) / block;
    const std::int64_t tasks = batches * blocks;
    const int threads = int(std::min<std::int64_t>(omp_get_max_threads(), tasks));
    std::atomic<std::int64_t> next{0};
    at::parallel_for(0, threads, 1, [&](std::int64_t, std::int64_t) {
        c10::InferenceMode inference;
        dnnl::stream own(processor());
        at::Tensor scores = at::empty({block, columns}, q3.options());
        at::Tensor weights = at::empty({block, columns}, q3.options());
        at::Tensor rounded = at::empty({block, columns}, q3.options().dtype(at::kBFloat16));
        at::Tensor scratch = at::empty({std::int64_t(std::max(full.scratch, last.scratch)) + 1}, q3.options().dtype(at::kByte));
        const dnnl::memory scratchpad({{scratch.size(0)}, Precision::u8, Layout::a}, processor(), scratch.data_ptr());
        for (std::int64_t task = next++; task < tasks; task = next++) {
            const std::int64_t b = task / blocks;
            const std::int64_t first = (task % blocks) * block;
            const std::int64_t count = std::min(block, rows - first);
            auto& kernel = count == std::min(block, rows) ? full : last;
            at::Tensor s = scores.narrow(0, 0, count);
            at::Tensor w = weights.narrow(0, 0, count);
            at::Tensor r = rounded.narrow(0, 0, count);
            kernel.scores.execute(
                own, {{DNNL_ARG_SRC, dnnl::memory({{count, depth}, Precision::bf16, Layout::ab}, processor(),
                                                  queries[b].narrow(0, first, count).data_ptr())},
                      {DNNL_ARG_WEIGHTS, keys[std::size_t(b)]},
                      {DNNL_ARG_SCRATCHPAD, scratchpad},
                      {DNNL_ARG_DST, dnnl::memory({{count, columns}, Precision::f32, Layout::ab}, processor(), s.data_ptr())}});
            own.wait();
            at::_softmax_out(w, s, 1, false);
            r.copy_(w);
            kernel.result.execute(
                own, {{DNNL_ARG_SRC, dnnl::memory({{count, columns}, Precision::bf16, Layout::ab}, processor(), r.data_ptr())},
                      {DNNL_ARG_WEIGHTS, values[std::size_t(b)]},
                      {DNNL_ARG_SCRATCHPAD, scratchpad},
                      {DNNL_ARG_DST, dnnl::memory({{count, width}, Precision::f32, Layout::ab}, processor(),
                                                  result[b].narrow(0, first, count).data_ptr())}});
            own.wait();
        }
    });
    return result;
}

// softmax(q × keys) × values, exactly as the three operators compute it, for float tensors
// whose leading dimensions agree. Written as a module does it, a 30 s window of Whisper's
// encoder runs one matrix product per head after another, each spread over every thread, and
// keeps a score matrix of 1500 × 1500 per head that no cache holds. Here each task takes a
// few rows of one head from scores to result on one thread, so the scores stay in the core's
// own cache and the threads take rows as they come free: a thread that the system holds back
// delays only the rows it holds.
at::Tensor attention(const at::Tensor& q, const at::Tensor& keys, const at::Tensor& values, std::int64_t dim,
                     std::int64_t precision)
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
    std::vector<std::int64_t> shape = q.sizes().vec();
    shape.back() = width;
    // A decoder step's single row gains nothing from packing the keys.
    if (precision == 1 && rows >= 64)
        return attentionBFloat16(q3, k3, v3).view(shape);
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

// The bfloat16 weights of one product with a weight constant [outputs, inputs], or of the same
// product in each of a stack of layers, in the blocked layout that oneDNN's bfloat16 kernels
// read. Packed once when the model loads: handed a plain weight, oneDNN would repack it on
// every call, and libtorch's bfloat16 product also rounds its result to bfloat16 and converts
// it back. Here the sums come out in float32, with the bias and an activation added as they
// are written, in the same pass. The layout oneDNN picks for these kernels depends on the
// weight's shape alone, so one copy serves a single row (a decoder step) and a window alike.
struct PackedWeights : torch::CustomClassHolder {
    std::int64_t outputs = 0;
    std::int64_t inputs = 0;
    dnnl::memory::desc layout;
    std::vector<dnnl::memory> layers;
    std::mutex lock;
    // By row count, bias, activation and thread count; a model calls each product with one or
    // two row counts. A kernel divides its work among the threads it was made for, whatever
    // the call's share of the cores (MLModel.cpp), so it is made again for another share.
    // Each with the size of the scratch space it needs: a kernel made twice with the same
    // shape is one kernel to oneDNN, and its own scratch space would be shared by models that
    // run at the same time on different threads.
    std::map<std::tuple<std::int64_t, bool, std::int64_t, int>, std::pair<dnnl::matmul, std::size_t>> kernels;

    static dnnl::matmul::primitive_desc describe(std::int64_t rows, std::int64_t inputs, std::int64_t outputs,
                                                 const dnnl::memory::desc& weights, bool bias, std::int64_t activation)
    {
        dnnl::post_ops post;
        if (activation == 1)
            post.append_eltwise(1.0f, dnnl::algorithm::eltwise_gelu_erf, 0.0f, 0.0f);
        dnnl::primitive_attr attributes;
        attributes.set_post_ops(post);
        attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
        const dnnl::memory::desc source({rows, inputs}, Precision::bf16, Layout::ab);
        const dnnl::memory::desc result({rows, outputs}, Precision::f32, Layout::ab);
        const dnnl::memory::desc shift = bias ? dnnl::memory::desc({1, outputs}, Precision::f32, Layout::ab) : dnnl::memory::desc();
        return dnnl::matmul::primitive_desc(dnnl::matmul::desc(source, weights, shift, result), attributes, processor());
    }

    // `weights` [layers, outputs, inputs] or [outputs, inputs], float32.
    explicit PackedWeights(const at::Tensor& weights)
    {
        const at::Tensor stack = weights.dim() == 2 ? weights.unsqueeze(0) : weights;
        outputs = stack.size(1);
        inputs = stack.size(2);
        // Asked for the products of a whole window; a single row takes the same layout.
        layout = describe(1500, inputs, outputs, dnnl::memory::desc({inputs, outputs}, Precision::bf16, Layout::any), true, 0)
                     .weights_desc();
        dnnl::stream stream(processor());
        for (std::int64_t i = 0; i < stack.size(0); ++i) {
            const at::Tensor plain = stack[i].contiguous();
            // Row by row [outputs, inputs] is the matrix [inputs, outputs] stored column by column.
            dnnl::memory source(dnnl::memory::desc({inputs, outputs}, Precision::f32, Layout::ba), processor(),
                                plain.data_ptr());
            layers.emplace_back(layout, processor());
            dnnl::reorder(source, layers.back()).execute(stream, source, layers.back());
        }
        stream.wait();
    }

    std::pair<dnnl::matmul, std::size_t> kernel(std::int64_t rows, bool bias, std::int64_t activation)
    {
        const std::lock_guard guard(lock);
        const auto key = std::make_tuple(rows, bias, activation, omp_get_max_threads());
        auto known = kernels.find(key);
        if (known != kernels.end())
            return known->second;
        const auto description = describe(rows, inputs, outputs, layout, bias, activation);
        std::pair<dnnl::matmul, std::size_t> made{dnnl::matmul(description), description.scratchpad_desc().get_size()};
        if (kernels.size() < 32)
            kernels.emplace(key, made);
        return made;
    }
};

// x × weightᵀ (+ bias) (then GELU for activation 1) with a packed weight: x rounded to
// bfloat16, sums in float32. A bias that is not one value per output is added afterwards.
at::Tensor packedProduct(const at::Tensor& x, const c10::intrusive_ptr<PackedWeights>& weights, std::int64_t layer,
                         const c10::optional<at::Tensor>& bias, std::int64_t activation)
{
    TORCH_CHECK(x.size(-1) == weights->inputs && layer >= 0 && layer < std::int64_t(weights->layers.size())
                    && x.scalar_type() == at::kFloat,
                "dictaro::linear: an input of the wrong shape or type");
    const bool fused = bias && bias->scalar_type() == at::kFloat && bias->dim() == 1 && bias->size(0) == weights->outputs;
    if (bias && !fused) {
        const at::Tensor plain = packedProduct(x, weights, layer, c10::nullopt, 0) + *bias;
        return activation == 1 ? at::gelu(plain) : plain;
    }
    const at::Tensor rows = x.reshape({-1, weights->inputs}).to(at::kBFloat16).contiguous();
    const std::int64_t count = rows.size(0);
    at::Tensor result = at::empty({count, weights->outputs}, x.options());
    const at::Tensor shift = fused ? bias->contiguous() : at::Tensor();

    const auto [kernel, scratchSize] = weights->kernel(count, fused, activation);
    const at::Tensor scratch = at::empty({std::int64_t(scratchSize) + 1}, x.options().dtype(at::kByte));
    dnnl::stream stream(processor());
    std::unordered_map<int, dnnl::memory> arguments{
        {DNNL_ARG_SRC, dnnl::memory({{count, weights->inputs}, Precision::bf16, Layout::ab}, processor(), rows.data_ptr())},
        {DNNL_ARG_WEIGHTS, weights->layers[std::size_t(layer)]},
        {DNNL_ARG_SCRATCHPAD, dnnl::memory({{scratch.size(0)}, Precision::u8, Layout::a}, processor(), scratch.data_ptr())},
        {DNNL_ARG_DST, dnnl::memory({{count, weights->outputs}, Precision::f32, Layout::ab}, processor(), result.data_ptr())},
    };
    if (fused)
        arguments.emplace(DNNL_ARG_BIAS,
                          dnnl::memory({{1, weights->outputs}, Precision::f32, Layout::ab}, processor(), shift.data_ptr()));
    kernel.execute(stream, arguments);
    stream.wait();
    std::vector<std::int64_t> shape = x.sizes().vec();
    shape.back() = weights->outputs;
    return result.view(shape);
}

TORCH_LIBRARY(dictaro, library)
{
    library.class_<PackedWeights>("PackedWeights");
    library.def("attention(Tensor q, Tensor keys, Tensor values, int dim, int precision) -> Tensor", attention);
    library.def("product(Tensor x, Tensor weight) -> Tensor", product);
    library.def("linear(Tensor x, __torch__.torch.classes.dictaro.PackedWeights weights, int layer, Tensor? bias, "
                "int activation) -> Tensor",
                packedProduct);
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
    std::map<const void*, c10::IValue>& converted;
    std::map<torch::jit::Value*, torch::jit::Value*> constants{};
    int replaced = 0;

    // The weight constant as the product takes it: the same, or its packed bfloat16 copy, one
    // per weight however many methods and products use it.
    torch::jit::Value* weight(torch::jit::Value* constant, const at::Tensor& tensor)
    {
        auto known = constants.find(constant);
        if (known != constants.end())
            return known->second;
        c10::IValue chosen = tensor;
        if (lowPrecision) {
            auto copy = converted.find(tensor.data_ptr());
            if (copy == converted.end())
                copy = converted.emplace(tensor.data_ptr(), c10::IValue(c10::make_intrusive<PackedWeights>(tensor))).first;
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
            torch::jit::Value* output = nullptr;
            if (lowPrecision) {
                torch::jit::Value* layer = layered ? select->input(2) : graph.insertConstant(0);
                output = graph.insert(c10::Symbol::fromQualString("dictaro::linear"),
                                      {node->input(0), chosen, layer, c10::IValue(), 0});
            } else {
                torch::jit::Value* w = layered ? graph.insert(at::aten::select, {chosen, 0, select->input(2)}) : chosen;
                output = graph.insert(c10::Symbol::fromQualString("dictaro::product"), {node->input(0), w});
            }
            output->setType(node->output()->type());
            node->output()->replaceAllUsesWith(output);
            ++replaced;
        }
    }
};

// linear(x, W, i, None, 0) + b -> linear(x, W, i, b, 0): the bias is added as the sums are
// written. A bias of another shape is added afterwards by the operator itself, as before.
int foldBiases(torch::jit::Block* block)
{
    static const c10::Symbol linear = c10::Symbol::fromQualString("dictaro::linear");
    int folded = 0;
    for (torch::jit::Node* node : block->nodes()) {
        for (torch::jit::Block* inner : node->blocks())
            folded += foldBiases(inner);
        if (node->kind() != linear || !node->input(3)->type()->cast<c10::NoneType>() || node->output()->uses().size() != 1)
            continue;
        torch::jit::Node* add = node->output()->uses()[0].user;
        if (add->kind() != at::aten::add || add->inputs().size() != 3 || add->input(0) != node->output()
            || !add->input(1)->type()->cast<c10::TensorType>())
            continue;
        const c10::optional<c10::IValue> alpha = torch::jit::toIValue(add->input(2));
        if (!alpha || !((alpha->isInt() && alpha->toInt() == 1) || (alpha->isDouble() && alpha->toDouble() == 1.0)))
            continue;
        torch::jit::Graph& graph = *node->owningGraph();
        torch::jit::WithInsertPoint here(add);
        torch::jit::Value* output = graph.insert(
            linear, {node->input(0), node->input(1), node->input(2), add->input(1), node->input(4)});
        output->setType(add->output()->type());
        add->output()->replaceAllUsesWith(output);
        ++folded;
    }
    return folded;
}

bool scalarIs(torch::jit::Value* value, double expected)
{
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    return constant && ((constant->isDouble() && constant->toDouble() == expected)
                        || (constant->isInt() && double(constant->toInt()) == expected));
}

// The one node that uses `value`, if it is of `kind`.
torch::jit::Node* soleUser(torch::jit::Value* value, c10::Symbol kind)
{
    if (value->uses().size() != 1)
        return nullptr;
    torch::jit::Node* user = value->uses()[0].user;
    return user->kind() == kind ? user : nullptr;
}

// The exact GELU as a module spells it, 0.5 · y · (1 + erf(y · 0.7071067811865476)), of a
// product's result: `linear` then applies it as it writes the sums (activation 1), instead of
// five passes over the product's result. Also (x + linear(…)) + b -> x + linear(…, b), which
// only moves a rounding of the sum. Returns how many it folded.
int foldActivations(torch::jit::Block* block)
{
    static const c10::Symbol linear = c10::Symbol::fromQualString("dictaro::linear");
    int folded = 0;
    for (torch::jit::Node* node : block->nodes()) {
        for (torch::jit::Block* inner : node->blocks())
            folded += foldActivations(inner);
        if (node->kind() != linear || !scalarIs(node->input(4), 0))
            continue;
        torch::jit::Value* y = node->output();
        torch::jit::Graph& graph = *node->owningGraph();

        // (x + y) + b with no bias in y yet.
        if (node->input(3)->type()->cast<c10::NoneType>()) {
            torch::jit::Node* sum = soleUser(y, at::aten::add);
            torch::jit::Node* shift = sum ? soleUser(sum->output(), at::aten::add) : nullptr;
            if (sum && shift && sum->input(1) == y && scalarIs(sum->input(2), 1) && shift->input(0) == sum->output()
                && scalarIs(shift->input(2), 1) && shift->input(1)->type()->cast<c10::TensorType>()) {
                torch::jit::WithInsertPoint here(shift);
                torch::jit::Value* biased = graph.insert(
                    linear, {node->input(0), node->input(1), node->input(2), shift->input(1), node->input(4)});
                biased->setType(y->type());
                // Made directly: matching the schema again would take y for a scalar.
                torch::jit::Value* output =
                    graph.insertNode(graph.create(at::aten::add, {sum->input(0), biased, sum->input(2)}))->output();
                output->setType(shift->output()->type());
                shift->output()->replaceAllUsesWith(output);
                ++folded;
            }
            continue;
        }

        if (y->uses().size() != 2)
            continue;
        torch::jit::Node* half = nullptr;
        torch::jit::Node* scaled = nullptr;
        for (const torch::jit::Use& use : y->uses()) {
            torch::jit::Node* user = use.user;
            if (user->kind() != at::aten::mul || user->inputs().size() != 2 || user->input(0) != y)
                continue;
            if (scalarIs(user->input(1), 0.5))
                half = user;
            else if (scalarIs(user->input(1), 0.7071067811865476))
                scaled = user;
        }
        torch::jit::Node* erf = scaled ? soleUser(scaled->output(), at::aten::erf) : nullptr;
        torch::jit::Node* one = erf ? soleUser(erf->output(), at::aten::add) : nullptr;
        if (!half || !one || one->input(0) != erf->output() || !scalarIs(one->input(1), 1.0) || !scalarIs(one->input(2), 1))
            continue;
        torch::jit::Node* product = soleUser(one->output(), at::aten::mul);
        if (!product || soleUser(half->output(), at::aten::mul) != product)
            continue;
        torch::jit::WithInsertPoint here(product);
        torch::jit::Value* output =
            graph.insert(linear, {node->input(0), node->input(1), node->input(2), node->input(3), 1});
        output->setType(product->output()->type());
        product->output()->replaceAllUsesWith(output);
        ++folded;
    }
    return folded;
}

torch::jit::Node* producer(torch::jit::Value* value, c10::Symbol kind)
{
    torch::jit::Node* node = value->node();
    return node->kind() == kind && value->uses().size() == 1 ? node : nullptr;
}

// matmul(softmax(matmul(q, keys), dim, None), values) -> dictaro::attention(q, keys, values, dim)
int fuse(torch::jit::Block* block, bool lowPrecision)
{
    int fused = 0;
    for (torch::jit::Node* node : block->nodes()) {
        for (torch::jit::Block* inner : node->blocks())
            fused += fuse(inner, lowPrecision);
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
                                                 {scores->input(0), scores->input(1), node->input(1), dim->toInt(), lowPrecision ? 1 : 0});
        output->setType(node->output()->type());
        node->output()->replaceAllUsesWith(output);
        ++fused;
    }
    return fused;
}

} // namespace

int fuseAttention(const std::shared_ptr<torch::jit::Graph>& graph, bool lowPrecision)
{
    const int fused = fuse(graph->block(), lowPrecision);
    if (fused > 0)
        torch::jit::EliminateDeadCode(graph);
    return fused;
}

int useWeightProducts(const std::shared_ptr<torch::jit::Graph>& graph, bool lowPrecision,
                      std::map<const void*, c10::IValue>& converted)
{
    Products products{*graph, lowPrecision, converted};
    products.rewrite(graph->block());
    if (products.replaced > 0)
        torch::jit::EliminateDeadCode(graph);
    if (lowPrecision && foldBiases(graph->block()) > 0)
        torch::jit::EliminateDeadCode(graph);
    if (lowPrecision && foldActivations(graph->block()) > 0)
        torch::jit::EliminateDeadCode(graph);
    return products.replaced;
}

bool nativeBFloat16()
{
    // oneDNN's bfloat16 kernels need these AVX-512 subsets, and without the bfloat16
    // instructions it would emulate them, slower than float32.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bf16") && __builtin_cpu_supports("avx512bw")
           && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}
