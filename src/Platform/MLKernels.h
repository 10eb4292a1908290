#pragma once

#include <map>
#include <memory>

namespace at {
class Tensor;
}
namespace c10 {
struct IValue;
}
namespace torch::jit {
struct Graph;
}

// Replaces each softmax(q × keys) × values of the graph, in any block, by one operator that
// computes it a few rows at a time; the result is the same. With `lowPrecision`, attention
// over many rows takes its two products in bfloat16 summed in float32 (the softmax stays in
// float32). Returns how many it replaced.
int fuseAttention(const std::shared_ptr<torch::jit::Graph>& graph, bool lowPrecision = false);

// Replaces each product of a value with a transposed weight constant (a whole one, or one
// layer's slice of stacked weights) by one operator: a matrix-vector product for a single
// row, and with `lowPrecision` a bfloat16 product with a copy of the weight packed for
// oneDNN, summed in float32, which also adds the bias that follows it. `converted` holds the
// copies by the float32 weight's address, so that the methods of one module share them.
// Returns how many it replaced.
int useWeightProducts(const std::shared_ptr<torch::jit::Graph>& graph, bool lowPrecision,
                      std::map<const void*, c10::IValue>& converted);

// Whether this processor computes bfloat16 products natively.
bool nativeBFloat16();
