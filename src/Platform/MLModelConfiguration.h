#pragma once

// Which processors a model may use. Linux has no Neural Engine or shared-memory GPU path
// here, so every setting runs on the CPU and only decides how many threads the model gets.
enum class MLComputeUnits { cpuOnly, cpuAndGPU, cpuAndNeuralEngine, all };

struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::all;
};
