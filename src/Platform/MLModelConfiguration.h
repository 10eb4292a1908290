#pragma once

// Which processors a model may use. Linux has no Neural Engine or shared-memory GPU path
// here, so every setting runs on the CPU and only decides how many threads the model gets.
enum class MLComputeUnits { cpuOnly,
    cpuAndGPU,
    cpuAndNeuralEngine,
    all };

struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
    // Attention (softmax of a product, times values) and products with weight constants as
    // operators of our own (MLKernels.h), with the same results. Off only to compare with the
    // module's plain graph.
    bool fusedKernels = true;
    // Products with weight constants, and attention's products over many rows, in bfloat16
    // summed in float32, where the processor has bfloat16 instructions (float32 elsewhere).
    // Results differ in the last digits.
    bool lowPrecision = false;
};
