#pragma once

// libtorch before Qt: Qt's "slots" keyword macro breaks libtorch's headers.
#include <torch/script.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Pieces shared by the writers of the development model set (tools/make_dev_models).

// Weights drawn from a fixed seed with a generator whose output the C++ standard fixes
// bit for bit, converted to floats without library distributions, so that every machine
// and compiler writes the same bytes.
class DevWeights {
public:
    explicit DevWeights(std::uint64_t seed)
        : m_engine(seed) {}

    // Uniform in [-bound, bound), row-major in `shape`.
    at::Tensor uniform(std::vector<std::int64_t> shape, double bound);
    // The usual initialisation of a layer: uniform in ±1/sqrt(fanIn).
    at::Tensor layer(std::vector<std::int64_t> shape, std::int64_t fanIn);

private:
    std::mt19937_64 m_engine;
};

// A module built in this tool: eval mode is part of its type, as freezing requires.
torch::jit::Module devModule(const std::string& name);
// Freezes `module` (weights become constants, as the application expects of shipped modules)
// and writes it at `path`; methods other than forward survive only when named. Throws
// std::runtime_error.
void saveFrozen(torch::jit::Module module, const QString& path, std::vector<std::string> preservedMethods = {});
// Triangular mel filters on Slaney's scale with Slaney's area normalisation, from 0 Hz to half
// the sample rate, [mels, fftSize / 2 + 1]: librosa's default filter bank.
at::Tensor slaneyMelFilters(int mels, int fftSize, int sampleRate);
// Replaces `path` with `bytes` as a whole. Throws std::runtime_error.
void writeBytes(const QString& path, const QByteArray& bytes);

// One writer per model kind, each filling the folder the application installs.
void writeParakeet(const QString& directory);
void writeWhisper(const QString& directory);
