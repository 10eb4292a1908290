#include "DevModels.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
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
        data[i] = float((2.0 * unit - 1.0) * bound);
    }
    return values;
}

at::Tensor DevWeights::layer(std::vector<std::int64_t> shape, std::int64_t fanIn)
{
    return uniform(std::move(shape), 1.0 / std::sqrt(double(fanIn)));
}

torch::jit::Module devModule(const std::string& name)
{
    torch::jit::Module module(name);
    module.register_attribute("training", c10::BoolType::get(), false);
    return module;
}

void saveFrozen(torch::jit::Module module, const QString& path)
{
    // Saved through a stream, the archive's inner folder is always "archive"; saved under a
    // file name it would take that name, and the bytes would depend on where they were written.
    std::ostringstream bytes;
    torch::jit::freeze(module).save(bytes);
    const std::string archive = bytes.str();
    writeBytes(path, QByteArray(archive.data(), qsizetype(archive.size())));
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}
