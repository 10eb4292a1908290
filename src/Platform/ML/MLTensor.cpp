/*
 * Holds a typed, shaped block of numbers (float32, int32 or int64) whose storage stays alive
 * through a shared, type-erased owner, with m_data pointing into it. A tensor is made in one of
 * three ways: from a shape alone, with zero-filled storage; from a moved-in vector whose length
 * must fill the shape; or as a view over memory that another owner keeps alive. Reads go through
 * rawData, which checks the element type, or through value, which widens any element to double.
 * clone copies the bytes into fresh storage.
 */
#include "Platform/MLTensor.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The vector moves into heap storage owned by a shared_ptr, so its buffer address stays fixed
// while any tensor holds the owner; returning it as shared_ptr<void> lets one member keep any
// element type alive.
template <typename T>
std::shared_ptr<void> adopt(std::vector<T> values, void*& data)
{
    auto owner = std::make_shared<std::vector<T>>(std::move(values));
    data = owner->data();
    return owner;
}

// Any value outside the three enumerators falls through to 1 byte.
std::size_t elementSize(MLDataType type)
{
    switch (type) {
    case MLDataType::float32: return sizeof(float);
    case MLDataType::int32: return sizeof(std::int32_t);
    case MLDataType::int64: return sizeof(std::int64_t);
    }
    return 1;
}

void requireCount(const std::vector<std::int64_t>& shape, std::size_t count)
{
    // countOf throws first on a negative dimension; otherwise, for example, shape {2,3} with 5
    // values throws "5 values do not fill a tensor of 6 elements".
    if (MLTensor::countOf(shape) != static_cast<std::int64_t>(count))
        throw std::invalid_argument("MLTensor: " + std::to_string(count) + " values do not fill a tensor of "
            + std::to_string(MLTensor::countOf(shape)) + " elements");
}

} // namespace

MLTensor::MLTensor(MLDataType type, std::vector<std::int64_t> shape)
    : m_type(type), m_shape(std::move(shape))
{
    // countOf rejects negative dimensions; an empty shape yields 1 element and any zero dimension
    // yields 0.
    const auto count = static_cast<std::size_t>(countOf(m_shape));
    switch (type) {
    case MLDataType::float32: m_owner = adopt(std::vector<float>(count), m_data); break;
    case MLDataType::int32: m_owner = adopt(std::vector<std::int32_t>(count), m_data); break;
    case MLDataType::int64: m_owner = adopt(std::vector<std::int64_t>(count), m_data); break;
    }
}

MLTensor::MLTensor(std::vector<std::int64_t> shape, std::vector<float> values)
    : m_type(MLDataType::float32), m_shape(std::move(shape))
{
    requireCount(m_shape, values.size());
    m_owner = adopt(std::move(values), m_data);
}

MLTensor::MLTensor(std::vector<std::int64_t> shape, std::vector<std::int32_t> values)
    : m_type(MLDataType::int32), m_shape(std::move(shape))
{
    requireCount(m_shape, values.size());
    m_owner = adopt(std::move(values), m_data);
}

MLTensor::MLTensor(std::vector<std::int64_t> shape, std::vector<std::int64_t> values)
    : m_type(MLDataType::int64), m_shape(std::move(shape))
{
    requireCount(m_shape, values.size());
    m_owner = adopt(std::move(values), m_data);
}

// The view shares the owner's lifetime; nothing checks that data lies inside the owner's storage.
MLTensor::MLTensor(MLDataType type, std::vector<std::int64_t> shape, std::shared_ptr<void> owner, void* data)
    : m_type(type), m_shape(std::move(shape)), m_owner(std::move(owner)), m_data(data)
{
    if (!m_owner)
        throw std::invalid_argument("MLTensor: a view needs an owner");
}

std::int64_t MLTensor::countOf(const std::vector<std::int64_t>& shape)
{
    std::int64_t count = 1;
    for (auto size : shape) {
        if (size < 0)
            throw std::invalid_argument("MLTensor: negative dimension");
        count *= size;
    }
    return count;
}

void* MLTensor::rawData(MLDataType expected)
{
    // A tensor without an owner also fails here, even when the type matches.
    if (m_type != expected || !m_owner)
        throw std::logic_error("MLTensor: element type mismatch");
    return m_data;
}

double MLTensor::value(std::int64_t index) const
{
    // Valid indices are 0 through count() − 1, counted over the flattened elements.
    if (index < 0 || index >= count())
        throw std::out_of_range("MLTensor: element index out of range");
    switch (m_type) {
    case MLDataType::float32: return static_cast<const float*>(m_data)[index];
    case MLDataType::int32: return static_cast<const std::int32_t*>(m_data)[index];
    // Int64 values above 2^53 in magnitude lose precision in the conversion to double.
    case MLDataType::int64: return static_cast<double>(static_cast<const std::int64_t*>(m_data)[index]);
    }
    return 0;
}

MLTensor MLTensor::clone() const
{
    // A tensor without storage clones to an empty, default-constructed tensor.
    if (!m_owner)
        return {};
    MLTensor copy(m_type, m_shape);
    // For example, an int64 tensor of shape {2,3} copies 6 × 8 = 48 bytes; zero bytes skip the
    // copy.
    const auto bytes = static_cast<std::size_t>(count()) * elementSize(m_type);
    if (bytes > 0)
        std::copy_n(static_cast<const unsigned char*>(m_data), bytes, static_cast<unsigned char*>(copy.m_data));
    return copy;
}
