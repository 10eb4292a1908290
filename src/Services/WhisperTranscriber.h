#pragma once

#include "Services/WhisperDecodingOptions.h"
#include "Services/WhisperNetwork.h"
#include "Services/WhisperRecognizer.h"
#include "Services/WhisperResult.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class WhisperFeatureExtractor;
class WhisperTokenSampler;
class WhisperTokenizer;

// Where the recogniser finds its files and whether it runs them once before the first recording.
struct WhisperConfiguration {
    QString modelFolder;
    QString tokenizerFolder;
    bool prewarm = true;
    // Fixes the sampler's random draws (tests); none draws a fresh seed.
    std::optional<std::uint64_t> seed;
    WhisperNetwork::Tuning tuning;
};

// Whisper Large v3 Turbo over the inference layer. A recording longer than one 30 s window is
// first cut at pauses into pieces of at most one window; each piece is heard window by window
// (a window that the model ended early is heard again from its last timestamp, unless less than
// the window clip time is left), each window decoded with temperature fallback. The language is
// the one given, or the one detected in the first window. One piece gives one result; a piece
// in which nothing was said gives none. Windows are decoded one after another.
class WhisperTranscriber : public WhisperRecognizer {
public:
    // Loads the modules, the mel filter bank and the tokenizer; throws LocalFailure,
    // SystemError, or Cancelled when `stop` is requested between the steps.
    explicit WhisperTranscriber(const WhisperConfiguration& configuration, std::stop_token stop = {});
    ~WhisperTranscriber() override;

    std::vector<WhisperResult> transcribeResults(const std::vector<float>& samples, const WhisperDecodingOptions& options,
        std::stop_token stop = {});

    std::vector<QString> transcribeTexts(const std::vector<float>& samples, const WhisperDecodingOptions& options,
        std::stop_token stop) override;
    void unloadModels() override;

    static const QString filterBankName;
    static const QString tokenizerName;

private:
    WhisperResult transcribePiece(const std::vector<float>& samples, std::size_t start, std::size_t end,
        const WhisperDecodingOptions& options, std::optional<int>& language,
        const std::stop_token& stop);
    void warmUp();

    std::unique_ptr<WhisperNetwork> m_network;
    std::unique_ptr<WhisperFeatureExtractor> m_features;
    std::unique_ptr<WhisperTokenizer> m_tokenizer;
    std::unique_ptr<WhisperTokenSampler> m_sampler;
};
