#pragma once

#include "Platform/MLTensor.h"
#include "Services/WhisperDecodingOptions.h"
#include "Services/WhisperNetwork.h"
#include "Services/WhisperTokenSampler.h"
#include "Services/WhisperTokenizer.h"

#include <QString>
#include <stop_token>
#include <vector>

// Decodes one 30 s window with Whisper's temperature fallback: a first attempt at the initial
// temperature, and up to the given number of further attempts, each warmer by the increment,
// while an attempt's text compresses too well (a loop), its tokens are on average too
// unlikely, or its first token is; a window the model finds silent is never retried.
class WhisperWindowDecoder {
public:
    struct Decoding {
        std::vector<int> tokens; // sampled after the prompt, without the end of text
        QString text;
        float temperature = 0;
        double averageLogProbability = 0;
        double compressionRatio = 0;
        double noSpeechProbability = 0;
        bool firstTokenTooUnlikely = false;
        int attempts = 0;
    };

    WhisperWindowDecoder(WhisperNetwork& network, const WhisperTokenizer& tokenizer, WhisperTokenSampler& sampler);

    // Prepares a window from its audio features and feeds the start of transcript, whose
    // scores tell the window's language and how likely it holds no speech at all.
    void begin(const MLTensor& audioFeatures);
    int detectLanguage() const;
    double noSpeechProbability() const { return m_noSpeechProbability; }

    Decoding decode(int languageToken, const WhisperDecodingOptions& options, std::stop_token stop);

    // The window holds no speech: the model says so and what it heard is unlikely.
    static bool silent(const Decoding& decoding, const WhisperDecodingOptions& options);
    // zlib's ratio of the UTF-8 text's length to its compressed length; 0 for no text.
    static double compressionRatio(const QString& text);

private:
    Decoding attempt(const std::vector<int>& prompt, float temperature, bool last, const WhisperDecodingOptions& options,
        const std::stop_token& stop);

    WhisperNetwork& m_network;
    const WhisperTokenizer& m_tokenizer;
    WhisperTokenSampler& m_sampler;
    std::vector<float> m_startScores;
    double m_noSpeechProbability = 0;
};
