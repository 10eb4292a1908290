/*
 * Lays out a GigaAM model folder inside a temporary directory that is deleted with the object, so
 * the folder lasts only as long as the instance does. The constructor writes the window and mel
 * filters as little-endian float32 files, then the vocabulary text and the saved TorchScript
 * module, and path() gives the folder to the loader.
 */
#pragma once

// A GigaAM model folder in a temporary directory for the benchmarks: a Hann window,
// triangular mel filters, a vocabulary of 257 tokens and the given TorchScript module.

#include <torch/script.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

class GigaAMBenchFolder {
public:
    explicit GigaAMBenchFolder(const torch::jit::Module& model)
    {
        writeFloats("gigaam-window.f32", hannWindow());
        writeFloats("gigaam-melfb.f32", melFilters());
        QByteArray vocabulary;
        // Tokens sit one per line with no trailing newline, and each is the same prefix followed
        // by its id, so all 257 are distinct.
        for (int id = 0; id < 257; ++id)
            vocabulary += (id ? "\n" : "") + QByteArray("\xe2\x96\x81t") + QByteArray::number(id);
        write("gigaam-vocab.txt", vocabulary);
        model.save(QFile::encodeName(m_directory.filePath("gigaam_v3_e2e.pt")).toStdString());
    }

    QString path() const { return m_directory.path(); }
    QString filePath(const QString& name) const { return m_directory.filePath(name); }

    static std::vector<float> hannWindow()
    {
        std::vector<float> window(320);
        for (std::size_t i = 0; i < window.size(); ++i)
            window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / 320.0));
        return window;
    }

    static std::vector<float> melFilters()
    {
        // The layout is [161 bins × 64 bands], row by bin. Band b is a triangle centred on bin 1 +
        // 2.5b; for band 2, bin 6 weighs 1, bin 5 weighs 0.6 and bin 4 weighs 0.2.
        std::vector<float> filters(161 * 64, 0.0f);
        for (int band = 0; band < 64; ++band)
            for (int bin = 0; bin < 161; ++bin) {
                const double weight = 1.0 - std::abs(bin - (1.0 + band * 2.5)) / 2.5;
                if (weight > 0)
                    filters[static_cast<std::size_t>(bin * 64 + band)] = static_cast<float>(weight);
            }
        return filters;
    }

    // Speech-like level: noise at about −20 dBFS.
    static std::vector<float> recording(std::size_t count, unsigned seed = 5)
    {
        std::mt19937 generator(seed);
        std::normal_distribution<float> normal(0.0f, 0.1f);
        std::vector<float> samples(count);
        for (auto& sample : samples)
            sample = normal(generator);
        return samples;
    }

private:
    void write(const char* name, const QByteArray& bytes)
    {
        QFile file(m_directory.filePath(QString::fromLatin1(name)));
        // Failing to open or writing short throws, with the file's name as the message.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error(name);
    }

    void writeFloats(const char* name, const std::vector<float>& values)
    {
        QByteArray bytes(static_cast<qsizetype>(values.size() * sizeof(float)), Qt::Uninitialized);
        qToLittleEndian<float>(values.data(), static_cast<qsizetype>(values.size()), bytes.data());
        write(name, bytes);
    }

    QTemporaryDir m_directory;
};
