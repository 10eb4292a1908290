#pragma once

#include "Platform/MLModel.h"

#include <QString>
#include <memory>
#include <vector>

// Whisper's two TorchScript modules, "whisper-encoder.pt" and "whisper-decoder.pt" (contract
// in docs/models.md), and the decoder's key/value cache. The self-attention cache has a fixed
// size of one slot per position of the text context; each step hands the decoder the whole
// cache and the number of slots in use, and writes back only the new token's keys and values,
// so a step costs the same whether it is the first of a window or the last.
// How Whisper's modules run. The defaults are the fastest form this processor offers; all
// off runs the modules' graphs as they are (the benchmark compares the two).
struct WhisperTuning {
    bool fusedKernels = true;
    bool lowPrecisionEncoder = true;
    bool lowPrecisionDecoder = true;
};

class WhisperNetwork {
public:
    using Tuning = WhisperTuning;

    static const QString encoderName;
    static const QString decoderName;

    // Throws SystemError when a module cannot be loaded, LocalFailure for one that breaks the
    // contract.
    explicit WhisperNetwork(const QString& directory, Tuning tuning = {});
    ~WhisperNetwork();

    // bands × 3000 log-mel values of one window to the audio features [1, frames, width].
    MLTensor encode(const std::vector<float>& mel, std::size_t bands) const;
    // Computes the cross-attention keys and values of a window once, for all its steps.
    void beginWindow(const MLTensor& audioFeatures);
    // Feeds `token` at position `offset` of the window's token sequence and returns the
    // scores of the next token. Positions below `offset` must have been fed since
    // beginWindow(); a position fed again replaces what the cache held for it.
    std::vector<float> step(int token, int offset);

    int textContext() const { return m_textContext; }
    int vocabularySize() const { return m_vocabularySize; }
    void setVocabularySize(int size) { m_vocabularySize = size; }

private:
    std::unique_ptr<MLModel> m_encoder;
    std::unique_ptr<MLModel> m_decoder;
    int m_textContext = 0;
    int m_layers = 0;
    int m_heads = 0;
    int m_headWidth = 0;
    int m_vocabularySize = 0;
    MLTensor m_selfKeys; // [layers, heads, text context, head width]
    MLTensor m_selfValues;
    MLTensor m_crossKeys; // [layers, heads, audio frames, head width]
    MLTensor m_crossValues;
};
