#pragma once

#include <QString>
#include <cstddef>
#include <vector>

// Whisper's log-mel front end for one 30 s window: audio zero-padded to 480 000 samples, a
// centred short-time Fourier transform (400-point periodic Hann window, hop 160, reflected
// edges) of which the last frame is dropped, power spectra through the mel filter bank, then
// log10 with a floor of 1e-10, clamped to 8 below the window's maximum, plus 4, over 4.
class WhisperFeatureExtractor {
public:
    static constexpr std::size_t sampleRate = 16000;
    static constexpr std::size_t windowSamples = 480000;
    static constexpr std::size_t fftLength = 400;
    static constexpr std::size_t hopLength = 160;
    static constexpr std::size_t frames = 3000;
    static constexpr std::size_t bins = fftLength / 2 + 1;

    // The filter bank: `bands` × 201 float32 values, little-endian, band-major (the layout of
    // Whisper's own mel_filters table). Throws LocalFailure for a file of the wrong size.
    explicit WhisperFeatureExtractor(const QString& filterBankPath, std::size_t bands = 128);
    WhisperFeatureExtractor(std::vector<float> filters, std::size_t bands);

    std::size_t bands() const { return m_bands; }

    // `count` ≤ 480 000 samples from `samples`; the result is bands × 3000 values, band-major.
    std::vector<float> logMel(const float* samples, std::size_t count) const;

private:
    void buildTables();

    std::size_t m_bands;
    std::vector<float> m_filters;
    // Window-weighted cosine and sine rows, one pair per frequency bin: [2 × bins × 400].
    std::vector<float> m_basis;
};
