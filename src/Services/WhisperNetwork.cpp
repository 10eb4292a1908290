#include "Services/WhisperNetwork.h"

#include "Base/LocalFailure.h"

#include <QDir>
#include <algorithm>
#include <cstring>

const QString WhisperNetwork::encoderName = QStringLiteral("whisper-encoder.pt");
const QString WhisperNetwork::decoderName = QStringLiteral("whisper-decoder.pt");

namespace {

[[noreturn]] void unexpected()
{
    throw LocalFailure(QStringLiteral("Неожиданный ответ Whisper"));
}

bool shaped(const MLTensor& tensor, const std::vector<std::int64_t>& shape)
{
    return tensor.type() == MLDataType::float32 && tensor.shape() == shape;
}

} // namespace

WhisperNetwork::WhisperNetwork(const QString& directory, Tuning tuning)
{
    const QDir folder(directory);
    // The encoder multiplies large matrices and gains from every core. A decoder step streams
    // all its weights once for a single token, so memory bandwidth bounds it; threads beyond
    // half the cores only add synchronisation (on a busy machine, a great deal of it).
    m_encoder = std::make_unique<MLModel>(
        folder.filePath(encoderName),
        MLModelConfiguration{MLComputeUnits::all, tuning.fusedKernels, tuning.lowPrecisionEncoder});
    m_decoder = std::make_unique<MLModel>(
        folder.filePath(decoderName),
        MLModelConfiguration{MLComputeUnits::cpuOnly, tuning.fusedKernels, tuning.lowPrecisionDecoder});
    if (!m_decoder->hasMethod("cross") || !m_decoder->hasMethod("dimensions"))
        unexpected();

    const std::vector<MLTensor> dimensions = m_decoder->call("dimensions", {});
    if (dimensions.size() != 1 || dimensions[0].count() != 4)
        unexpected();
    // Generous bounds: large enough for any Whisper (Large v3 needs a cache of 2.3 million
    // values), small enough that a corrupt file cannot make the cache exhaust memory.
    const auto dimension = [&](int index, double lowest, double highest) {
        const double value = dimensions[0].value(index);
        if (!(value >= lowest && value <= highest))
            unexpected();
        return int(value);
    };
    m_textContext = dimension(0, 8, 4096);
    m_layers = dimension(1, 1, 256);
    m_heads = dimension(2, 1, 256);
    m_headWidth = dimension(3, 1, 1024);
    if (std::int64_t(m_layers) * m_heads * m_textContext * m_headWidth > std::int64_t(64) * 1024 * 1024)
        unexpected();
    const std::vector<std::int64_t> cacheShape{m_layers, m_heads, m_textContext, m_headWidth};
    m_selfKeys = MLTensor(MLDataType::float32, cacheShape);
    m_selfValues = MLTensor(MLDataType::float32, cacheShape);
}

WhisperNetwork::~WhisperNetwork() = default;

MLTensor WhisperNetwork::encode(const std::vector<float>& mel, std::size_t bands) const
{
    const auto frames = static_cast<std::int64_t>(mel.size() / bands);
    std::vector<MLTensor> outputs = m_encoder->prediction({{"mel", MLTensor({1, std::int64_t(bands), frames}, mel)}});
    if (outputs.size() != 1 || outputs[0].rank() != 3 || outputs[0].dimension(0) != 1
        || outputs[0].type() != MLDataType::float32)
        unexpected();
    return outputs[0];
}

void WhisperNetwork::beginWindow(const MLTensor& audioFeatures)
{
    std::vector<MLTensor> outputs = m_decoder->call("cross", {{"audio_features", audioFeatures}});
    if (outputs.size() != 2 || outputs[0].rank() != 4)
        unexpected();
    const std::vector<std::int64_t> shape{m_layers, m_heads, outputs[0].dimension(2), m_headWidth};
    if (!shaped(outputs[0], shape) || !shaped(outputs[1], shape))
        unexpected();
    m_crossKeys = outputs[0];
    m_crossValues = outputs[1];
}

std::vector<float> WhisperNetwork::step(int token, int offset)
{
    if (offset < 0 || offset >= m_textContext || m_crossKeys.isNull())
        unexpected();
    std::vector<MLTensor> outputs = m_decoder->prediction({
        {"tokens", MLTensor({1, 1}, std::vector<std::int64_t>{token})},
        {"offset", MLTensor({1}, std::vector<std::int64_t>{offset})},
        {"self_keys", m_selfKeys},
        {"self_values", m_selfValues},
        {"cross_keys", m_crossKeys},
        {"cross_values", m_crossValues},
    });
    const std::vector<std::int64_t> rowShape{m_layers, m_heads, 1, m_headWidth};
    if (outputs.size() != 3 || outputs[0].type() != MLDataType::float32 || outputs[0].count() != m_vocabularySize
        || !shaped(outputs[1], rowShape) || !shaped(outputs[2], rowShape))
        unexpected();

    // The new token's keys and values go into its slot; the slots after it are never read
    // before they are written.
    const std::size_t row = std::size_t(m_headWidth);
    for (std::int64_t lh = 0; lh < std::int64_t(m_layers) * m_heads; ++lh) {
        const std::size_t slot = (std::size_t(lh) * std::size_t(m_textContext) + std::size_t(offset)) * row;
        std::memcpy(m_selfKeys.data<float>() + slot, outputs[1].data<float>() + std::size_t(lh) * row, row * sizeof(float));
        std::memcpy(m_selfValues.data<float>() + slot, outputs[2].data<float>() + std::size_t(lh) * row, row * sizeof(float));
    }
    const float* logits = outputs[0].data<float>();
    return std::vector<float>(logits, logits + m_vocabularySize);
}
