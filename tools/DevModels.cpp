/*
 * Shared helpers for writing the development model set: a seeded weight generator that turns raw
 * engine output into floats, TorchScript module creation and freezing, a Slaney mel filter bank,
 * and a whole-file writer. saveFrozen serialises into memory and hands the bytes to writeBytes, so
 * every module file is written the same way as plain data files, and any failure surfaces as
 * std::runtime_error.
 */
#include "DevModels.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

at::Tensor DevWeights::uniform(std::vector<std::int64_t> shape, double bound)
{
    at::Tensor values = torch::empty(shape, at::kFloat);
    float* data = values.data_ptr<float>();
    for (std::int64_t i = 0; i < values.numel(); ++i) {
        // The top 24 bits give a float in [0, 1) exactly.
        const double unit = double(m_engine() >> 40) * 0x1p-24;
        // Maps [0, 1) onto [-bound, bound): unit 0.75 with bound 0.5 gives 0.25.
        data[i] = float((2.0 * unit - 1.0) * bound);
    }
    return values;
}

at::Tensor DevWeights::layer(std::vector<std::int64_t> shape, std::int64_t fanIn)
{
    // A fanIn of 384 (128 mels × 3 taps) gives a bound of about 0.051.
    return uniform(std::move(shape), 1.0 / std::sqrt(double(fanIn)));
}

torch::jit::Module devModule(const std::string& name)
{
    torch::jit::Module module(name);
    module.register_attribute("training", c10::BoolType::get(), false);
    return module;
}

void saveFrozen(torch::jit::Module module, const QString& path, std::vector<std::string> preservedMethods)
{
    // Saved through a stream, the archive's inner folder is always "archive"; saved under a
    // file name it would take that name, and the bytes would depend on where they were written.
    std::ostringstream bytes;
    // The module returned by freeze is what gets saved, not the `module` passed in.
    torch::jit::freeze(module, std::move(preservedMethods)).save(bytes);
    const std::string archive = bytes.str();
    writeBytes(path, QByteArray(archive.data(), qsizetype(archive.size())));
}

namespace {

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
double hzToMel(double hz)
{
    const double linearStep = 200.0 / 3.0;
    const double logStart = 1000.0;
    // Above 1 kHz, 27 mel steps span a frequency factor of 6.4.
    const double logStep = std::log(6.4) / 27.0;
    return hz < logStart ? hz / linearStep : logStart / linearStep + std::log(hz / logStart) / logStep;
}

double melToHz(double mel)
{
    const double linearStep = 200.0 / 3.0;
    const double logStart = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    // 1000 Hz maps to 15 mel, so the two branches meet there and melToHz inverts hzToMel.
    const double logStartMel = logStart / linearStep;
    return mel < logStartMel ? mel * linearStep : logStart * std::exp(logStep * (mel - logStartMel));
}

} // namespace

at::Tensor slaneyMelFilters(int mels, int fftSize, int sampleRate)
{
    const int bins = fftSize / 2 + 1;
    std::vector<double> edges(std::size_t(mels) + 2);
    const double top = hzToMel(sampleRate / 2.0);
    // mels + 2 edges are evenly spaced in mel from 0 to Nyquist; filter m rises from edge m, peaks
    // at m + 1 and falls to m + 2.
    for (int i = 0; i < mels + 2; ++i)
        edges[std::size_t(i)] = melToHz(top * i / (mels + 1));
    at::Tensor filters = torch::zeros({mels, bins}, at::kFloat);
    float* data = filters.data_ptr<float>();
    for (int m = 0; m < mels; ++m) {
        const double low = edges[std::size_t(m)], centre = edges[std::size_t(m) + 1], high = edges[std::size_t(m) + 2];
        // Peak height 2 / (high − low) makes each triangle's area over Hz equal 1.
        const double area = 2.0 / (high - low);
        for (int k = 0; k < bins; ++k) {
            // With fftSize 512 at 16 kHz, bin 1 sits at 31.25 Hz.
            const double hz = double(k) * sampleRate / fftSize;
            const double rising = (hz - low) / (centre - low);
            const double falling = (high - hz) / (high - centre);
            // The smaller slope, clamped at 0, is zero outside [low, high] and 1 at the centre
            // before scaling.
            data[m * bins + k] = float(std::max(0.0, std::min(rising, falling)) * area);
        }
    }
    return filters;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // The parent folder is made first so a fresh output tree can be written.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    // A short write counts as failure just like a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}
