// libtorch first: Qt's "slots" keyword macro breaks its headers.
#include <torch/script.h>
#include <ATen/Parallel.h>

#include "Platform/MLModel.h"

#include "Base/LocalFailure.h"
#include "Platform/ML/MLKernels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <thread>
#include <dlfcn.h>
#include <malloc.h>
#include <omp.h>
#include <mutex>
#include <unistd.h>

struct MLModel::Private {
    torch::jit::Module module;
    int threads = 1;
};

namespace {

// OpenBLAS runs on the thread that calls it: the kernels split their work into tasks of their
// own. It would size its threads to every core, whichever build it is: the OpenMP build (which
// the executables prefer) follows OpenMP's count, but the POSIX-threads one has a pool of its
// own that nothing else reaches. Looked up at run time because the BLAS behind libtorch is
// whatever was found.
void keepBlasOnCallingThread()
{
    using Setter = void (*)(int);
    static std::once_flag once;
    std::call_once(once, [] {
        if (const auto setter = reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads")))
            setter(1);
    });
}

// The cores that other programs left free, estimated from the system's CPU time over the last
// stretch of at least 100 ms less this process's own. A parallel region waits for the slowest
// of its threads, and a thread that shares its core with a busy program runs only part of the
// time, so every region would wait for it; fewer threads than cores, each with a core to
// itself, finish sooner. Never fewer than half the cores: on a machine busy throughout, fewer
// threads only get a smaller share of it.
int freeCores()
{
    static std::mutex lock;
    static std::chrono::steady_clock::time_point sampled;
    static double systemBusy = 0, ownBusy = 0;
    static int estimate = 0;
    const int cores = std::max(1u, std::thread::hardware_concurrency());

    const std::lock_guard guard(lock);
    const auto now = std::chrono::steady_clock::now();
    if (estimate != 0 && now - sampled < std::chrono::milliseconds(100))
        return estimate;
    double system = 0;
    if (std::FILE* stat = std::fopen("/proc/stat", "r")) {
        unsigned long long user = 0, nice = 0, kernel = 0, idle = 0, wait = 0, irq = 0, softirq = 0, steal = 0;
        if (std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &kernel, &idle, &wait, &irq,
                &softirq, &steal)
            == 8)
            system = double(user + nice + kernel + irq + softirq + steal) / double(sysconf(_SC_CLK_TCK));
        std::fclose(stat);
    }
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    const double mine = double(own.tv_sec) + double(own.tv_nsec) * 1e-9;
    if (estimate == 0) {
        estimate = cores;
    } else if (system > 0) {
        const double elapsed = std::chrono::duration<double>(now - sampled).count();
        const double others = std::max(0.0, (system - systemBusy) - (mine - ownBusy)) / elapsed;
        estimate = std::clamp(cores - int(others + 0.5), std::max(1, cores / 2), cores);
    }
    sampled = now;
    systemBusy = system;
    ownBusy = mine;
    return estimate;
}

// Each call's share of the model's threads, as many as there are free cores, goes to the
// kernels and the large products (MLKernels.h), which run their tasks on threads of their own.
// The graph's other operators, each a pass over a few megabytes, run on the calling thread
// alone: OpenMP, which libtorch's loops, oneDNN and OpenBLAS would use, keeps one thread for
// it. (OpenMP keeps that count per calling thread, and the caller may not be the thread that
// loaded the model; libtorch's own setting is left alone, as changing it rebuilds a thread
// pool of libtorch's that no model of ours uses.)
void useThreads(int threads)
{
    // libtorch sets a thread's count from its own setting at the thread's first parallel loop;
    // get_num_threads does that first time (MLKernels.cpp says why not lazy_init_num_threads).
    at::get_num_threads();
    if (omp_get_max_threads() != 1)
        omp_set_num_threads(1);
    const int share = std::min(threads, freeCores());
    setCallShare(share);
    keepBlasOnCallingThread();
}

// glibc serves every block over 32 MB, and smaller ones until its threshold adapts, with a
// fresh mapping that it unmaps again on free. A model call allocates and frees such blocks
// op after op (a Whisper window's attention scores alone are 180 MB), and every page of
// each must be faulted in and zeroed anew: on a virtual machine that cost several times the
// arithmetic. With models loaded, freed memory therefore stays in the heap for the next
// block; releaseUnusedMemory returns it once the work is done.
void keepFreedMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_TOP_PAD, 64 << 20);
    });
}

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// libtorch's own errors carry a C++ back trace in what(); users and logs get the message only.
// Errors the TorchScript interpreter raises have no such trace.
template <typename Work>
auto translatingErrors(Work&& work)
{
    try {
        return work();
    } catch (const SystemError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const c10::Error& error) {
        throw SystemError(QString::fromUtf8(error.what_without_backtrace()));
    } catch (const std::exception& error) {
        throw SystemError(QString::fromUtf8(error.what()));
    }
}

torch::jit::Module loadModule(const QString& path)
{
    auto module = torch::jit::load(localPath(path), torch::kCPU);
    module.eval();
    return module;
}

at::ScalarType scalarType(MLDataType type)
{
    switch (type) {
    case MLDataType::float32: return at::kFloat;
    case MLDataType::int32: return at::kInt;
    case MLDataType::int64: return at::kLong;
    }
    return at::kFloat;
}

// The tensor keeps the caller's elements alive for as long as the model holds on to them
// (an output may be the input itself).
at::Tensor toTorch(const MLTensor& tensor)
{
    if (tensor.isNull())
        throw SystemError(QStringLiteral("An input tensor has no elements buffer."));
    auto* data = const_cast<void*>(static_cast<const void*>(
        tensor.type() == MLDataType::float32     ? static_cast<const void*>(tensor.data<float>())
            : tensor.type() == MLDataType::int32 ? static_cast<const void*>(tensor.data<std::int32_t>())
                                                 : static_cast<const void*>(tensor.data<std::int64_t>())));
    return torch::from_blob(
        data, tensor.shape(), [keep = tensor](void*) {}, at::TensorOptions().dtype(scalarType(tensor.type())));
}

// Scalar arguments (a step number, a temperature) are passed as one-element tensors.
c10::IValue argument(const c10::Argument& declared, const MLTensor& tensor)
{
    auto type = declared.type();
    if (type->kind() == c10::TypeKind::OptionalType)
        type = type->expectRef<c10::OptionalType>().getElementType();
    const auto scalar = [&] {
        if (tensor.count() != 1)
            throw SystemError(QStringLiteral("Argument '%1' takes a single value.").arg(QString::fromStdString(declared.name())));
        return tensor.value(0);
    };
    switch (type->kind()) {
    case c10::TypeKind::IntType: return static_cast<std::int64_t>(scalar());
    case c10::TypeKind::FloatType: return scalar();
    case c10::TypeKind::BoolType: return scalar() != 0;
    default: return toTorch(tensor);
    }
}

MLTensor fromTorch(at::Tensor tensor)
{
    MLDataType type;
    if (tensor.is_complex()) {
        throw SystemError(QStringLiteral("The model returned a complex tensor."));
    } else if (tensor.is_floating_point()) {
        type = MLDataType::float32;
        tensor = tensor.to(at::kFloat);
    } else if (tensor.scalar_type() == at::kLong) {
        type = MLDataType::int64;
    } else {
        type = MLDataType::int32;
        tensor = tensor.to(at::kInt);
    }
    auto owner = std::make_shared<at::Tensor>(tensor.contiguous());
    return MLTensor(type, owner->sizes().vec(), owner, owner->data_ptr());
}

void collectTensors(const c10::IValue& value, std::vector<MLTensor>& into)
{
    if (value.isTensor()) {
        into.push_back(fromTorch(value.toTensor()));
    } else if (value.isTuple()) {
        for (const auto& element : value.toTupleRef().elements())
            collectTensors(element, into);
    } else if (value.isList()) {
        for (const auto& element : value.toListRef())
            collectTensors(element, into);
    } else if (value.isGenericDict()) {
        for (const auto& entry : value.toGenericDict())
            collectTensors(entry.value(), into);
    }
}

// A crash between writing and renaming must not leave a half-written file under the final
// name: its mere presence would keep it from ever being rebuilt.
void saveAtomically(const torch::jit::Module& module, const QString& path)
{
    const QFileInfo target(path);
    QTemporaryFile temporary(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open())
        throw SystemError(temporary.errorString());
    module.save(localPath(temporary.fileName()));
    if (::fsync(temporary.handle()) != 0)
        throw SystemError(QStringLiteral("Cannot write %1.").arg(temporary.fileName()));
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw SystemError(QStringLiteral("Cannot move the compiled model to %1.").arg(path));
    temporary.setAutoRemove(false);
}

} // namespace

void MLModel::compileModel(const QString& packagePath, const QString& compiledPath)
{
    translatingErrors([&] {
        auto module = loadModule(packagePath);
        // freeze keeps only forward unless told otherwise; other methods (decoder steps) stay callable.
        std::vector<std::string> methods;
        for (const auto& method : module.get_methods())
            if (method.name() != "forward")
                methods.push_back(method.name());
        auto frozen = torch::jit::freeze(module, methods);
        saveAtomically(frozen, compiledPath);
        return 0;
    });
}

MLModel::MLModel(const QString& compiledPath, MLModelConfiguration configuration)
    : d(std::make_unique<Private>())
{
    d->threads = threadCount(configuration.computeUnits);
    keepFreedMemory();
    translatingErrors([&] {
        useThreads(d->threads);
        d->module = loadModule(compiledPath);
        if (configuration.fusedKernels) {
            const bool lowPrecision = configuration.lowPrecision && nativeBFloat16();
            std::map<const void*, c10::IValue> converted;
            for (const auto& method : d->module.get_methods()) {
                fuseAttention(method.graph(), lowPrecision);
                useWeightProducts(method.graph(), lowPrecision, converted);
            }
        }
        for (const auto& method : d->module.get_methods())
            shareCores(method.graph());
        return 0;
    });
}

MLModel::MLModel(MLModel&&) noexcept = default;
MLModel& MLModel::operator=(MLModel&&) noexcept = default;
MLModel::~MLModel() = default;

std::vector<MLTensor> MLModel::call(const std::string& method, const MLInputs& inputs) const
{
    return translatingErrors([&] {
        auto function = d->module.get_method(method);
        const auto& declared = function.function().getSchema().arguments();
        torch::jit::Kwargs named;
        for (const auto& [name, tensor] : inputs) {
            auto match = std::find_if(declared.begin() + 1, declared.end(), [&](const c10::Argument& a) { return a.name() == name; });
            if (match == declared.end())
                throw SystemError(QStringLiteral("The model's %1 has no input '%2'.")
                                      .arg(QString::fromStdString(method), QString::fromStdString(name)));
            named.emplace(name, argument(*match, tensor));
        }
        useThreads(d->threads);
        c10::InferenceMode inference;
        const auto result = function({}, named);
        std::vector<MLTensor> outputs;
        collectTensors(result, outputs);
        return outputs;
    });
}

bool MLModel::hasMethod(const std::string& method) const
{
    return d->module.find_method(method).has_value();
}

std::vector<std::string> MLModel::inputNames(const std::string& method) const
{
    return translatingErrors([&] {
        std::vector<std::string> names;
        const auto& declared = d->module.get_method(method).function().getSchema().arguments();
        for (std::size_t i = 1; i < declared.size(); ++i)
            names.push_back(declared[i].name());
        return names;
    });
}

int MLModel::threadCount() const
{
    return d->threads;
}

void MLModel::releaseUnusedMemory()
{
    malloc_trim(0);
}

int MLModel::threadCount(MLComputeUnits units)
{
    const int cores = std::max(1u, std::thread::hardware_concurrency());
    // Core ML's CPU-only path leaves the machine room for the rest; with accelerators allowed
    // the CPU stands in for all of them.
    return units == MLComputeUnits::cpuOnly ? std::max(1, cores / 2) : cores;
}
