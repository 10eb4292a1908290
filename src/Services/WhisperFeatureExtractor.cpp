/*
 * Builds Whisper's log-mel input for one window: either constructor validates a filter bank, then
 * buildTables precomputes the windowed Fourier basis that every logMel call reuses. logMel pads
 * and reflects the samples, multiplies overlapping frames by the basis to get real and imaginary
 * parts, squares them into power, projects power through the bank and applies Whisper's log
 * scaling. Nothing changes after construction.
 */
#include "Services/WhisperFeatureExtractor.h"

#include "Base/LocalFailure.h"
#include "Platform/VectorMath.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void brokenTables()
{
    throw LocalFailure(QStringLiteral("Повреждены таблицы Whisper"));
}

constexpr std::size_t edge = WhisperFeatureExtractor::fftLength / 2;

} // namespace

WhisperFeatureExtractor::WhisperFeatureExtractor(const QString& filterBankPath, std::size_t bands)
    : m_bands(bands)
{
    QFile file(filterBankPath);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("%1: %2").arg(filterBankPath, file.errorString()));
    // For the default 128 bands the file must hold 128 × 201 × 4 = 102 912 bytes.
    const qint64 expected = static_cast<qint64>(sizeof(float) * bands * bins);
    // Checked before reading so that an oversized file is never pulled into memory.
    if (file.size() != expected)
        brokenTables();
    const QByteArray bytes = file.readAll();
    if (bytes.size() != expected)
        throw SystemError(QStringLiteral("%1: %2").arg(filterBankPath, file.errorString()));
    m_filters.resize(bands * bins);
    qFromLittleEndian<float>(bytes.constData(), static_cast<qsizetype>(m_filters.size()), m_filters.data());
    // A NaN or infinity in the bank would spread into every mel value, so it is rejected like a
    // wrong size.
    if (!std::all_of(m_filters.begin(), m_filters.end(), [](float value) { return std::isfinite(value); }))
        brokenTables();
    buildTables();
}

WhisperFeatureExtractor::WhisperFeatureExtractor(std::vector<float> filters, std::size_t bands)
    : m_bands(bands), m_filters(std::move(filters))
{
    if (m_filters.size() != bands * bins)
        brokenTables();
    buildTables();
}

void WhisperFeatureExtractor::buildTables()
{
    // Row 2k holds bin k's cosine and row 2k+1 its sine, so one pass of dot products yields real
    // and imaginary parts side by side.
    m_basis.resize(2 * bins * fftLength);
    for (std::size_t n = 0; n < fftLength; ++n) {
        // Periodic Hann window, as torch.hann_window gives it.
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(fftLength));
        for (std::size_t k = 0; k < bins; ++k) {
            // k·n reduced modulo the length keeps the angle small, and the table exact.
            const double angle = 2.0 * M_PI * double((k * n) % fftLength) / double(fftLength);
            m_basis[(2 * k) * fftLength + n] = float(window * std::cos(angle));
            m_basis[(2 * k + 1) * fftLength + n] = float(window * std::sin(angle));
        }
    }
}

std::vector<float> WhisperFeatureExtractor::logMel(const float* samples, std::size_t count) const
{
    // Longer input is cut to 30 s; shorter input leaves zeros, so 160 000 samples fill only the
    // first third.
    count = std::min(count, windowSamples);
    // The window padded with zeros to 30 s, then reflected by half a frame at both ends.
    std::vector<float> padded(windowSamples + 2 * edge, 0.0f);
    std::copy_n(samples, count, padded.begin() + edge);
    for (std::size_t i = 0; i < edge; ++i) {
        // The edge sample itself is not repeated: padded[199] takes padded[201]. A short recording
        // reflects zeros at the right end.
        padded[edge - 1 - i] = padded[edge + 1 + i];
        padded[edge + windowSamples + i] = padded[edge + windowSamples - 2 - i];
    }

    // Frames overlap, so each row of the transform reads its own 400 samples in place.
    std::vector<float> spectrum(frames * 2 * bins);
    // With a hop of 160, frame 2999 spans 479 840 to 480 240, inside the 480 400 padded samples.
    VectorMath::rowDotProducts(padded.data(), frames, hopLength, m_basis.data(), 2 * bins, fftLength, fftLength,
        spectrum.data(), 2 * bins);
    std::vector<float> power(frames * bins);
    for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t k = 0; k < bins; ++k) {
            const float re = spectrum[t * 2 * bins + 2 * k];
            const float im = spectrum[t * 2 * bins + 2 * k + 1];
            power[t * bins + k] = re * re + im * im;
        }

    std::vector<float> mel(m_bands * frames);
    VectorMath::rowDotProducts(m_filters.data(), m_bands, bins, power.data(), frames, bins, bins, mel.data(), frames);
    float highest = -std::numeric_limits<float>::infinity();
    for (float& value : mel) {
        value = std::log10(std::max(value, 1e-10f));
        highest = std::max(highest, value);
    }
    for (float& value : mel)
        value = (std::max(value, highest - 8.0f) + 4.0f) / 4.0f;
    return mel;
}
