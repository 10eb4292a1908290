// libtorch first: Qt's "slots" keyword macro breaks its headers.
#include <torch/script.h>
#include <ATen/Parallel.h>
#include <ATen/TensorUtils.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/csrc/jit/passes/dead_code_elimination.h>
#include <torch/custom_class.h>
#include <oneapi/dnnl/dnnl.hpp>

#include "Platform/ML/MLKernels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <omp.h>
#include <immintrin.h>
#include <optional>
#include <thread>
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

// The share of the cores that the current call's kernels may use, set by the inference layer
// for each call (MLModel.cpp). The graph's other operators, each a pass over a few megabytes,
// run on the calling thread alone: spread over the threads, each would be one more parallel
// region that waits for its slowest thread, and on a busy machine a thread that shares its
// core waits for whole time slices.
thread_local int callShare = 1;

// What libtorch does at a thread's first parallel loop: setting the thread's OpenMP count from
// its own setting. Done through libtorch's own function: the inline one of its header keeps
// its "done" mark in a copy of our executable's, since our executables export no symbols, and
// libtorch would then do it again inside the first task, undoing the one thread set after it
// (OpenBLAS then splits every product of every task among four OpenMP threads more).
void firstParallelLoop()
{
    at::get_num_threads();
}

// One thread in the calling thread's OpenMP team while it lives: oneDNN divides a kernel's work
// among the team it was made with, and each of our kernels runs as one task on one thread.
class OneThread {
public:
    OneThread()
        : m_previous(omp_get_max_threads())
    {
        if (m_previous != 1)
            omp_set_num_threads(1);
    }
    ~OneThread()
    {
        if (m_previous != 1)
            omp_set_num_threads(m_previous);
    }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

private:
    int m_previous;
};

// Threads of our own for the kernels' tasks. OpenMP's teams would do the work, but a parallel
// region ends only when every thread of its team has arrived, also one that the system has
// not yet let run, and on a busy machine every region then waits for whole time slices. Here
// a call's tasks are taken by whichever of its threads run, the caller first; a thread that
// wakes after the last task is gone goes back to sleep, and the caller waits only for tasks
// that others have taken. Between calls the threads sleep (after a short while awake, awaitJob);
// they live as long as the process.
class Workers {
public:
    static Workers& shared()
    {
        // Never destroyed: its threads outlive every static object that might still call it.
        static Workers* workers = new Workers;
        return *workers;
    }

    // Runs tasks 0 … tasks − 1 on up to `threads` threads, the caller among them.
    // `makeWorker()` runs on a thread before its first task and returns what runs one task
    // there, with that thread's own scratch space. The first exception a task throws is
    // rethrown here once every task has ended.
    template <typename MakeWorker>
    void run(int threads, std::int64_t tasks, MakeWorker& makeWorker)
    {
        auto job = std::make_shared<Job>();
        job->tasks = tasks;
        job->work = [&makeWorker](Job& job) {
            // The caller's inference mode is its thread's own; the other threads write into the
            // caller's tensors too.
            c10::InferenceMode inference;
            std::optional<decltype(makeWorker())> task;
            for (std::int64_t i = job.next++; i < job.tasks; i = job.next++) {
                try {
                    if (!task)
                        task.emplace(makeWorker());
                    (*task)(i);
                } catch (...) {
                    const std::lock_guard guard(job.lock);
                    if (!job.error)
                        job.error = std::current_exception();
                }
                // The last task's end lets the caller return: nothing of the caller's is touched after it.
                if (++job.finished == job.tasks) {
                    const std::lock_guard guard(job.lock);
                    job.done.notify_all();
                }
            }
        };
        const int helpers = int(std::min<std::int64_t>(threads, tasks)) - 1;
        if (helpers > 0) {
            {
                const std::lock_guard guard(m_lock);
                while (m_threads < helpers && m_threads + 1 < int(std::thread::hardware_concurrency())) {
                    std::thread([this] { serve(); }).detach();
                    ++m_threads;
                }
                job->helpers = helpers;
                m_jobs.push_back(job);
                m_waiting.store(m_jobs.size(), std::memory_order_release);
            }
            for (int i = 0; i < helpers; ++i)
                m_wake.notify_one();
        }
        job->work(*job);
        if (job->finished.load() != tasks) {
            // The tasks that others hold end within about a task's time: waited for awake, as
            // the threads wait for jobs (awaitJob).
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
            while (job->finished.load(std::memory_order_acquire) != tasks && std::chrono::steady_clock::now() < until)
                _mm_pause();
        }
        if (job->finished.load() != tasks) {
            std::unique_lock guard(job->lock);
            job->done.wait(guard, [&] { return job->finished.load() == tasks; });
        }
        if (helpers > 0) {
            const std::lock_guard guard(m_lock);
            m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
            m_waiting.store(m_jobs.size(), std::memory_order_release);
        }
        if (job->error)
            std::rethrow_exception(job->error);
    }

private:
    struct Job {
        std::int64_t tasks = 0;
        std::atomic<std::int64_t> next{0};
        std::atomic<std::int64_t> finished{0};
        int helpers = 0; // threads still wanted, under the pool's lock
        std::function<void(Job&)> work;
        std::mutex lock;
        std::condition_variable done;
        std::exception_ptr error;
    };

    void serve()
    {
        // Whatever a task calls runs on this thread alone: libtorch's loops, oneDNN, OpenBLAS.
        // libtorch sets a thread's count from its own setting at the thread's first parallel
        // loop, which would undo this; that first time is now, one thread at a time
        // (firstParallelLoop).
        {
            static std::mutex first;
            const std::lock_guard guard(first);
            firstParallelLoop();
        }
        omp_set_num_threads(1);
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock guard(m_lock);
                if (m_jobs.empty()) {
                    guard.unlock();
                    awaitJob();
                    guard.lock();
                }
                m_wake.wait(guard, [&] { return !m_jobs.empty(); });
                job = m_jobs.front();
                if (--job->helpers == 0)
                    m_jobs.pop_front();
                m_waiting.store(m_jobs.size(), std::memory_order_release);
            }
            job->work(*job);
        }
    }

    std::mutex m_lock;
    // A call's next operator comes within microseconds of the last: a thread that waits for it
    // awake starts on it at once, where one that went to sleep starts only when the system
    // has woken it, on a virtual machine often after the caller has done most of the work
    // alone. So a thread looks for the next job for a little while before it sleeps; on a
    // busy machine that costs the other programs no more than that while.
    void awaitJob() const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (m_waiting.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
            _mm_pause();
    }

    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    // The jobs' count, for threads that look without the lock.
    std::atomic<std::size_t> m_waiting{0};
    int m_threads = 0;
};

// Runs tasks 0 … tasks − 1 on the call's share of the cores (Workers above).
template <typename MakeWorker>
void runTasks(std::int64_t tasks, MakeWorker&& makeWorker)
{
    if (tasks > 0)
        Workers::shared().run(callShare, tasks, makeWorker);
}

// A thread's stream and scratch space for oneDNN's kernels (each kernel's own scratch space
// would be shared by every thread that runs it), kept for the thread's next tasks.
class KernelScratch {
public:
    static KernelScratch& own()
    {
        thread_local KernelScratch scratch;
        return scratch;
    }

    dnnl::stream& stream() { return m_stream; }

    // At least `size` bytes, the same for every call of one task.
    dnnl::memory memory(std::size_t size)
    {
        if (m_bytes.size() < size + 1)
            m_bytes.resize(size + 1);
        return dnnl::memory({{std::int64_t(m_bytes.size())}, Precision::u8, Layout::a}, processor(), m_bytes.data());
    }

    // At least `count` floats of a block of results.
    float* floats(std::size_t count)
    {
        if (m_floats.size() < count)
            m_floats.resize(count);
        return m_floats.data();
    }

private:
    dnnl::stream m_stream{processor()};
    std::vector<std::uint8_t> m_bytes;
    std::vector<float> m_floats;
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

at::Tensor sharedMatmul(const at::Tensor& a, const at::Tensor& b);
std::int64_t blockOf(std::int64_t count, std::int64_t unit);

// A block's two products, made for one thread: every task runs on one.
struct BlockKernels {
    dnnl::matmul scores;
    dnnl::matmul result;
    std::size_t scratch = 0;
};

// The kernels of attention over `columns` keys, by the rows of a block: the full block and
// the last, shorter one.
struct AttentionKernels {
    std::int64_t block = 0;
    dnnl::memory::desc keysLayout;
    dnnl::memory::desc valuesLayout;
    // Packing a head's keys and values as the first call with these shapes found them laid out.
    dnnl::memory::desc keysSource;
    dnnl::memory::desc valuesSource;
    dnnl::reorder packKeys;
    dnnl::reorder packValues;
    std::map<std::int64_t, BlockKernels> byRows;
};

BlockKernels attentionKernels(AttentionKernels& kernels, std::int64_t rows, std::int64_t depth, std::int64_t columns,
    std::int64_t width)
{
    auto known = kernels.byRows.find(rows);
    if (known == kernels.byRows.end()) {
        const auto scores = rowsProduct(rows, depth, columns, kernels.keysLayout);
        const auto result = rowsProduct(rows, columns, width, kernels.valuesLayout);
        known = kernels.byRows
                    .emplace(rows, BlockKernels{dnnl::matmul(scores), dnnl::matmul(result), std::max(scores.scratchpad_desc().get_size(), result.scratchpad_desc().get_size())})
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
void attentionBFloat16(const at::Tensor& q3, const at::Tensor& k3, const at::Tensor& v3, at::Tensor& result)
{
    const std::int64_t batches = q3.size(0), rows = q3.size(1), depth = q3.size(2);
    const std::int64_t columns = k3.size(2), width = v3.size(2);
    static std::mutex lock;
    // By depth, keys and width. Speech of any length brings its own number of keys: only the
    // shapes of the last few recordings are kept.
    static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, AttentionKernels> shapes;
    // Keys' and values' products per block: within a core's cache beside the block's scores.
    const std::int64_t block = std::clamp<std::int64_t>(65536 / columns / 16 * 16, 16, 128);
    BlockKernels full, last;
    dnnl::memory::desc keysLayout, valuesLayout;
    dnnl::reorder packKeys, packValues;
    bool packable = false;
    {
        const std::lock_guard guard(lock);
        const OneThread one;
        const auto shape = std::make_tuple(depth, columns, width);
        if (shapes.size() >= 16 && shapes.find(shape) == shapes.end())
            shapes.clear();
        AttentionKernels& kernels = shapes[shape];
        if (kernels.block == 0) {
            kernels.block = block;
            const dnnl::memory::desc any = dnnl::memory::desc({depth, columns}, Precision::bf16, Layout::any);
            kernels.keysLayout = rowsProduct(block, depth, columns, any).weights_desc();
            kernels.valuesLayout =
                rowsProduct(block, columns, width, dnnl::memory::desc({columns, width}, Precision::bf16, Layout::any))
                    .weights_desc();
            // Every head's keys and values lie as the first head's do, a fixed stride apart.
            kernels.keysSource = dnnl::memory::desc({depth, columns}, Precision::f32, {k3.stride(1), k3.stride(2)});
            kernels.valuesSource = dnnl::memory::desc({columns, width}, Precision::f32, {v3.stride(1), v3.stride(2)});
            kernels.packKeys = dnnl::reorder(
                dnnl::reorder::primitive_desc(processor(), kernels.keysSource, processor(), kernels.keysLayout));
            kernels.packValues = dnnl::reorder(
                dnnl::reorder::primitive_desc(processor(), kernels.valuesSource, processor(), kernels.valuesLayout));
        }
        keysLayout = kernels.keysLayout;
        valuesLayout = kernels.valuesLayout;
        packKeys = kernels.packKeys;
        packValues = kernels.packValues;
        packable = kernels.keysSource == dnnl::memory::desc({depth, columns}, Precision::f32, {k3.stride(1), k3.stride(2)})
            && kernels.valuesSource == dnnl::memory::desc({columns, width}, Precision::f32, {v3.stride(1), v3.stride(2)});
        full = attentionKernels(kernels, std::min(block, rows), depth, columns, width);
        if (rows % block != 0 && rows > block)
            last = attentionKernels(kernels, rows % block, depth, columns, width);
    }

    std::vector<dnnl::memory> keys, values;
    for (std::int64_t b = 0; b < batches; ++b) {
        keys.emplace_back(keysLayout, processor());
        values.emplace_back(valuesLayout, processor());
    }
    runTasks(batches, [&] {
        return [&](std::int64_t b) {
            dnnl::stream& stream = KernelScratch::own().stream();
            const at::Tensor k = k3[b], v = v3[b];
            dnnl::memory keySource(dnnl::memory::desc({depth, columns}, Precision::f32, {k.stride(0), k.stride(1)}),
                processor(), k.data_ptr());
            dnnl::memory valueSource(dnnl::memory::desc({columns, width}, Precision::f32, {v.stride(0), v.stride(1)}),
                processor(), v.data_ptr());
            if (packable) {
                packKeys.execute(stream, keySource, keys[std::size_t(b)]);
                packValues.execute(stream, valueSource, values[std::size_t(b)]);
            } else {
                dnnl::reorder(keySource, keys[std::size_t(b)]).execute(stream, keySource, keys[std::size_t(b)]);
                dnnl::reorder(valueSource, values[std::size_t(b)]).execute(stream, valueSource, values[std::size_t(b)]);
            }
            stream.wait();
        };
    });

    const std::int64_t blocks = (rows + block - 1) / block;
    const bool dense = result.stride(1) == width;
    runTasks(batches * blocks, [&] {
        struct Worker {
            at::Tensor queries, scores, weights, rounded, result;
        };
        auto own = std::make_shared<Worker>(Worker{at::empty({block, depth}, q3.options().dtype(at::kBFloat16)),
            at::empty({block, columns}, q3.options()),
            at::empty({block, columns}, q3.options()),
            at::empty({block, columns}, q3.options().dtype(at::kBFloat16)),
            at::empty({block, width}, q3.options())});
        return [&, own](std::int64_t task) {
            KernelScratch& scratch = KernelScratch::own();
            const dnnl::memory scratchpad = scratch.memory(std::max(full.scratch, last.scratch));
            const std::int64_t b = task / blocks;
            const std::int64_t first = (task % blocks) * block;
            const std::int64_t count = std::min(block, rows - first);
            auto& kernel = count == std::min(block, rows) ? full : last;
            at::Tensor out = result[b].narrow(0, first, count);
            // Rounded here, block by block, rather than all at once before the tasks.
            at::Tensor q = own->queries.narrow(0, 0, count);
            q.copy_(q3[b].narrow(0, first, count));
            at::Tensor s = own->scores.narrow(0, 0, count);
            at::Tensor w = own->weights.narrow(0, 0, count);
            at::Tensor r = own->rounded.narrow(0, 0, count);
            kernel.scores.execute(
                scratch.stream(),
                {{DNNL_ARG_SRC, dnnl::memory({{count, depth}, Precision::bf16, Layout::ab}, processor(), q.data_ptr())},
                    {DNNL_ARG_WEIGHTS, keys[std::size_t(b)]},
                    {DNNL_ARG_SCRATCHPAD, scratchpad},
                    {DNNL_ARG_DST, dnnl::memory({{count, columns}, Precision::f32, Layout::ab}, processor(), s.data_ptr())}});
            scratch.stream().wait();
            at::_softmax_out(w, s, 1, false);
            r.copy_(w);
            kernel.result.execute(
                scratch.stream(),
                {{DNNL_ARG_SRC, dnnl::memory({{count, columns}, Precision::bf16, Layout::ab}, processor(), r.data_ptr())},
                    {DNNL_ARG_WEIGHTS, values[std::size_t(b)]},
                    {DNNL_ARG_SCRATCHPAD, scratchpad},
                    {DNNL_ARG_DST, dnnl::memory({{count, width}, Precision::f32, Layout::ab}, processor(), (dense ? out : own->result).data_ptr())}});
            scratch.stream().wait();
            // oneDNN's fast kernels write only rows side by side.
            if (!dense)
                out.copy_(own->result.narrow(0, 0, count));
        };
    });
}

// The result of attention [batches, rows, width] and the same memory in the operator's shape,
// laid out as q is where q is one dense block: a module that takes its heads as a view of one
// row of all heads side by side then puts them back without a copy.
std::pair<at::Tensor, at::Tensor> attentionResult(const at::Tensor& q, std::int64_t batches, std::int64_t rows,
    std::int64_t width)
{
    std::vector<std::int64_t> shape = q.sizes().vec();
    shape.back() = width;
    if (width == q.size(-1) && q.is_non_overlapping_and_dense() && q.stride(-1) == 1) {
        at::Tensor whole = at::empty_like(q, at::MemoryFormat::Preserve);
        const std::vector<std::int64_t> stacked{batches, rows, width};
        const auto strides = at::detail::computeStride(whole.sizes(), whole.strides(), stacked);
        if (strides && (*strides)[2] == 1)
            return {whole.as_strided(stacked, *strides), whole};
    }
    at::Tensor stack = at::empty({batches, rows, width}, q.options().memory_format(at::MemoryFormat::Contiguous));
    return {stack, stack.view(shape)};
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
    const auto plain = [&] { return sharedMatmul(at::softmax(sharedMatmul(q, keys), dim), values); };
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
    auto [result, whole] = attentionResult(q, batches, rows, width);
    // A decoder step's single row gains nothing from packing the keys.
    if (precision == 1 && rows >= 64) {
        attentionBFloat16(q3, k3, v3, result);
        return whole;
    }

    // About 128 KB of scores per task: in the core's own cache next to its share of the keys.
    const std::int64_t block = std::clamp<std::int64_t>(32768 / columns, 1, 64);
    const std::int64_t blocks = (rows + block - 1) / block;
    runTasks(batches * blocks, [&] {
        return [&, scores = at::empty({block, columns}, q.options()),
                   weights = at::empty({block, columns}, q.options())](std::int64_t task) {
            const std::int64_t b = task / blocks;
            const std::int64_t first = (task % blocks) * block;
            const std::int64_t count = std::min(block, rows - first);
            at::Tensor s = scores.narrow(0, 0, count);
            at::Tensor w = weights.narrow(0, 0, count);
            at::mm_out(s, q3[b].narrow(0, first, count), k3[b]);
            at::_softmax_out(w, s, 1, false);
            at::Tensor out = result[b].narrow(0, first, count);
            at::mm_out(out, w, v3[b]);
        };
    });
    return whole;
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
        const at::Tensor row = x.reshape({-1});
        at::Tensor result = at::empty({weight.size(0)}, x.options());
        const std::int64_t block = blockOf(weight.size(0), 256);
        runTasks((weight.size(0) + block - 1) / block, [&] {
            return [&](std::int64_t task) {
                const std::int64_t first = task * block;
                at::Tensor out = result.narrow(0, first, std::min(block, weight.size(0) - first));
                at::mv_out(out, weight.narrow(0, first, out.size(0)), row);
            };
        });
        return result.view(shape);
    }
    return sharedMatmul(x, weight.t());
}

// Activations a product applies as it writes its sums.
enum Activation : std::int64_t { none = 0,
    gelu = 1,
    silu = 2,
    relu = 3 };

at::Tensor activated(const at::Tensor& x, std::int64_t activation)
{
    switch (activation) {
    case gelu: return at::gelu(x);
    case silu: return at::silu(x);
    case relu: return at::relu(x);
    default: return x;
    }
}

// The weights of one product with a weight constant [outputs, inputs], or of the same
// product in each of a stack of layers, in bfloat16 or float32, in the blocked layout that
// oneDNN's kernels read, a block of 256 outputs at a time. Packed once when the model loads:
// handed a plain weight, oneDNN (and OpenBLAS, for libtorch's float32 products) would repack
// it on every call, which costs as much as the arithmetic of a few dozen rows, and libtorch's
// bfloat16 product also rounds its result to bfloat16 and converts it back. Here the sums
// come out in float32, with the bias and an activation added as they are written, in the
// same pass. A product's tasks are
// its blocks of 64 rows times its blocks of outputs, each on one thread: a block's weights
// stay in the core's cache while it works, and the threads take tasks as they come free.
// The layout oneDNN picks for these kernels depends on the weight's shape alone, so one copy
// serves a single row (a decoder step) and a whole window alike.
struct PackedWeights : torch::CustomClassHolder {
    static constexpr std::int64_t columnBlock = 256;
    static constexpr std::int64_t rowBlock = 64;

    struct Kernel {
        dnnl::matmul product;
        std::size_t scratch = 0;
    };

    std::int64_t outputs = 0;
    std::int64_t inputs = 0;
    // Of the weights and of the rows they take: bf16 or f32.
    Precision precision = Precision::bf16;
    // Per layer, the blocks of outputs: the weights [inputs, up to 256 outputs].
    std::vector<std::vector<dnnl::memory>> layers;
    std::mutex lock;
    // By rows, outputs of the block, bias, activation and scale, each writing its block of
    // outputs whole. Rows come in multiples of 16 (or a single row), so speech of any length needs only
    // a few kernels.
    std::map<std::tuple<std::int64_t, std::int64_t, bool, std::int64_t, float>, Kernel> kernels;

    static dnnl::matmul::primitive_desc describe(std::int64_t rows, std::int64_t inputs, std::int64_t columns,
        const dnnl::memory::desc& weights, bool bias, std::int64_t activation,
        float scale, Precision precision)
    {
        dnnl::post_ops post;
        if (activation == gelu)
            post.append_eltwise(1.0f, dnnl::algorithm::eltwise_gelu_erf, 0.0f, 0.0f);
        else if (activation == silu)
            post.append_eltwise(1.0f, dnnl::algorithm::eltwise_swish, 1.0f, 0.0f);
        else if (activation == relu)
            post.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
        if (scale != 1.0f)
            post.append_eltwise(1.0f, dnnl::algorithm::eltwise_linear, scale, 0.0f);
        dnnl::primitive_attr attributes;
        attributes.set_post_ops(post);
        attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
        const dnnl::memory::desc source({rows, inputs}, precision, Layout::ab);
        const dnnl::memory::desc result({rows, columns}, Precision::f32, Layout::ab);
        const dnnl::memory::desc shift = bias ? dnnl::memory::desc({1, columns}, Precision::f32, Layout::ab) : dnnl::memory::desc();
        return dnnl::matmul::primitive_desc(dnnl::matmul::desc(source, weights, shift, result), attributes, processor());
    }

    // `weights` [layers, outputs, inputs] or [outputs, inputs], float32.
    PackedWeights(const at::Tensor& weights, Precision precision)
        : precision(precision)
    {
        const OneThread one;
        const at::Tensor stack = weights.dim() == 2 ? weights.unsqueeze(0) : weights;
        outputs = stack.size(1);
        inputs = stack.size(2);
        std::map<std::int64_t, dnnl::memory::desc> layouts;
        dnnl::stream stream(processor());
        for (std::int64_t i = 0; i < stack.size(0); ++i) {
            const at::Tensor plain = stack[i].contiguous();
            layers.emplace_back();
            for (std::int64_t first = 0; first < outputs; first += columnBlock) {
                const std::int64_t columns = std::min(columnBlock, outputs - first);
                auto layout = layouts.find(columns);
                if (layout == layouts.end()) {
                    const dnnl::memory::desc any({inputs, columns}, precision, Layout::any);
                    layout = layouts.emplace(columns, describe(rowBlock, inputs, columns, any, true, none, 1.0f, precision).weights_desc())
                                 .first;
                }
                // Row by row [outputs, inputs] is the matrix [inputs, outputs] stored column by column.
                dnnl::memory source(dnnl::memory::desc({inputs, columns}, Precision::f32, {1, inputs}), processor(),
                    plain.data_ptr<float>() + first * inputs);
                layers.back().emplace_back(layout->second, processor());
                dnnl::reorder(source, layers.back().back()).execute(stream, source, layers.back().back());
            }
        }
        stream.wait();
    }

    Kernel kernel(std::int64_t rows, std::int64_t columns, bool bias, std::int64_t activation, float scale)
    {
        const std::lock_guard guard(lock);
        auto known = kernels.find(std::make_tuple(rows, columns, bias, activation, scale));
        if (known != kernels.end())
            return known->second;
        // For one thread: each kernel runs as one task of runTasks.
        const OneThread one;
        const dnnl::memory& block = columns == std::min(columnBlock, outputs) ? layers[0].front() : layers[0].back();
        // A block of rows brings the kernels of every block size with it, so that the first
        // call (a model's warm-up) makes what later calls of any length need.
        for (const std::int64_t size : rows == 1 ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{16, 32, 48, 64}) {
            const auto description = describe(size, inputs, columns, block.get_desc(), bias, activation, scale, precision);
            kernels.emplace(std::make_tuple(size, columns, bias, activation, scale),
                Kernel{dnnl::matmul(description), description.scratchpad_desc().get_size()});
        }
        return kernels.at(std::make_tuple(rows, columns, bias, activation, scale));
    }
};

// The product of the rows of `x` [count, …] (each holding `inputs` values) with a packed
// weight, as [count, outputs]: the rows in the weight's precision, sums in float32, `shift`
// (one value per output), the activation and then the scale applied as they are written.
at::Tensor packedRows(const at::Tensor& x, PackedWeights& weights, std::int64_t layer, const at::Tensor& shift,
    std::int64_t activation, float scale = 1.0f)
{
    const std::int64_t count = x.size(0);
    // In rows of their own, then zero rows up to a multiple of 16: speech of any length needs
    // only a few kernels.
    const std::int64_t padded = count <= 1 ? count : (count + 15) / 16 * 16;
    const bool half = weights.precision == Precision::bf16;
    at::Tensor rows = at::empty({padded, weights.inputs}, x.options().dtype(half ? at::kBFloat16 : at::kFloat));
    at::Tensor result = at::empty({padded, weights.outputs}, x.options().dtype(at::kFloat));
    if (padded == 0)
        return result;
    const std::int64_t rowBlocks = (padded + PackedWeights::rowBlock - 1) / PackedWeights::rowBlock;
    runTasks(rowBlocks, [&] {
        return [&](std::int64_t r) {
            const std::int64_t first = r * PackedWeights::rowBlock;
            const std::int64_t size = std::min(PackedWeights::rowBlock, count - first);
            if (size > 0) {
                std::vector<std::int64_t> shape = x.sizes().vec();
                shape[0] = size;
                rows.narrow(0, first, size).view(shape).copy_(x.narrow(0, first, size));
            }
            if (r == rowBlocks - 1 && padded > count)
                rows.narrow(0, count, padded - count).zero_();
        };
    });
    const bool biased = shift.defined();
    const auto& blocks = weights.layers[std::size_t(layer)];
    const std::int64_t columnBlocks = std::int64_t(blocks.size());
    const std::int64_t fullRows = std::min(PackedWeights::rowBlock, padded);
    const std::int64_t lastRows = padded - (rowBlocks - 1) * PackedWeights::rowBlock;
    const std::int64_t fullColumns = std::min(PackedWeights::columnBlock, weights.outputs);
    const std::int64_t lastColumns = weights.outputs - (columnBlocks - 1) * PackedWeights::columnBlock;
    // [last row block][last column block]
    const PackedWeights::Kernel kernels[2][2] = {
        {weights.kernel(fullRows, fullColumns, biased, activation, scale),
            weights.kernel(fullRows, lastColumns, biased, activation, scale)},
        {weights.kernel(lastRows, fullColumns, biased, activation, scale),
            weights.kernel(lastRows, lastColumns, biased, activation, scale)},
    };
    std::size_t scratch = 0;
    for (const auto& byColumns : kernels)
        for (const auto& kernel : byColumns)
            scratch = std::max(scratch, kernel.scratch);

    const auto* source = static_cast<const char*>(rows.data_ptr());
    const std::size_t rowBytes = std::size_t(weights.inputs) * rows.element_size();
    float* target = result.data_ptr<float>();
    const float* bias = biased ? shift.data_ptr<float>() : nullptr;
    // oneDNN's fast kernels write only whole rows: a block of outputs goes through the thread's
    // own buffer, unless it is all of them.
    const bool direct = columnBlocks == 1;
    runTasks(rowBlocks * columnBlocks, [&] {
        return [&](std::int64_t task) {
            KernelScratch& own = KernelScratch::own();
            // Neighbouring tasks share a block of weights, which the cores then read together.
            const std::int64_t r = task % rowBlocks;
            const std::int64_t c = task / rowBlocks;
            const bool lastRow = r == rowBlocks - 1, lastColumn = c == columnBlocks - 1;
            const std::int64_t count = lastRow ? lastRows : fullRows;
            const std::int64_t columns = lastColumn ? lastColumns : fullColumns;
            const std::int64_t firstRow = r * PackedWeights::rowBlock;
            const std::int64_t firstColumn = c * PackedWeights::columnBlock;
            float* written = direct ? target + firstRow * weights.outputs
                                    : own.floats(std::size_t(PackedWeights::rowBlock * PackedWeights::columnBlock));
            std::unordered_map<int, dnnl::memory> arguments{
                {DNNL_ARG_SRC, dnnl::memory({{count, weights.inputs}, weights.precision, Layout::ab}, processor(), const_cast<char*>(source + std::size_t(firstRow) * rowBytes))},
                {DNNL_ARG_WEIGHTS, blocks[std::size_t(c)]},
                {DNNL_ARG_SCRATCHPAD, own.memory(scratch)},
                {DNNL_ARG_DST, dnnl::memory({{count, columns}, Precision::f32, Layout::ab}, processor(), written)},
            };
            if (biased)
                arguments.emplace(DNNL_ARG_BIAS, dnnl::memory({{1, columns}, Precision::f32, Layout::ab}, processor(), const_cast<float*>(bias + firstColumn)));
            kernels[lastRow][lastColumn].product.execute(own.stream(), arguments);
            own.stream().wait();
            if (!direct)
                for (std::int64_t i = 0; i < count; ++i)
                    std::memcpy(target + (firstRow + i) * weights.outputs + firstColumn, written + i * columns,
                        std::size_t(columns) * sizeof(float));
        };
    });
    return result.narrow(0, 0, count);
}

// A bias of one value per output, or none.
at::Tensor outputShift(const c10::optional<at::Tensor>& bias, std::int64_t outputs)
{
    if (bias && bias->scalar_type() == at::kFloat && bias->dim() == 1 && bias->size(0) == outputs)
        return bias->contiguous();
    return {};
}

// (x × weightᵀ (+ bias), then the activation) × scale with a packed weight: x in the weight's
// precision, sums in float32. A bias that is not one value per output is added afterwards.
at::Tensor packedProduct(const at::Tensor& x, const c10::intrusive_ptr<PackedWeights>& weights, std::int64_t layer,
    const c10::optional<at::Tensor>& bias, std::int64_t activation, double scale)
{
    TORCH_CHECK(x.dim() >= 1 && x.size(-1) == weights->inputs && layer >= 0
            && layer < std::int64_t(weights->layers.size()) && x.scalar_type() == at::kFloat,
        "dictaro::linear: an input of the wrong shape or type");
    const at::Tensor shift = outputShift(bias, weights->outputs);
    if (bias && !shift.defined())
        return activated(packedProduct(x, weights, layer, c10::nullopt, none, 1.0) + *bias, activation) * scale;
    std::vector<std::int64_t> shape = x.sizes().vec();
    shape.back() = weights->outputs;
    return packedRows(x.reshape({-1, weights->inputs}), *weights, layer, shift, activation, float(scale)).view(shape);
}

// A 1-D convolution with a packed weight [outputs, channels × kernel] (no groups, no
// dilation) of x [batches, channels, frames], as the product of each output frame's window
// with the weight: [batches, outputs, frames out], laid out frame by frame. Padding with zeros.
at::Tensor packedConvolution(const at::Tensor& x, const c10::intrusive_ptr<PackedWeights>& weights,
    const c10::optional<at::Tensor>& bias, std::int64_t stride, std::int64_t padding,
    std::int64_t kernel, std::int64_t activation)
{
    TORCH_CHECK(x.dim() == 3 && kernel >= 1 && stride >= 1 && padding >= 0 && x.size(1) * kernel == weights->inputs
            && x.scalar_type() == at::kFloat,
        "dictaro::convolution: an input of the wrong shape or type");
    const std::int64_t batches = x.size(0);
    const std::int64_t frames = (x.size(2) + 2 * padding - kernel) / stride + 1;
    TORCH_CHECK(frames >= 1, "dictaro::convolution: fewer frames than the kernel");
    const at::Tensor shift = outputShift(bias, weights->outputs);
    if (bias && !shift.defined()) {
        const at::Tensor plain = packedConvolution(x, weights, c10::nullopt, stride, padding, kernel, none);
        return activated(plain + bias->view({-1, 1}), activation);
    }
    // [batches, frames, channels, kernel]: each output frame's window, a view of x.
    const at::Tensor windows = kernel == 1 && stride == 1 && padding == 0
        ? x.transpose(1, 2).unsqueeze(3)
        : at::constant_pad_nd(x, {padding, padding}, 0).unfold(2, kernel, stride).transpose(1, 2);
    return packedRows(batches == 1 ? windows[0] : windows.reshape({-1, x.size(1), kernel}), *weights, 0, shift, activation)
        .view({batches, frames, weights->outputs})
        .transpose(1, 2);
}

// Blocks of `count` for the tasks of an operator: about four per thread of the call's share,
// none smaller than `unit`.
std::int64_t blockOf(std::int64_t count, std::int64_t unit)
{
    const std::int64_t wanted = 4 * std::int64_t(callShare);
    return std::max(unit, (count + wanted - 1) / wanted);
}

// a × b for stacks of matrices [stack, rows, inner] and [stack, inner, columns], by blocks
// of rows of one matrix of the stack.
at::Tensor stackedProduct(const at::Tensor& a, const at::Tensor& b)
{
    const std::int64_t stack = a.size(0), rows = a.size(1);
    at::Tensor result = at::empty({stack, rows, b.size(2)}, a.options());
    const std::int64_t block = blockOf(stack * rows, 16);
    const std::int64_t blocks = (rows + block - 1) / block;
    runTasks(stack * blocks, [&] {
        return [&](std::int64_t task) {
            const std::int64_t matrix = task / blocks;
            const std::int64_t first = (task % blocks) * block;
            const std::int64_t count = std::min(block, rows - first);
            at::Tensor out = result[matrix].narrow(0, first, count);
            at::mm_out(out, a[matrix].narrow(0, first, count), b[matrix]);
        };
    });
    return result;
}

// The operators of a graph whose own work is worth the call's share of the cores (shareCores
// below), each split into tasks of the same operator on a part of the work: products of
// matrices or of stacks of them by rows, convolutions by output channels, linear layers by
// rows or, for a few rows, by outputs.
at::Tensor sharedMatmul(const at::Tensor& a, const at::Tensor& b)
{
    const std::int64_t rank = a.dim();
    const bool stacked = rank >= 3 && b.dim() == rank && a.sizes().slice(0, rank - 2) == b.sizes().slice(0, rank - 2);
    if (callShare <= 1 || !(stacked || (rank == 2 && b.dim() == 2)) || a.scalar_type() != b.scalar_type()
        || !a.is_floating_point() || a.numel() == 0 || b.numel() == 0)
        return at::matmul(a, b);
    std::vector<std::int64_t> shape = a.sizes().vec();
    shape.back() = b.size(-1);
    return stackedProduct(a.reshape({-1, a.size(-2), a.size(-1)}), b.reshape({-1, b.size(-2), b.size(-1)})).view(shape);
}

at::Tensor sharedBmm(const at::Tensor& a, const at::Tensor& b)
{
    if (callShare <= 1 || a.dim() != 3 || b.dim() != 3 || a.size(0) != b.size(0) || a.scalar_type() != b.scalar_type()
        || !a.is_floating_point() || a.numel() == 0 || b.numel() == 0)
        return at::bmm(a, b);
    return stackedProduct(a, b);
}

at::Tensor sharedLinear(const at::Tensor& x, const at::Tensor& weight, const c10::optional<at::Tensor>& bias)
{
    if (callShare <= 1 || weight.dim() != 2 || x.dim() < 1 || x.size(-1) != weight.size(1) || x.numel() == 0
        || (bias && (bias->dim() != 1 || bias->size(0) != weight.size(0))))
        return at::linear(x, weight, bias);
    const std::int64_t outputs = weight.size(0);
    const at::Tensor rows = x.reshape({-1, weight.size(1)});
    const std::int64_t count = rows.size(0);
    at::Tensor result = at::empty({count, outputs}, x.options());
    const bool byOutputs = count < 16;
    const std::int64_t total = byOutputs ? outputs : count;
    const std::int64_t block = blockOf(total, byOutputs ? 64 : 16);
    runTasks((total + block - 1) / block, [&] {
        return [&](std::int64_t task) {
            const std::int64_t first = task * block;
            const std::int64_t size = std::min(block, total - first);
            if (byOutputs)
                result.narrow(1, first, size)
                    .copy_(at::linear(rows, weight.narrow(0, first, size),
                        bias ? c10::optional<at::Tensor>(bias->narrow(0, first, size)) : c10::nullopt));
            else
                result.narrow(0, first, size).copy_(at::linear(rows.narrow(0, first, size), weight, bias));
        };
    });
    std::vector<std::int64_t> shape = x.sizes().vec();
    shape.back() = outputs;
    return result.view(shape);
}

// A convolution (1-D or 2-D, as the weight's rank says) by blocks of output channels, in
// whole groups.
at::Tensor sharedConvolution(const at::Tensor& x, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
    at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation, std::int64_t groups)
{
    const std::int64_t spatial = weight.dim() - 2;
    const auto convolve = [&](const at::Tensor& input, const at::Tensor& w, const c10::optional<at::Tensor>& b, std::int64_t g) {
        return spatial == 2 ? at::conv2d(input, w, b, stride, padding, dilation, g) : at::conv1d(input, w, b, stride, padding, dilation, g);
    };
    const std::int64_t outputs = weight.size(0);
    const auto at = [](at::IntArrayRef values, std::int64_t i) { return values.size() == 1 ? values[0] : values[std::size_t(i)]; };
    bool plain = callShare > 1 && (spatial == 1 || spatial == 2) && x.dim() == weight.dim() && groups >= 1
        && outputs % groups == 0 && x.size(1) == weight.size(1) * groups && outputs >= 32
        && (!bias || (bias->dim() == 1 && bias->size(0) == outputs));
    for (const at::IntArrayRef values : {stride, padding, dilation})
        plain = plain && (values.size() == 1 || values.size() == std::size_t(spatial));
    if (!plain)
        return convolve(x, weight, bias, groups);
    std::vector<std::int64_t> shape{x.size(0), outputs};
    for (std::int64_t i = 0; i < spatial; ++i)
        shape.push_back((x.size(2 + i) + 2 * at(padding, i) - at(dilation, i) * (weight.size(2 + i) - 1) - 1) / at(stride, i) + 1);
    at::Tensor result = at::empty(shape, x.options());
    // Output channels per task: with groups, whole groups, each with its own input channels.
    const std::int64_t perGroup = outputs / groups;
    const std::int64_t unit = groups == 1 ? 16 : perGroup * std::max<std::int64_t>(1, 16 / perGroup);
    const std::int64_t block = (blockOf(outputs, unit) + unit - 1) / unit * unit;
    runTasks((outputs + block - 1) / block, [&] {
        return [&](std::int64_t task) {
            const std::int64_t first = task * block;
            const std::int64_t size = std::min(block, outputs - first);
            const c10::optional<at::Tensor> shift = bias ? c10::optional<at::Tensor>(bias->narrow(0, first, size)) : c10::nullopt;
            const at::Tensor input = groups == 1 ? x : x.narrow(1, first / perGroup * weight.size(1), size / perGroup * weight.size(1));
            result.narrow(1, first, size).copy_(convolve(input, weight.narrow(0, first, size), shift, groups == 1 ? 1 : size / perGroup));
        };
    });
    return result;
}

// Passes over a whole window whose rows are independent (a layer's normalisations, its
// residual additions): one of them on one thread costs as much as a product spread over all.
// Worth the cores from a few hundred thousand values on; each thread takes whole rows, so the
// values are the same as on one thread.
constexpr std::int64_t sharedPass = 1 << 18;

at::Tensor sharedLayerNorm(const at::Tensor& x, at::IntArrayRef shape, const c10::optional<at::Tensor>& weight,
    const c10::optional<at::Tensor>& bias, double eps, bool cudnn)
{
    if (callShare <= 1 || x.numel() < sharedPass || shape.size() != 1 || x.dim() < 2 || x.size(-1) != shape[0]
        || !x.is_contiguous())
        return at::layer_norm(x, shape, weight, bias, eps, cudnn);
    const at::Tensor rows = x.view({-1, shape[0]});
    at::Tensor result = at::empty_like(rows);
    shareRanges(rows.size(0), [&](std::int64_t begin, std::int64_t end) {
        result.narrow(0, begin, end - begin).copy_(at::layer_norm(rows.narrow(0, begin, end - begin), shape, weight, bias, eps, cudnn));
    });
    return result.view(x.sizes());
}

at::Tensor sharedAdd(const at::Tensor& a, const at::Tensor& b, const at::Scalar& alpha)
{
    if (callShare <= 1 || a.numel() < sharedPass || a.sizes() != b.sizes() || a.scalar_type() != b.scalar_type()
        || !a.is_floating_point() || !a.is_contiguous() || !b.is_contiguous())
        return at::add(a, b, alpha);
    const at::Tensor left = a.view({-1}), right = b.view({-1});
    at::Tensor result = at::empty_like(left);
    shareRanges(left.size(0), [&](std::int64_t begin, std::int64_t end) {
        at::Tensor out = result.narrow(0, begin, end - begin);
        at::add_out(out, left.narrow(0, begin, end - begin), right.narrow(0, begin, end - begin), alpha);
    });
    return result.view(a.sizes());
}

// A unidirectional LSTM with biases, as libtorch computes it on the processor (the input's
// products for every step first, then step by step the hidden state's, the gates in the order
// input, forget, cell, output), with each step's products shared by outputs: a step of a
// speech decoder is one row against a few megabytes of weights, which libtorch's matrix
// product on one thread first copies whole into its packed layout. Anything else is
// libtorch's own.
std::tuple<at::Tensor, at::Tensor, at::Tensor> sharedLstm(const at::Tensor& input, at::TensorList hx,
    at::TensorList params, bool biases, std::int64_t layers,
    double dropout, bool train, bool bidirectional, bool batchFirst)
{
    bool plain = callShare > 1 && biases && !bidirectional && !(train && dropout > 0) && hx.size() == 2 && layers >= 1
        && params.size() == std::size_t(4 * layers) && input.dim() == 3 && input.scalar_type() == at::kFloat
        && hx[0].dim() == 3 && hx[0].size(0) == layers && hx[0].size(1) == 1 && hx[0].sizes() == hx[1].sizes()
        // One row per step is where the shared product pays.
        && input.size(batchFirst ? 0 : 1) == 1;
    for (std::size_t i = 0; plain && i < params.size(); ++i)
        plain = params[i].scalar_type() == at::kFloat && params[i].dim() == (i % 4 < 2 ? 2 : 1);
    if (!plain)
        return at::lstm(input, hx, params, biases, layers, dropout, train, bidirectional, batchFirst);
    at::Tensor x = input.select(batchFirst ? 0 : 1, 0);
    std::vector<at::Tensor> hidden, cells;
    for (std::int64_t layer = 0; layer < layers; ++layer) {
        const at::Tensor& inputWeight = params[std::size_t(4 * layer)];
        const at::Tensor& hiddenWeight = params[std::size_t(4 * layer + 1)];
        const at::Tensor& inputBias = params[std::size_t(4 * layer + 2)];
        const at::Tensor& hiddenBias = params[std::size_t(4 * layer + 3)];
        const at::Tensor inputGates =
            x.size(0) == 1 ? product(x, inputWeight).add_(inputBias) : sharedLinear(x, inputWeight, inputBias);
        at::Tensor h = hx[0][layer][0], c = hx[1][layer][0];
        std::vector<at::Tensor> outputs;
        for (std::int64_t t = 0; t < x.size(0); ++t) {
            const at::Tensor gates = product(h, hiddenWeight).add_(hiddenBias).add_(inputGates[t]);
            const auto chunks = gates.unsafe_chunk(4, 0);
            const at::Tensor in = chunks[0].sigmoid_(), forget = chunks[1].sigmoid_();
            const at::Tensor cell = chunks[2].tanh_(), out = chunks[3].sigmoid_();
            c = (forget * c).add_(in * cell);
            h = out * c.tanh();
            outputs.push_back(h);
        }
        hidden.push_back(h);
        cells.push_back(c);
        x = at::stack(outputs);
    }
    at::Tensor output = x.unsqueeze(1);
    return {batchFirst ? output.transpose(0, 1) : output, at::stack(hidden).unsqueeze(1), at::stack(cells).unsqueeze(1)};
}

TORCH_LIBRARY(dictaro, library)
{
    library.class_<PackedWeights>("PackedWeights");
    library.def("attention(Tensor q, Tensor keys, Tensor values, int dim, int precision) -> Tensor", attention);
    library.def("product(Tensor x, Tensor weight) -> Tensor", product);
    library.def("linear(Tensor x, __torch__.torch.classes.dictaro.PackedWeights weights, int layer, Tensor? bias, "
                "int activation, float scale=1.0) -> Tensor",
        packedProduct);
    library.def("convolution(Tensor x, __torch__.torch.classes.dictaro.PackedWeights weights, Tensor? bias, int stride, "
                "int padding, int kernel, int activation) -> Tensor",
        packedConvolution);
    library.def("shared_matmul(Tensor self, Tensor other) -> Tensor", sharedMatmul);
    library.def("shared_bmm(Tensor self, Tensor mat2) -> Tensor", sharedBmm);
    library.def("shared_linear(Tensor input, Tensor weight, Tensor? bias) -> Tensor", sharedLinear);
    library.def("shared_convolution(Tensor input, Tensor weight, Tensor? bias, int[] stride, int[] padding, "
                "int[] dilation, int groups) -> Tensor",
        sharedConvolution);
    library.def("shared_layer_norm(Tensor input, int[] normalized_shape, Tensor? weight, Tensor? bias, float eps, "
                "bool cudnn_enable) -> Tensor",
        sharedLayerNorm);
    library.def("shared_add(Tensor self, Tensor other, Scalar alpha) -> Tensor", sharedAdd);
    library.def("shared_lstm(Tensor input, Tensor[] hx, Tensor[] params, bool has_biases, int num_layers, float dropout, "
                "bool train, bool bidirectional, bool batch_first) -> (Tensor, Tensor, Tensor)",
        sharedLstm);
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
    std::map<std::pair<torch::jit::Value*, bool>, torch::jit::Value*> constants{};
    int replaced = 0;

    // The weight constant as the product takes it: the same, or (`packed`) its packed copy, in
    // bfloat16 with `lowPrecision`, else in float32, one per weight however many methods and
    // products use it.
    torch::jit::Value* weight(torch::jit::Value* constant, const at::Tensor& tensor, bool packed)
    {
        auto known = constants.find({constant, packed});
        if (known != constants.end())
            return known->second;
        c10::IValue chosen = tensor;
        if (packed) {
            auto copy = converted.find(tensor.data_ptr());
            if (copy == converted.end())
                copy = converted
                           .emplace(tensor.data_ptr(), c10::IValue(c10::make_intrusive<PackedWeights>(tensor, lowPrecision ? Precision::bf16 : Precision::f32)))
                           .first;
            chosen = copy->second;
        } else if (tensor.is_same(torch::jit::toIValue(constant)->toTensor())) {
            constants.emplace(std::make_pair(constant, packed), constant);
            return constant;
        }
        torch::jit::WithInsertPoint top(graph.block()->nodes().front());
        torch::jit::Value* value = graph.insertConstant(chosen);
        constants.emplace(std::make_pair(constant, packed), value);
        return value;
    }

    // matmul(x, t(select(W, 0, i))) with W a constant of stacked weights, matmul(x, Wᵀ) with Wᵀ
    // a constant that is a transposed weight (freezing folds a whole weight's t()), and
    // linear(x, W, b) and conv1d(x, W, b, …) with W a constant. In float32, the matmuls keep
    // their plain weight (a decoder's single rows need no packed copy, and Whisper's float32
    // decoder runs them as products of a row); linear layers and convolutions, which the
    // encoders run over many rows, take a packed one.
    void rewrite(torch::jit::Block* block)
    {
        for (torch::jit::Node* node : block->nodes()) {
            for (torch::jit::Block* inner : node->blocks())
                rewrite(inner);
            torch::jit::Value* output = node->kind() == at::aten::matmul && node->inputs().size() == 2 ? matmul(node)
                : node->kind() == at::aten::linear && node->inputs().size() == 3                       ? linear(node)
                : node->kind() == at::aten::conv1d && node->inputs().size() == 7
                ? convolution(node)
                : nullptr;
            if (!output)
                continue;
            output->setType(node->output()->type());
            node->output()->replaceAllUsesWith(output);
            ++replaced;
        }
    }

    torch::jit::Value* matmul(torch::jit::Node* node)
    {
        torch::jit::Node* transpose = node->input(1)->node();
        torch::jit::Node* select = transpose->kind() == at::aten::t ? transpose->input(0)->node() : nullptr;
        const bool layered = select && select->kind() == at::aten::select;
        torch::jit::Value* constant = layered ? select->input(0) : node->input(1);
        c10::optional<at::Tensor> tensor = constantTensor(constant);
        if (!tensor || tensor->dim() != (layered ? 3 : 2))
            return nullptr;
        if (layered) {
            const c10::optional<c10::IValue> axis = torch::jit::toIValue(select->input(1));
            if (!axis || !axis->isInt() || axis->toInt() != 0)
                return nullptr;
        } else {
            // Only a weight stored row by row: anything else would need a copy of its own.
            if (!tensor->t().is_contiguous())
                return nullptr;
            tensor = tensor->t();
        }
        torch::jit::Value* chosen = weight(constant, *tensor, lowPrecision);
        torch::jit::WithInsertPoint here(node);
        if (lowPrecision) {
            torch::jit::Value* layer = layered ? select->input(2) : graph.insertConstant(0);
            return graph.insert(c10::Symbol::fromQualString("dictaro::linear"), {node->input(0), chosen, layer, c10::IValue(), 0});
        }
        torch::jit::Value* w = layered ? graph.insert(at::aten::select, {chosen, 0, select->input(2)}) : chosen;
        return graph.insert(c10::Symbol::fromQualString("dictaro::product"), {node->input(0), w});
    }

    // linear(x, W, b), W [outputs, inputs] stored row by row, as nn.Linear scripts.
    torch::jit::Value* linear(torch::jit::Node* node)
    {
        const c10::optional<at::Tensor> tensor = constantTensor(node->input(1));
        if (!tensor || tensor->dim() != 2 || !tensor->is_contiguous())
            return nullptr;
        torch::jit::Value* chosen = weight(node->input(1), *tensor, true);
        torch::jit::WithInsertPoint here(node);
        return graph.insert(c10::Symbol::fromQualString("dictaro::linear"),
            {node->input(0), chosen, graph.insertConstant(0), node->input(2), 0});
    }

    // conv1d(x, W, b, [stride], [padding], [1], 1), W [outputs, channels, kernel], as nn.Conv1d
    // scripts without groups or dilation: a product of each output frame's window with W.
    torch::jit::Value* convolution(torch::jit::Node* node)
    {
        const c10::optional<at::Tensor> tensor = constantTensor(node->input(1));
        // A list of one constant: a constant list, or a list made of a constant (as freezing
        // leaves `[2]`, lists being values that a graph could change).
        const auto single = [&](int input) -> c10::optional<std::int64_t> {
            torch::jit::Value* list = node->input(input);
            if (list->node()->kind() == c10::prim::ListConstruct && list->node()->inputs().size() == 1)
                list = list->node()->input(0);
            const c10::optional<c10::IValue> value = torch::jit::toIValue(list);
            if (value && value->isInt())
                return value->toInt();
            if (!value || !value->isIntList() || value->toIntList().size() != 1)
                return c10::nullopt;
            return value->toIntList().get(0);
        };
        const c10::optional<c10::IValue> groups = torch::jit::toIValue(node->input(6));
        const auto stride = single(3), padding = single(4), dilation = single(5);
        if (!tensor || tensor->dim() != 3 || !tensor->is_contiguous() || !stride || !padding || dilation != 1 || !groups
            || !groups->isInt() || groups->toInt() != 1)
            return nullptr;
        const std::int64_t kernel = tensor->size(2);
        torch::jit::Value* chosen = weight(node->input(1), tensor->reshape({tensor->size(0), -1}), true);
        torch::jit::WithInsertPoint here(node);
        return graph.insert(c10::Symbol::fromQualString("dictaro::convolution"),
            {node->input(0), chosen, node->input(2), *stride, *padding, kernel, 0});
    }
};

const c10::Symbol& linearKind()
{
    static const c10::Symbol kind = c10::Symbol::fromQualString("dictaro::linear");
    return kind;
}

const c10::Symbol& convolutionKind()
{
    static const c10::Symbol kind = c10::Symbol::fromQualString("dictaro::convolution");
    return kind;
}

// Where the activation of a product (x, W, layer, bias, activation, scale) or of a convolution
// (x, W, bias, stride, padding, kernel, activation) is among its inputs; -1 for other nodes.
int activationInput(const torch::jit::Node* node)
{
    return node->kind() == linearKind() ? 4 : node->kind() == convolutionKind() ? 6
                                                                                : -1;
}

// The same operator as `node` with one input replaced, inserted before `place`.
torch::jit::Value* insertWith(torch::jit::Node* node, std::size_t index, const torch::jit::NamedValue& value,
    torch::jit::Node* place)
{
    std::vector<torch::jit::NamedValue> inputs(node->inputs().begin(), node->inputs().end());
    inputs[index] = value;
    torch::jit::WithInsertPoint here(place);
    return node->owningGraph()->insert(node->kind(), inputs);
}

// `node` with one input replaced takes the place of `user`, which did its remaining work.
void foldInto(torch::jit::Node* node, std::size_t index, const torch::jit::NamedValue& value, torch::jit::Node* user)
{
    torch::jit::Value* output = insertWith(node, index, value, user);
    output->setType(user->output()->type());
    user->output()->replaceAllUsesWith(output);
}

// Offers every node of the block, and of the blocks inside its nodes, to `rewrite`; returns
// how many it rewrote.
int rewriteEach(torch::jit::Block* block, const std::function<bool(torch::jit::Node*)>& rewrite)
{
    int rewritten = 0;
    for (torch::jit::Node* node : block->nodes()) {
        for (torch::jit::Block* inner : node->blocks())
            rewritten += rewriteEach(inner, rewrite);
        rewritten += rewrite(node) ? 1 : 0;
    }
    return rewritten;
}

// linear(x, W, i, None, 0) + b -> linear(x, W, i, b, 0): the bias is added as the sums are
// written. A bias of another shape is added afterwards by the operator itself, as before.
int foldBiases(torch::jit::Block* block)
{
    return rewriteEach(block, [](torch::jit::Node* node) {
        if (node->kind() != linearKind() || !node->input(3)->type()->cast<c10::NoneType>() || node->output()->uses().size() != 1)
            return false;
        torch::jit::Node* add = node->output()->uses()[0].user;
        if (add->kind() != at::aten::add || add->inputs().size() != 3 || add->input(0) != node->output()
            || !add->input(1)->type()->cast<c10::TensorType>())
            return false;
        const c10::optional<c10::IValue> alpha = torch::jit::toIValue(add->input(2));
        if (!alpha || !((alpha->isInt() && alpha->toInt() == 1) || (alpha->isDouble() && alpha->toDouble() == 1.0)))
            return false;
        foldInto(node, 3, add->input(1), add);
        return true;
    });
}

bool scalarIs(torch::jit::Value* value, double expected)
{
    const c10::optional<c10::IValue> constant = torch::jit::toIValue(value);
    return constant && ((constant->isDouble() && constant->toDouble() == expected) || (constant->isInt() && double(constant->toInt()) == expected));
}

// The one node that uses `value`, if it is of `kind`.
torch::jit::Node* soleUser(torch::jit::Value* value, c10::Symbol kind)
{
    if (value->uses().size() != 1)
        return nullptr;
    torch::jit::Node* user = value->uses()[0].user;
    return user->kind() == kind ? user : nullptr;
}

// The node that ends the exact GELU of y as a module spells it, 0.5 · y · (1 + erf(y ·
// 0.7071067811865476)), when that is y's only use; else null.
torch::jit::Node* geluOf(torch::jit::Value* y)
{
    if (y->uses().size() != 2)
        return nullptr;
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
        return nullptr;
    torch::jit::Node* product = soleUser(one->output(), at::aten::mul);
    return product && soleUser(half->output(), at::aten::mul) == product ? product : nullptr;
}

// The exact GELU of a product's or a convolution's result: the kernel then applies it as it
// writes the sums (activation 1), instead of five passes over the result on one thread. Also
// (x + linear(…)) + b -> x + linear(…, b), which only moves a rounding of the sum. Returns how
// many it folded.
int foldActivations(torch::jit::Block* block)
{
    return rewriteEach(block, [](torch::jit::Node* node) {
        const int activation = activationInput(node);
        if (activation < 0 || !scalarIs(node->input(std::size_t(activation)), none))
            return false;
        torch::jit::Value* y = node->output();

        // (x + y) + b with no bias in y yet.
        if (node->kind() == linearKind() && node->input(3)->type()->cast<c10::NoneType>()) {
            torch::jit::Node* sum = soleUser(y, at::aten::add);
            torch::jit::Node* shift = sum ? soleUser(sum->output(), at::aten::add) : nullptr;
            if (!sum || !shift || sum->input(1) != y || !scalarIs(sum->input(2), 1) || shift->input(0) != sum->output()
                || !scalarIs(shift->input(2), 1) || !shift->input(1)->type()->cast<c10::TensorType>())
                return false;
            torch::jit::Value* biased = insertWith(node, 3, shift->input(1), shift);
            biased->setType(y->type());
            torch::jit::Graph& graph = *node->owningGraph();
            torch::jit::WithInsertPoint here(shift);
            // Made directly: matching the schema again would take y for a scalar.
            torch::jit::Value* output = graph.insertNode(graph.create(at::aten::add, {sum->input(0), biased, sum->input(2)}))->output();
            output->setType(shift->output()->type());
            shift->output()->replaceAllUsesWith(output);
            return true;
        }

        torch::jit::Node* product = geluOf(y);
        if (!product)
            return false;
        foldInto(node, std::size_t(activation), c10::IValue(std::int64_t(gelu)), product);
        return true;
    });
}

// silu or relu of a product's or a convolution's result, its only use: the kernel applies it
// as it writes the sums. Returns how many it folded.
int foldPointwise(torch::jit::Block* block)
{
    return rewriteEach(block, [](torch::jit::Node* node) {
        const int activation = activationInput(node);
        if (activation < 0 || !scalarIs(node->input(std::size_t(activation)), none))
            return false;
        torch::jit::Node* user = soleUser(node->output(), at::aten::silu);
        if (!user)
            user = soleUser(node->output(), at::aten::relu);
        if (!user || user->inputs().size() != 1)
            return false;
        foldInto(node, std::size_t(activation), c10::IValue(std::int64_t(user->kind() == at::aten::silu ? silu : relu)), user);
        return true;
    });
}

// A product's result times a constant, its only use (Whisper's queries, scaled before their
// scores): the kernel multiplies as it writes the sums, with the same rounding as the pass over
// the result it saves. Returns how many it folded.
int foldScales(torch::jit::Block* block)
{
    return rewriteEach(block, [](torch::jit::Node* node) {
        if (node->kind() != linearKind() || !scalarIs(node->input(5), 1.0))
            return false;
        torch::jit::Node* user = soleUser(node->output(), at::aten::mul);
        if (!user || user->inputs().size() != 2 || user->input(0) != node->output())
            return false;
        const c10::optional<c10::IValue> scale = torch::jit::toIValue(user->input(1));
        if (!scale || !scale->isDouble())
            return false;
        foldInto(node, 5, *scale, user);
        return true;
    });
}

// The operators whose own work is worth the call's share of the cores, by the name of the
// overload, and what runs them on that share. The rest, each a pass over a few megabytes,
// stay on the calling thread. A recurrent layer's steps follow one another, each depending on
// the last; only the products within a step are shared.
const std::map<std::pair<c10::Symbol, std::string>, c10::Symbol>& sharedOperators()
{
    static const std::map<std::pair<c10::Symbol, std::string>, c10::Symbol> operators{
        {{at::aten::matmul, ""}, c10::Symbol::fromQualString("dictaro::shared_matmul")},
        {{at::aten::bmm, ""}, c10::Symbol::fromQualString("dictaro::shared_bmm")},
        {{at::aten::linear, ""}, c10::Symbol::fromQualString("dictaro::shared_linear")},
        {{at::aten::conv1d, ""}, c10::Symbol::fromQualString("dictaro::shared_convolution")},
        {{at::aten::conv2d, ""}, c10::Symbol::fromQualString("dictaro::shared_convolution")},
        {{at::aten::layer_norm, ""}, c10::Symbol::fromQualString("dictaro::shared_layer_norm")},
        {{at::aten::add, "Tensor"}, c10::Symbol::fromQualString("dictaro::shared_add")},
        {{at::aten::lstm, "input"}, c10::Symbol::fromQualString("dictaro::shared_lstm")},
    };
    return operators;
}

int share(torch::jit::Block* block)
{
    return rewriteEach(block, [](torch::jit::Node* node) {
        const c10::FunctionSchema* schema = node->maybeSchema();
        if (!schema)
            return false;
        const auto known = sharedOperators().find({node->kind(), schema->overload_name()});
        if (known == sharedOperators().end())
            return false;
        torch::jit::Graph& graph = *node->owningGraph();
        torch::jit::Node* replacement = graph.create(known->second, node->inputs(), node->outputs().size());
        replacement->insertBefore(node);
        for (std::size_t i = 0; i < node->outputs().size(); ++i) {
            replacement->output(i)->setType(node->output(i)->type());
            node->output(i)->replaceAllUsesWith(replacement->output(i));
        }
        return true;
    });
}

torch::jit::Node* producer(torch::jit::Value* value, c10::Symbol kind)
{
    torch::jit::Node* node = value->node();
    return node->kind() == kind && value->uses().size() == 1 ? node : nullptr;
}

// matmul(softmax(matmul(q, keys), dim, None), values) -> dictaro::attention(q, keys, values, dim)
int fuse(torch::jit::Block* block, bool lowPrecision)
{
    return rewriteEach(block, [lowPrecision](torch::jit::Node* node) {
        if (node->kind() != at::aten::matmul || node->inputs().size() != 2)
            return false;
        torch::jit::Node* softmax = producer(node->input(0), at::aten::softmax);
        if (!softmax || softmax->inputs().size() != 3 || !softmax->input(2)->type()->cast<c10::NoneType>())
            return false;
        const c10::optional<c10::IValue> dim = torch::jit::toIValue(softmax->input(1));
        if (!dim || !dim->isInt())
            return false;
        torch::jit::Node* scores = producer(softmax->input(0), at::aten::matmul);
        if (!scores || scores->inputs().size() != 2)
            return false;
        torch::jit::Graph& graph = *node->owningGraph();
        torch::jit::WithInsertPoint here(node);
        torch::jit::Value* output = graph.insert(c10::Symbol::fromQualString("dictaro::attention"),
            {scores->input(0), scores->input(1), node->input(1), dim->toInt(), lowPrecision ? 1 : 0});
        output->setType(node->output()->type());
        node->output()->replaceAllUsesWith(output);
        return true;
    });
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
    if (foldBiases(graph->block()) > 0)
        torch::jit::EliminateDeadCode(graph);
    if (foldActivations(graph->block()) + foldPointwise(graph->block()) + foldScales(graph->block()) > 0)
        torch::jit::EliminateDeadCode(graph);
    return products.replaced;
}

int shareCores(const std::shared_ptr<torch::jit::Graph>& graph)
{
    const int shared = share(graph->block());
    if (shared > 0)
        torch::jit::EliminateDeadCode(graph);
    return shared;
}

void shareRanges(std::int64_t count, const std::function<void(std::int64_t begin, std::int64_t end)>& work)
{
    const std::int64_t block = blockOf(count, 1);
    runTasks((count + block - 1) / block, [&] {
        return [&](std::int64_t task) { work(task * block, std::min(count, (task + 1) * block)); };
    });
}

void setCallShare(int threads)
{
    callShare = std::max(1, threads);
}

int callShareOfCores()
{
    return callShare;
}

bool nativeBFloat16()
{
    // oneDNN's bfloat16 kernels need these AVX-512 subsets, and without the bfloat16
    // instructions it would emulate them, slower than float32.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bf16") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}
