#pragma once

#include "Platform/MLModelConfiguration.h"
#include "Platform/MLTensor.h"

#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Named inputs of one call: each name is matched to the called method's argument of that name.
using MLInputs = std::vector<std::pair<std::string, MLTensor>>;

// A TorchScript model for inference on the CPU. The "package" is the TorchScript file a release
// ships; compiling it freezes it for inference (weights folded into the graph) and writes the
// result next to it, so that later loads skip that work.
//
// Calls run under inference mode with the thread count of the configuration. Every tensor in
// the result (also inside tuples, lists and dictionaries, in their order) comes back in the
// returned list; other values are left out, so callers find outputs by shape or position.
// Inputs are handed to the model without copying. One call at a time per model.
//
// Errors of the runtime surface as SystemError with its own description.
class MLModel {
public:
    // Loads `packagePath`, freezes every method it has and saves the result at `compiledPath`,
    // written under a temporary name in the same folder and renamed into place when complete.
    static void compileModel(const QString& packagePath, const QString& compiledPath);

    explicit MLModel(const QString& compiledPath, MLModelConfiguration configuration = {});
    MLModel(MLModel&&) noexcept;
    MLModel& operator=(MLModel&&) noexcept;
    ~MLModel();

    std::vector<MLTensor> prediction(const MLInputs& inputs) const { return call("forward", inputs); }
    // Any method of the module, e.g. one step of a decoder that takes and returns its cache.
    std::vector<MLTensor> call(const std::string& method, const MLInputs& inputs) const;

    bool hasMethod(const std::string& method) const;
    // The method's argument names without "self", in declaration order.
    std::vector<std::string> inputNames(const std::string& method = "forward") const;
    int threadCount() const;

    // How many CPU threads a compute-units setting gets on this machine.
    static int threadCount(MLComputeUnits units);

    // Gives the memory that models' calls freed, and keep for the next call, back to the
    // system. Holds the allocator's locks while it works: call it when nothing waits.
    static void releaseUnusedMemory();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
