/*
 * Recognises speech with four loaded modules. The preprocessor turns 16 kHz samples into mel
 * features, the encoder turns those into frames, and a greedy loop asks the joint for token and
 * duration scores on one frame against the latest prediction, stepping the decoder's LSTM state
 * after each emitted token. The vocabulary maps ids to piece texts, and its highest id plus one is
 * taken as the blank class. transcribe needs the modules the constructor loads; after unload it
 * throws "not loaded". Emitted tokens are joined through the vocabulary, with the word marker read
 * as a space.
 */
#include "Services/ParakeetRecognizer.h"

#include "Base/LocalFailure.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void unexpected()
{
    throw LocalFailure(QStringLiteral("Неожиданный ответ Parakeet"));
}

// An optional sign followed by ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> tokenId(const QString& key)
{
    qsizetype i = 0;
    bool negative = false;
    if (!key.isEmpty() && (key[0] == u'+' || key[0] == u'-')) {
        negative = key[0] == u'-';
        i = 1;
    }
    if (i == key.size())
        return std::nullopt;
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (; i < key.size(); ++i) {
        const char16_t ch = key[i].unicode();
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        const unsigned digit = unsigned(ch - u'0');
        // Overflow is tested before multiplying. At the positive limit 9223372036854775807 with
        // value 922337203685477580, digit 7 gives (limit-7)/10 = 922337203685477580, which is
        // accepted; digit 8 gives 922337203685477579, so it is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative)
        return value == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(value);
    return std::int64_t(value);
}

// The first highest score wins; a NaN never does, so a row of NaNs gives `fallback`.
std::int64_t argmax(const MLTensor& scores, std::int64_t fallback)
{
    std::int64_t best = fallback;
    double bestScore = -std::numeric_limits<double>::infinity();
    const float* values = scores.data<float>();
    for (std::int64_t j = 0; j < scores.count(); ++j) {
        // The comparison is strict, so ties keep the first index. Starting from minus infinity, a
        // row that is all minus infinity also yields `fallback`.
        if (bestScore < double(values[j])) {
            best = j;
            bestScore = values[j];
        }
    }
    return best;
}

// Checks that the output exists and holds float32 before callers read it through data<float>().
const MLTensor& floatOutput(const std::vector<MLTensor>& outputs, std::size_t index)
{
    if (outputs.size() <= index || outputs[index].type() != MLDataType::float32)
        unexpected();
    return outputs[index];
}

std::int64_t lengthOutput(const std::vector<MLTensor>& outputs, std::size_t index)
{
    if (outputs.size() <= index || outputs[index].count() < 1)
        unexpected();
    // Reads the first element as the length, after making sure at least one element exists.
    return std::int64_t(outputs[index].value(0));
}

} // namespace

ParakeetRecognizer::DecoderState::DecoderState(int layers)
    : h(MLDataType::float32, {layers, 1, width}), c(MLDataType::float32, {layers, 1, width})
{
}

ParakeetRecognizer::ParakeetRecognizer(const QString& directory, std::stop_token stop, bool ownKernels)
{
    const QDir folder(directory);
    // Everything runs on the CPU here, where compute units only set how many threads a call may
    // share: every core, of those that other programs leave free, for all four modules. The
    // products stay in float32: the decoder's choices between close scores are the text.
    const MLModelConfiguration accelerated{MLComputeUnits::cpuAndNeuralEngine, ownKernels, false};
    m_preprocessor = std::make_unique<MLModel>(folder.filePath(QStringLiteral("Preprocessor.pt")), accelerated);
    checkCancellation(stop);
    m_encoder = std::make_unique<MLModel>(folder.filePath(QStringLiteral("Encoder_v2.pt")), accelerated);
    checkCancellation(stop);
    m_decoder = std::make_unique<MLModel>(folder.filePath(QStringLiteral("Decoder.pt")), accelerated);
    m_joint = std::make_unique<MLModel>(folder.filePath(QStringLiteral("JointDecisionv3.pt")), accelerated);

    QFile file(folder.filePath(QStringLiteral("parakeet_v3_vocab.json")));
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("Не удалось прочитать parakeet_v3_vocab.json: %1").arg(file.errorString()));
    m_vocabulary = parseVocabulary(file.readAll());
    // The blank class follows the last text token, as in the published vocabulary (0…8191, blank 8192).
    std::int64_t highest = std::numeric_limits<std::int64_t>::min();
    for (const auto& entry : m_vocabulary)
        highest = std::max(highest, entry.first);
    // All-negative ids leave no slot above the text tokens for the blank, and a maximum id would
    // overflow highest + 1.
    if (highest < 0 || highest == std::numeric_limits<std::int64_t>::max())
        throw LocalFailure(QStringLiteral("Неверный словарь Parakeet"));
    m_blank = highest + 1;
}

ParakeetRecognizer::~ParakeetRecognizer() = default;

QString ParakeetRecognizer::transcribe(const std::vector<float>& samples, const RecognitionOptions& options,
    std::stop_token stop)
{
    // A fresh two-layer state per call keeps recordings from sharing decoder history.
    DecoderState state(2);
    // A leading word marker becomes a space in the joined text; trimmed removes it, along with any
    // trailing space.
    return transcribe(samples, state, options.language, stop).text.trimmed();
}

void ParakeetRecognizer::unload()
{
    m_preprocessor.reset();
    m_encoder.reset();
    m_decoder.reset();
    m_joint.reset();
}

std::unordered_map<std::int64_t, QString> ParakeetRecognizer::parseVocabulary(const QByteArray& json)
{
    const auto notAVocabulary = [] {
        return SystemError(QStringLiteral("parakeet_v3_vocab.json не является объектом JSON со строковыми значениями."));
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw notAVocabulary();
    const QJsonObject object = document.object();
    std::unordered_map<std::int64_t, QString> vocabulary;
    vocabulary.reserve(std::size_t(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            throw notAVocabulary();
        // Keys naming the same id ("7", "07", "+7") keep the first text met.
        if (const auto id = tokenId(it.key()))
            vocabulary.emplace(*id, it.value().toString());
    }
    // The count is taken after duplicate and skipped keys, so it measures distinct ids.
    if (vocabulary.size() < std::size_t(minimumVocabulary))
        throw LocalFailure(QStringLiteral("Неверный словарь Parakeet"));
    return vocabulary;
}

ParakeetRecognizer::Result ParakeetRecognizer::transcribe(const std::vector<float>& samples, DecoderState& state,
    std::optional<Language>, std::stop_token stop)
{
    // Only the preprocessor is tested, and unload resets all four modules together.
    if (!m_preprocessor)
        throw LocalFailure(QStringLiteral("Модель не загружена"));
    // An empty recording returns an empty result before any module runs.
    if (samples.empty())
        return {};
    checkCancellation(stop);
    const auto count = std::int64_t(samples.size());
    const auto features = m_preprocessor->prediction({
        {"audio_signal", MLTensor({1, count}, std::vector<float>(samples))},
        {"audio_length", MLTensor({1}, std::vector<std::int32_t>{std::int32_t(count)})},
    });
    const MLTensor& mel = floatOutput(features, 0);
    // Called only to validate the length output; features[1] then goes to the encoder unchanged.
    lengthOutput(features, 1);
    checkCancellation(stop);

    const auto encoder = m_encoder->prediction({{"mel", mel}, {"mel_length", features[1]}});
    const MLTensor& encoded = floatOutput(encoder, 0);
    // The encoding must be [1, width, span]: one batch, channels in dimension 1, frames in
    // dimension 2.
    if (encoded.rank() != 3 || encoded.dimension(0) != 1)
        unexpected();
    // The reported length is bounded by the tensor's frames: 120 against a dimension of 100 gives
    // 100, and a negative length gives 0, so nothing is decoded.
    const std::int64_t frames = std::clamp<std::int64_t>(lengthOutput(encoder, 1), 0, encoded.dimension(2));
    checkCancellation(stop);

    Result result;
    result.tokens = decode(encoded, frames, state, stop);
    result.text = text(result.tokens);
    return result;
}

MLTensor ParakeetRecognizer::decoderStep(std::int64_t token, DecoderState& state) const
{
    const auto outputs = m_decoder->prediction({
        {"targets", MLTensor({1, 1}, std::vector<std::int32_t>{std::int32_t(token)})},
        {"h_in", state.h},
        {"c_in", state.c},
    });
    // Shapes are checked before assigning, so the state keeps its [layers, 1, width] form for the
    // next step.
    if (outputs.size() < 3 || outputs[1].shape() != state.h.shape() || outputs[2].shape() != state.c.shape())
        unexpected();
    floatOutput(outputs, 0);
    state.h = floatOutput(outputs, 1);
    state.c = floatOutput(outputs, 2);
    // The decoder's first output is the prediction the joint receives next.
    return outputs[0];
}

std::vector<ParakeetRecognizer::Token> ParakeetRecognizer::decode(const MLTensor& encoded, std::int64_t frames,
    DecoderState& state, std::stop_token stop) const
{
    const std::int64_t width = encoded.dimension(1);
    const std::int64_t span = encoded.dimension(2);
    // The buffer is laid out row by row, so channel d of frame t sits at d * span + t.
    const float* values = encoded.data<float>();
    std::vector<Token> tokens;
    // The prediction network starts from the blank, which it embeds as "no token yet".
    MLTensor prediction = decoderStep(m_blank, state);
    std::int64_t t = 0;
    while (t < frames) {
        checkCancellation(stop);
        // A frame's channels lie span elements apart, so they are copied into one contiguous
        // column for the joint.
        std::vector<float> column(static_cast<std::size_t>(width));
        for (std::int64_t d = 0; d < width; ++d)
            column[std::size_t(d)] = values[d * span + t];
        const MLTensor frame({1, width, 1}, std::move(column));
        int symbols = 0;
        for (;;) {
            const auto joint = m_joint->prediction({{"encoder_step", frame}, {"decoder_step", prediction}});
            const MLTensor& tokenScores = floatOutput(joint, 0);
            const MLTensor& durationScores = floatOutput(joint, 1);
            // Token scores must cover ids 0 through m_blank, one score each, and duration scores
            // must match `durations` in length.
            if (tokenScores.count() != m_blank + 1 || durationScores.count() != std::int64_t(durations.size()))
                unexpected();
            const std::int64_t token = argmax(tokenScores, m_blank);
            int advance = durations[std::size_t(argmax(durationScores, 0))];
            // An emitted token refreshes the prediction; with duration 0 the loop asks again on
            // the same frame, and with duration 2 it moves two frames on.
            if (token != m_blank) {
                tokens.push_back({token, t});
                prediction = decoderStep(token, state);
                ++symbols;
            } else if (advance == 0) {
                // A blank that does not move would repeat the same question forever.
                advance = 1;
            }
            // After ten tokens on one frame, a zero duration is forced to 1, so each frame yields
            // at most ten tokens.
            if (advance == 0 && symbols >= maxSymbolsPerFrame)
                advance = 1;
            if (advance > 0) {
                // A duration can carry t past `frames`; the outer loop then ends.
                t += advance;
                break;
            }
        }
    }
    return tokens;
}

QString ParakeetRecognizer::text(const std::vector<Token>& tokens) const
{
    QString text;
    for (const Token& token : tokens) {
        // Ids with no vocabulary entry add nothing to the text.
        const auto it = m_vocabulary.find(token.id);
        if (it != m_vocabulary.end())
            text += it->second;
    }
    // U+2581 is the vocabulary's word-start marker; reading it as a space separates the words.
    text.replace(QChar(0x2581), QLatin1Char(' '));
    return text;
}
