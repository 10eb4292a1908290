#pragma once

#include <cstddef>
#include <functional>

// Single-precision kernels in the role Accelerate's vDSP plays on the Mac: vectorised by hand
// for the processor found at run time (AVX2 with FMA), plain loops on anything older.
// They stay on the calling thread on purpose: products this small only lose by waking other
// threads.
namespace VectorMath {

// out[i × outStride + j] = the dot product of row i of `a` with row j of `b`, `length` terms
// each, for every i < aRows and j < bRows; rows begin every aStride and bStride values.
void rowDotProducts(const float* a, std::size_t aRows, std::size_t aStride, const float* b, std::size_t bRows,
    std::size_t bStride, std::size_t length, float* out, std::size_t outStride);

// out[j] = the sum over r < rows of x[r] × m[r × mStride + j], for every j < columns: the row
// vector x times the matrix m, i.e. the dot product of x with each column of m.
void vectorMatrixProduct(const float* x, std::size_t rows, const float* m, std::size_t mStride, std::size_t columns,
    float* out);

// Whether the vectorised kernels run on this processor.
bool vectorised();

// Calls work(begin, end) for contiguous ranges that together cover [0, count), on the threads
// of the inference layer's kernels (as many as the calling thread's last model call shared),
// the calling thread among them, and returns when all are done. For work worth splitting that
// comes before a model call: the same threads then run the model, and no others compete with
// them. An exception thrown by work is rethrown here.
void parallelRanges(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& work);

} // namespace VectorMath
