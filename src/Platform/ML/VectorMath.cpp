/*
 * Provides two float kernels with row strides: the dot product of every row of one matrix with
 * every row of another, and a row vector times a matrix. Each kernel has a scalar loop and an
 * AVX2/FMA version. The public entry points pick between them using a CPU check that runs once and
 * is then cached. parallelRanges adapts shareRanges from the kernels header to size_t bounds.
 */
#include "Platform/VectorMath.h"

#include "Platform/ML/MLKernels.h"

#include <immintrin.h>

namespace {

// out[i·outStride + j] = Σ a[i·aStride + n]·b[j·bStride + n] for n < length; strides count floats,
// not bytes.
void rowDotProductsPlain(const float* a, std::size_t aRows, std::size_t aStride, const float* b, std::size_t bRows,
    std::size_t bStride, std::size_t length, float* out, std::size_t outStride)
{
    for (std::size_t i = 0; i < aRows; ++i)
        for (std::size_t j = 0; j < bRows; ++j) {
            float sum = 0;
            for (std::size_t n = 0; n < length; ++n)
                sum += a[i * aStride + n] * b[j * bStride + n];
            out[i * outStride + j] = sum;
        }
}

// out[j] = Σ x[r]·m[r·mStride + j] over rows r; out receives exactly `columns` values.
void vectorMatrixProductPlain(const float* x, std::size_t rows, const float* m, std::size_t mStride,
    std::size_t columns, float* out)
{
    for (std::size_t j = 0; j < columns; ++j) {
        float sum = 0;
        for (std::size_t r = 0; r < rows; ++r)
            sum += x[r] * m[r * mStride + j];
        out[j] = sum;
    }
}

// Only functions that carry this attribute are compiled for AVX2 and FMA, so the rest of the file
// still runs on any x86 processor; these functions may run only after vectorised() returns true.
#define DICTARO_AVX2 __attribute__((target("avx2,fma")))

// Adds the upper 128-bit half onto the lower one, then folds four lanes to two and two to one.
DICTARO_AVX2 inline float horizontalSum(__m256 v)
{
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
    return _mm_cvtss_f32(sum);
}

// R rows of `a` against S rows of `b`: R × S accumulators stay in registers while both row
// groups stream past once (4 × 3 fills 12 of the 16 vector registers).
template <int R, int S>
DICTARO_AVX2 void dotTile(const float* a, std::size_t aStride, const float* b, std::size_t bStride, std::size_t length,
    float* out, std::size_t outStride)
{
    __m256 sums[R][S];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int s = 0; s < S; ++s)
            sums[r][s] = _mm256_setzero_ps();
    // The vector loop stops at the largest multiple of 8 not above length; for length 20 it covers
    // 0–15, and the scalar tail below adds 16–19 for each pair.
    std::size_t n = 0;
    for (; n + 8 <= length; n += 8) {
        // Each b row is loaded once per 8-float step and reused across all R rows of a.
        __m256 columns[S];
#pragma GCC unroll 4
        for (int s = 0; s < S; ++s)
            columns[s] = _mm256_loadu_ps(b + s * bStride + n);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
            const __m256 row = _mm256_loadu_ps(a + r * aStride + n);
#pragma GCC unroll 4
            for (int s = 0; s < S; ++s)
                sums[r][s] = _mm256_fmadd_ps(row, columns[s], sums[r][s]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int s = 0; s < S; ++s) {
            float sum = horizontalSum(sums[r][s]);
            for (std::size_t t = n; t < length; ++t)
                sum += a[r * aStride + t] * b[s * bStride + t];
            out[r * outStride + s] = sum;
        }
}

DICTARO_AVX2 void rowDotProductsAvx2(const float* a, std::size_t aRows, std::size_t aStride, const float* b,
    std::size_t bRows, std::size_t bStride, std::size_t length, float* out,
    std::size_t outStride)
{
    std::size_t i = 0;
    // Takes tiles of 4 a-rows, then single rows, each against groups of 3 b-rows and then single
    // b-rows. For aRows 10 and bRows 7: rows 0–7 use 4×3 tiles at j = 0 and 3 and a 4×1 tile at j
    // = 6; rows 8 and 9 use the 1×3 and 1×1 tiles.
    for (; i + 4 <= aRows; i += 4) {
        std::size_t j = 0;
        for (; j + 3 <= bRows; j += 3)
            dotTile<4, 3>(a + i * aStride, aStride, b + j * bStride, bStride, length, out + i * outStride + j, outStride);
        for (; j < bRows; ++j)
            dotTile<4, 1>(a + i * aStride, aStride, b + j * bStride, bStride, length, out + i * outStride + j, outStride);
    }
    for (; i < aRows; ++i) {
        std::size_t j = 0;
        for (; j + 3 <= bRows; j += 3)
            dotTile<1, 3>(a + i * aStride, aStride, b + j * bStride, bStride, length, out + i * outStride + j, outStride);
        for (; j < bRows; ++j)
            dotTile<1, 1>(a + i * aStride, aStride, b + j * bStride, bStride, length, out + i * outStride + j, outStride);
    }
}

DICTARO_AVX2 void vectorMatrixProductAvx2(const float* x, std::size_t rows, const float* m, std::size_t mStride,
    std::size_t columns, float* out)
{
    // Processes 32-column strips with four accumulators, then 8-column strips, then leaves the
    // remainder to the scalar loop. For 45 columns: 0–31, then 32–39, then the last 5 scalar.
    std::size_t j = 0;
    for (; j + 32 <= columns; j += 32) {
        __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (std::size_t r = 0; r < rows; ++r) {
            // Broadcasts x[r] to all eight lanes, so every column in the strip is scaled by the
            // same row weight.
            const __m256 weight = _mm256_set1_ps(x[r]);
            const float* row = m + r * mStride + j;
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c)
                sums[c] = _mm256_fmadd_ps(weight, _mm256_loadu_ps(row + 8 * c), sums[c]);
        }
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            _mm256_storeu_ps(out + j + 8 * c, sums[c]);
    }
    for (; j + 8 <= columns; j += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (std::size_t r = 0; r < rows; ++r)
            sum = _mm256_fmadd_ps(_mm256_set1_ps(x[r]), _mm256_loadu_ps(m + r * mStride + j), sum);
        _mm256_storeu_ps(out + j, sum);
    }
    if (j < columns)
        vectorMatrixProductPlain(x, rows, m + j, mStride, columns - j, out + j);
}

bool detectAvx2()
{
    // Initialises the CPU feature data read by the following checks; FMA is required too, because
    // the kernels use fused multiply-add.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace

namespace VectorMath {

bool vectorised()
{
    // A function-local static is initialised once, thread-safely, so the CPU is probed on the
    // first call only.
    static const bool available = detectAvx2();
    return available;
}

void rowDotProducts(const float* a, std::size_t aRows, std::size_t aStride, const float* b, std::size_t bRows,
    std::size_t bStride, std::size_t length, float* out, std::size_t outStride)
{
    if (vectorised())
        rowDotProductsAvx2(a, aRows, aStride, b, bRows, bStride, length, out, outStride);
    else
        rowDotProductsPlain(a, aRows, aStride, b, bRows, bStride, length, out, outStride);
}

void vectorMatrixProduct(const float* x, std::size_t rows, const float* m, std::size_t mStride, std::size_t columns,
    float* out)
{
    if (vectorised())
        vectorMatrixProductAvx2(x, rows, m, mStride, columns, out);
    else
        vectorMatrixProductPlain(x, rows, m, mStride, columns, out);
}

void parallelRanges(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& work)
{
    // The count becomes int64 for shareRanges, and each half-open range [begin, end) is passed
    // back to work as size_t.
    shareRanges(static_cast<std::int64_t>(count), [&](std::int64_t begin, std::int64_t end) {
        work(static_cast<std::size_t>(begin), static_cast<std::size_t>(end));
    });
}

} // namespace VectorMath
