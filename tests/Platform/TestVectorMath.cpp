/*
 * Compares VectorMath's two kernels against plain double-precision loops on random inputs in [-1,
 * 1). rowDotProducts fills an aRows by bRows block with dot products of rows from two strided
 * matrices. vectorMatrixProduct multiplies a vector by the first columns of a strided matrix.
 * Every output is pre-filled with -99, so a write past the requested entries shows up as a changed
 * guard value.
 */
#include "Platform/VectorMath.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Fixed seeds give the same inputs on every run, so a failure can be reproduced.
std::vector<float> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (auto& value : values)
        value = uniform(generator);
    return values;
}

} // namespace

// Shapes that leave partial tiles and vector tails on every side.
TEST(TestVectorMath, DotProductsOfRowsMatchPlainSumsForAnyShape)
{
    struct Shape {
        std::size_t aRows, bRows, length, aStride, bStride, outStride;
    };
    // Strides above length check that row padding is skipped, and outStride above bRows checks
    // that the kernel leaves the rest of each output row alone. The last shape has length 0, so
    // every product must come out 0.
    for (const Shape s : {Shape{64, 161, 320, 320, 320, 161}, Shape{1, 1, 1, 1, 1, 1}, Shape{5, 7, 13, 20, 13, 9},
             Shape{4, 3, 8, 8, 8, 3}, Shape{9, 2, 31, 40, 33, 5}, Shape{3, 4, 0, 1, 1, 4}}) {
        const auto a = randomValues(s.aRows * s.aStride, 1);
        const auto b = randomValues(s.bRows * s.bStride, 2);
        std::vector<float> out(s.aRows * s.outStride, -99.0f);
        VectorMath::rowDotProducts(a.data(), s.aRows, s.aStride, b.data(), s.bRows, s.bStride, s.length, out.data(), s.outStride);
        for (std::size_t i = 0; i < s.aRows; ++i)
            for (std::size_t j = 0; j < s.outStride; ++j) {
                if (j >= s.bRows) {
                    EXPECT_EQ(out[i * s.outStride + j], -99.0f) << "wrote outside its row";
                    continue;
                }
                double sum = 0;
                for (std::size_t n = 0; n < s.length; ++n)
                    sum += double(a[i * s.aStride + n]) * b[j * s.bStride + n];
                // A tolerance of 1e-5 against a double sum allows for float rounding over up to
                // 320 terms.
                EXPECT_NEAR(out[i * s.outStride + j], sum, 1e-5) << i << "," << j << " of " << s.aRows << "x" << s.bRows;
            }
    }
}

TEST(TestVectorMath, VectorTimesMatrixMatchesPlainSumsForAnyWidth)
{
    // Each width uses stride columns + 3, and out has one extra slot at out[columns] that must
    // keep -99.
    for (const std::size_t columns : {64u, 1u, 7u, 8u, 33u, 45u}) {
        const std::size_t rows = 161, stride = columns + 3;
        const auto x = randomValues(rows, 3);
        const auto m = randomValues(rows * stride, 4);
        std::vector<float> out(columns + 1, -99.0f);
        VectorMath::vectorMatrixProduct(x.data(), rows, m.data(), stride, columns, out.data());
        for (std::size_t j = 0; j < columns; ++j) {
            double sum = 0;
            for (std::size_t r = 0; r < rows; ++r)
                sum += double(x[r]) * m[r * stride + j];
            EXPECT_NEAR(out[j], sum, 1e-4) << j << " of " << columns;
        }
        EXPECT_EQ(out[columns], -99.0f);
    }
}
