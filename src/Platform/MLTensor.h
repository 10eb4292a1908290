#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Element types a model's tensors are exchanged in. Floating outputs of any width come
// back as float32, small integer and Boolean outputs as int32.
enum class MLDataType { float32,
    int32,
    int64 };

// A dense, row-major tensor in plain C++ terms: what the inference layer takes as input and
// hands back as output. Copies are cheap and share the same elements, like a handle, so a
// model output can be fed to the next call without copying it.
class MLTensor {
public:
    MLTensor() = default;
    // Zero-filled.
    MLTensor(MLDataType type, std::vector<std::int64_t> shape);
    // Takes over the values; their count must match the shape.
    MLTensor(std::vector<std::int64_t> shape, std::vector<float> values);
    MLTensor(std::vector<std::int64_t> shape, std::vector<std::int32_t> values);
    MLTensor(std::vector<std::int64_t> shape, std::vector<std::int64_t> values);
    // Views elements that `owner` keeps alive (used for the tensors a model returns).
    MLTensor(MLDataType type, std::vector<std::int64_t> shape, std::shared_ptr<void> owner, void* data);

    MLDataType type() const { return m_type; }
    const std::vector<std::int64_t>& shape() const { return m_shape; }
    int rank() const { return static_cast<int>(m_shape.size()); }
    std::int64_t dimension(int axis) const { return m_shape.at(static_cast<std::size_t>(axis)); }
    std::int64_t count() const { return countOf(m_shape); }
    bool isNull() const { return !m_owner; }

    // Typed access; the type must be the tensor's own (std::logic_error otherwise).
    template <typename T>
    T* data();
    template <typename T>
    const T* data() const { return const_cast<MLTensor*>(this)->data<T>(); }

    // Element `index` in row-major order, read as a double whatever the element type.
    double value(std::int64_t index) const;

    // A deep copy whose elements no longer follow this tensor's.
    MLTensor clone() const;

    static std::int64_t countOf(const std::vector<std::int64_t>& shape);

private:
    void* rawData(MLDataType expected);

    MLDataType m_type = MLDataType::float32;
    std::vector<std::int64_t> m_shape;
    std::shared_ptr<void> m_owner;
    void* m_data = nullptr;
};

template <>
inline float* MLTensor::data<float>()
{
    return static_cast<float*>(rawData(MLDataType::float32));
}
template <>
inline std::int32_t* MLTensor::data<std::int32_t>()
{
    return static_cast<std::int32_t*>(rawData(MLDataType::int32));
}
template <>
inline std::int64_t* MLTensor::data<std::int64_t>()
{
    return static_cast<std::int64_t*>(rawData(MLDataType::int64));
}
