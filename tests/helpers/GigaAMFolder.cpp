#include <torch/script.h>

#include "GigaAMFolder.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cmath>
#include <stdexcept>

// Each character fills an even frame with a score of 1.0 at its vocabulary index, and the odd
// frames stay all zero. The indices match defaultVocabulary(): a digit d at d + 1, the word marker
// at 11 and "-" at 12. For example, "40" scores token 5 at frame 0 and token 1 at frame 2, out of
// four frames.
const std::string GigaAMFolder::spellMethod = R"(
def spell(self, text: str):
    scores = torch.zeros(1, 2 * len(text), 257)
    for i in range(len(text)):
        c = text[i]
        if c == "-":
            token = 12
        elif c == " ":
            token = 11
        else:
            token = int(c) + 1
        scores[0, 2 * i, token] = 1.0
    return scores, torch.tensor([2 * len(text)]).to(3)
)";

const std::string GigaAMFolder::frameCountModel = spellMethod + R"(
def forward(self, features, feature_lengths):
    return self.spell(str(int(feature_lengths[0])))
)";

GigaAMFolder::GigaAMFolder()
{
    writeFloats(QStringLiteral("gigaam-window.f32"), hannWindow());
    writeFloats(QStringLiteral("gigaam-melfb.f32"), melFilters());
    writeVocabulary(defaultVocabulary());
}

QStringList GigaAMFolder::files() const
{
    // Hidden and system entries are included, sorted by name, so a stray dot-file also shows up in
    // the list.
    return QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void GigaAMFolder::writeBytes(const QString& name, const QByteArray& bytes) const
{
    QFile file(filePath(name));
    // A short write counts as a failure, as much as a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + name.toStdString());
}

void GigaAMFolder::writeFloats(const QString& name, const std::vector<float>& values) const
{
    QByteArray bytes(static_cast<qsizetype>(values.size() * sizeof(float)), Qt::Uninitialized);
    // Values are stored little-endian whatever the host's byte order.
    qToLittleEndian<float>(values.data(), static_cast<qsizetype>(values.size()), bytes.data());
    writeBytes(name, bytes);
}

void GigaAMFolder::writeVocabulary(const QStringList& entries) const
{
    writeBytes(QStringLiteral("gigaam-vocab.txt"), entries.join(QLatin1Char('\n')).toUtf8());
}

void GigaAMFolder::writeModel(const std::string& source, const std::vector<std::pair<std::string, MLTensor>>& buffers) const
{
    torch::jit::Module module("GigaAM");
    for (const auto& [name, tensor] : buffers) {
        at::Tensor value;
        switch (tensor.type()) {
        case MLDataType::float32:
            // from_blob does not own the tensor's memory, so each buffer is cloned into the module
            // before the source tensor can go away.
            value = torch::from_blob(const_cast<float*>(tensor.data<float>()), tensor.shape(), at::kFloat).clone();
            break;
        case MLDataType::int32:
            value = torch::from_blob(const_cast<std::int32_t*>(tensor.data<std::int32_t>()), tensor.shape(), at::kInt).clone();
            break;
        case MLDataType::int64:
            value = torch::from_blob(const_cast<std::int64_t*>(tensor.data<std::int64_t>()), tensor.shape(), at::kLong).clone();
            break;
        }
        // Buffers are registered before define(), so the TorchScript source can refer to them as
        // self attributes.
        module.register_buffer(name, value);
    }
    module.define(source);
    module.save(QFile::encodeName(filePath(QStringLiteral("gigaam_v3_e2e.pt"))).toStdString());
}

QStringList GigaAMFolder::defaultVocabulary()
{
    QStringList entries{QStringLiteral("<blank>")};
    for (int digit = 0; digit < 10; ++digit)
        entries.append(QString::number(digit));
    // Index 11 is the word marker and index 12 the hyphen. The remaining entries pad the
    // vocabulary to 257, matching the score width in spellMethod.
    entries << QStringLiteral("\u2581") << QStringLiteral("-");
    for (int id = 13; id < 257; ++id)
        entries.append(QStringLiteral("t%1").arg(id));
    return entries;
}

std::vector<float> GigaAMFolder::hannWindow()
{
    std::vector<float> window(320);
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / 320.0));
    return window;
}

// Triangles over evenly spaced bins: enough to give every band some energy.
std::vector<float> GigaAMFolder::melFilters()
{
    // 161 bins by 64 bands, stored bin-major at bin * 64 + band. 161 is the bin count of a
    // 320-point FFT.
    std::vector<float> filters(161 * 64, 0.0f);
    for (int band = 0; band < 64; ++band) {
        const double centre = 1.0 + band * 2.5;
        for (int bin = 0; bin < 161; ++bin) {
            // Band 1 is centred on 3.5, so bins 3 and 4 get 0.8 and bins 2 and 5 get 0.4. Bin 1
            // lies exactly 2.5 away and gets 0, which is skipped.
            const double weight = 1.0 - std::abs(bin - centre) / 2.5;
            if (weight > 0)
                filters[static_cast<std::size_t>(bin * 64 + band)] = static_cast<float>(weight);
        }
    }
    return filters;
}
