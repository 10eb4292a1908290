#pragma once

#include "Platform/MLModel.h"
#include "Services/SpeechRecognizer.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <vector>

// Parakeet TDT 0.6B v3: a FastConformer encoder with a token-and-duration transducer head,
// run as four TorchScript modules of the model folder and decoded greedily here. The module
// contract (names, shapes) is documented in docs/models.md.
class ParakeetRecognizer final : public SpeechRecognizer {
public:
    // The speaker's language as far as the caller knows it. Version 3 has no language
    // token, so the hint is accepted and does not change the decoding.
    using Language = SpeechLanguage;

    // The prediction network's recurrent state: hidden and cell values of each LSTM layer.
    struct DecoderState {
        static constexpr int width = 640;
        explicit DecoderState(int layers = 2);
        MLTensor h; // [layers, 1, width]
        MLTensor c; // [layers, 1, width]
    };

    struct Token {
        std::int64_t id = 0;
        std::int64_t frame = 0; // encoder frame the token was emitted on
        bool operator==(const Token&) const = default;
    };

    struct Result {
        QString text; // token texts joined, "▁" read as a space; not trimmed
        std::vector<Token> tokens;
    };

    // Frames a token may move forward; the joint's duration scores follow this order.
    static constexpr std::array<int, 5> durations{0, 1, 2, 3, 4};
    // Tokens emitted on one frame before the decoder is made to move on.
    static constexpr int maxSymbolsPerFrame = 10;
    static constexpr int minimumVocabulary = 8001;

    // Loads the modules and the vocabulary from the model folder, checking `stop` after each of
    // the first two modules. Throws. `ownKernels` off runs the modules' plain graphs (for
    // comparisons).
    explicit ParakeetRecognizer(const QString& directory, std::stop_token stop = {}, bool ownKernels = true);
    ~ParakeetRecognizer() override;

    // The whole recording at 16 kHz. `state` is advanced; pass a fresh one per recording. Throws.
    Result transcribe(const std::vector<float>& samples, DecoderState& state, std::optional<Language> hint,
        std::stop_token stop = {});
    // The recording's text with a fresh decoder, its ends trimmed. Throws.
    QString transcribe(const std::vector<float>& samples, const RecognitionOptions& options,
        std::stop_token stop) override;
    // Releases the modules; the recogniser cannot transcribe afterwards.
    void unload() override;

    // Token id to text. Keys that are not signed 64-bit decimal integers are skipped; fewer
    // than 8001 distinct ids is refused. Throws.
    static std::unordered_map<std::int64_t, QString> parseVocabulary(const QByteArray& json);

private:
    std::vector<Token> decode(const MLTensor& encoded, std::int64_t frames, DecoderState& state, std::stop_token stop) const;
    MLTensor decoderStep(std::int64_t token, DecoderState& state) const;
    QString text(const std::vector<Token>& tokens) const;

    std::unique_ptr<MLModel> m_preprocessor;
    std::unique_ptr<MLModel> m_encoder;
    std::unique_ptr<MLModel> m_decoder;
    std::unique_ptr<MLModel> m_joint;
    std::unordered_map<std::int64_t, QString> m_vocabulary;
    std::int64_t m_blank = 0;
};
