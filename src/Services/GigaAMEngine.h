#pragma once

#include "Platform/MLModel.h"
#include "Services/SpeechRecognizer.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>
#include <vector>

// Russian speech recognition with GigaAM v3 E2E: log-mel features computed here from 16 kHz
// samples, the model run through the inference layer, and a greedy CTC decoder over its class
// scores. Recordings longer than 25 s are cut into pieces, each cut placed in the quietest
// 100 ms of the piece's last 3 s. Immutable once built; transcribe() runs on its caller's thread.
class GigaAMEngine final : public SpeechRecognizer {
public:
    // Builds the engine from a model folder (throws LocalFailure, SystemError). Compiles the
    // shipped TorchScript file the first time and keeps the result in the folder. With
    // `lowPrecision` (the engine's own form) the model's products are bfloat16 products summed
    // in float32 where the processor has them; off, float32 throughout (for comparisons).
    explicit GigaAMEngine(const QString& directory, bool lowPrecision = true);

    // The text of a whole recording (16 kHz mono, full scale ±1), possibly empty. Throws
    // Cancelled when `stop` is requested: before each piece, every 64 frames and after each
    // model call. English is refused: the model knows Russian only.
    QString transcribe(const std::vector<float>& samples, const RecognitionOptions& options = {},
        std::stop_token stop = {}) override;
    void unload() override;

    static constexpr std::size_t pieceLength = 400000;
    static constexpr std::size_t searchSpan = 48000;
    static constexpr std::size_t quietWindow = 1600;
    static constexpr std::size_t frameLength = 320;
    static constexpr std::size_t hopLength = 160;
    static constexpr std::size_t bins = 161;
    static constexpr std::size_t bands = 64;
    static constexpr std::size_t maximumFrames = 2499;
    static constexpr std::int64_t classes = 257;
    // ln 10⁻⁹ in single precision: the value of silent bands.
    static constexpr float silence = -20.7232666015625f;

private:
    static std::vector<float> floats(const QString& directory, const QString& name, std::size_t count);
    static QStringList readVocabulary(const QString& path);
    void warmUp() const;

    std::size_t quietCut(const std::vector<float>& samples, std::size_t end) const;
    QString recognise(const float* piece, std::size_t count, const std::stop_token& stop) const;
    MLTensor features(const float* piece, std::size_t frames, const std::stop_token& stop) const;
    QString decode(const std::vector<MLTensor>& outputs) const;

    std::optional<MLModel> m_model;
    // Bin-major: the weight of frequency bin k in mel band l is at k × 64 + l.
    std::vector<float> m_filters;
    std::vector<float> m_window;
    QStringList m_vocabulary;
    // The discrete Fourier transform as tables: row k holds bin k's 320 coefficients.
    std::vector<float> m_cosine;
    std::vector<float> m_sine;
};
