#pragma once

#include <cstdint>
#include <functional>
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
// oneDNN, summed in float32, which also adds the bias that follows it and applies a GELU,
// SiLU or ReLU after it. Linear layers and 1-D convolutions (no groups, no dilation) with
// weight constants, as nn.Linear and nn.Conv1d script, become such a packed product too, in
// float32 without `lowPrecision`. `converted` holds the copies by the float32 weight's
// address, so that the methods of one module share them. Returns how many it replaced.
int useWeightProducts(const std::shared_ptr<torch::jit::Graph>& graph, bool lowPrecision,
    std::map<const void*, c10::IValue>& converted);

// A call's share of the cores: the operators above, and the graph's products, convolutions and
// recurrent layers that shareCores marks, run on that many threads; the graph's other
// operators on the calling thread alone. Set for each call on the calling thread.
void setCallShare(int threads);
int callShareOfCores();
// Calls work(begin, end) for ranges that together cover [0, count), on the call's share of the
// cores (the calling thread among them), each thread taking the next range as it comes free.
// An exception thrown by work is rethrown here.
void shareRanges(std::int64_t count, const std::function<void(std::int64_t begin, std::int64_t end)>& work);
// Marks the products of activations, convolutions and recurrent layers that the passes above
// left to libtorch to run on the call's share of the cores. Returns how many.
int shareCores(const std::shared_ptr<torch::jit::Graph>& graph);

// Whether this processor computes bfloat16 products natively.
bool nativeBFloat16();
