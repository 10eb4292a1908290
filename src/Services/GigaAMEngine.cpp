#include "Services/GigaAMEngine.h"

#include "Base/LocalFailure.h"
#include "Platform/VectorMath.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

const QString packageName = QStringLiteral("gigaam_v3_e2e.pt");
const QString compiledName = QStringLiteral("GigaAM.frozen.pt");
constexpr std::size_t vocabularyMinimum = 256;
constexpr int blankClass = 256;
// The single-precision constant nearest to 10⁻⁹ (9.999999717180685e-10).
constexpr float energyFloor = 1e-9f;
constexpr float energyCeiling = 1e9f;

QByteArray readAll(QFile& file)
{
    if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw SystemError(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
    return bytes;
}

// Even a dangling link counts: what is at the path decides, not what it points to.
bool somethingAt(const QString& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(QFile::encodeName(path).toStdString(), error));
}

float logEnergy(float mel)
{
    return mel >= energyFloor ? std::log(std::min(mel, energyCeiling)) : GigaAMEngine::silence;
}

} // namespace

GigaAMEngine::GigaAMEngine(const QString& directory, bool lowPrecision)
{
    const QDir folder(directory);
    m_filters = floats(directory, QStringLiteral("gigaam-melfb.f32"), bins * bands);
    m_window = floats(directory, QStringLiteral("gigaam-window.f32"), frameLength);
    m_vocabulary = readVocabulary(folder.filePath(QStringLiteral("gigaam-vocab.txt")));
    if (static_cast<std::size_t>(m_vocabulary.size()) < vocabularyMinimum)
        throw LocalFailure(QStringLiteral("Повреждён словарь GigaAM"));

    m_cosine.resize(bins * frameLength);
    m_sine.resize(bins * frameLength);
    for (std::size_t j = 0; j < bins * frameLength; ++j) {
        const std::size_t k = j / frameLength;
        const std::size_t n = j - frameLength * k;
        const double angle = ((static_cast<double>(k) * 6.283185307179586) * static_cast<double>(n)) / 320.0;
        m_cosine[j] = static_cast<float>(std::cos(angle));
        m_sine[j] = static_cast<float>(std::sin(angle));
    }

    const QString compiled = folder.filePath(compiledName);
    if (!somethingAt(compiled))
        MLModel::compileModel(folder.filePath(packageName), compiled);
    m_model.emplace(compiled, MLModelConfiguration{MLComputeUnits::all, true, lowPrecision});
    warmUp();
}

std::vector<float> GigaAMEngine::floats(const QString& directory, const QString& name, std::size_t count)
{
    QFile file(QDir(directory).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
    // Checked before reading so that an oversized file is never pulled into memory.
    if (file.size() != static_cast<qint64>(sizeof(float) * count))
        throw LocalFailure(QStringLiteral("Повреждены таблицы GigaAM"));
    const QByteArray bytes = readAll(file);
    if (bytes.size() != static_cast<qsizetype>(sizeof(float) * count))
        throw LocalFailure(QStringLiteral("Повреждены таблицы GigaAM"));
    std::vector<float> values(count);
    qFromLittleEndian<float>(bytes.constData(), static_cast<qsizetype>(count), values.data());
    return values;
}

QStringList GigaAMEngine::readVocabulary(const QString& path)
{
    QFile file(path);
    const QByteArray bytes = readAll(file);
    // Decoded byte for byte: a byte-order mark stays part of entry 0.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw SystemError(QStringLiteral("%1: the text is not valid UTF-8.").arg(path));
    return text.split(QLatin1Char('\n'));
}

// TorchScript profiles and optimises a method on its first call, which costs several seconds
// more than the call itself, and the inference layer makes its kernels on their first use;
// the load pays both instead of the first dictation, with the longest piece. (The second call
// is still slightly slower, by less than a second call here would cost.) A model that cannot
// run fails again on the first recognition, which is where its error belongs.
void GigaAMEngine::warmUp() const
{
    try {
        MLTensor features(MLDataType::float32, {1, static_cast<std::int64_t>(bands), static_cast<std::int64_t>(maximumFrames)});
        std::fill_n(features.data<float>(), features.count(), silence);
        const MLTensor lengths({1}, std::vector<std::int32_t>{static_cast<std::int32_t>(maximumFrames)});
        m_model->prediction({{"features", features}, {"feature_lengths", lengths}});
    } catch (const std::exception&) {
    }
}

QString GigaAMEngine::transcribe(const std::vector<float>& samples, const RecognitionOptions& options,
    std::stop_token stop)
{
    if (options.language == SpeechLanguage::english)
        throw LocalFailure(QStringLiteral("GigaAM распознаёт русский. Для английского выберите Whisper или Parakeet."));
    const std::size_t m = samples.size();
    std::size_t b = 0;
    QStringList texts;
    while (b < m) {
        checkCancellation(stop);
        std::size_t e = std::min(m, b + pieceLength);
        if (b + pieceLength < m)
            e = quietCut(samples, e);
        const std::size_t c = e - b;
        // Only the last piece can be shorter than one analysis frame.
        if (c >= frameLength) {
            const QString text = recognise(samples.data() + b, c, stop);
            if (!text.isEmpty())
                texts.append(text);
        }
        b = e;
    }
    return texts.join(QLatin1Char(' '));
}

void GigaAMEngine::unload()
{
    m_model.reset();
}

// The middle of the quietest 100 ms window of the 3 s before `end`; the earliest of equally
// quiet windows wins.
std::size_t GigaAMEngine::quietCut(const std::vector<float>& samples, std::size_t end) const
{
    double best = std::numeric_limits<double>::infinity();
    // Without a finite energy anywhere (samples that are not numbers) the piece keeps its length.
    std::size_t cut = end;
    for (std::size_t w = end - searchSpan; w < end; w += quietWindow) {
        double energy = 0;
        for (std::size_t i = w; i < w + quietWindow; ++i) {
            const float square = samples[i] * samples[i];
            energy += square;
        }
        if (energy < best) {
            best = energy;
            cut = w + quietWindow / 2;
        }
    }
    return cut;
}

QString GigaAMEngine::recognise(const float* piece, std::size_t count, const std::stop_token& stop) const
{
    const std::size_t frames = std::min((count - frameLength) / hopLength, maximumFrames - 1) + 1;
    const MLTensor input = features(piece, frames, stop);
    const MLTensor lengths({1}, std::vector<std::int32_t>{static_cast<std::int32_t>(frames)});
    const auto outputs = m_model->prediction({{"features", input}, {"feature_lengths", lengths}});
    checkCancellation(stop);
    return decode(outputs);
}

// Log-mel energies of `frames` frames, band-major as the model takes them: [0, l, v] is band l
// of frame v, and the array holds these frames only. The Fourier transform runs as dot
// products with the tables, 64 frames at a time.
MLTensor GigaAMEngine::features(const float* piece, std::size_t frames, const std::stop_token& stop) const
{
    constexpr std::size_t block = 64;
    MLTensor result(MLDataType::float32, {1, static_cast<std::int64_t>(bands), static_cast<std::int64_t>(frames)});
    float* out = result.data<float>();

    // Blocks of frames are independent: they are spread over the threads that will run the
    // model next, each with its own scratch rows.
    const std::size_t blocks = (frames + block - 1) / block;
    VectorMath::parallelRanges(blocks, [&](std::size_t firstBlock, std::size_t endBlock) {
        std::vector<float> frame(block * frameLength);
        std::vector<float> real(block * bins);
        std::vector<float> imaginary(block * bins);
        std::vector<float> power(bins);
        std::vector<float> mel(bands);
        for (std::size_t b = firstBlock; b < endBlock; ++b) {
            if (stop.stop_requested())
                return;
            const std::size_t first = b * block;
            const std::size_t count = std::min(block, frames - first);
            for (std::size_t v = 0; v < count; ++v) {
                const float* samples = piece + hopLength * (first + v);
                float* windowed = frame.data() + v * frameLength;
                for (std::size_t i = 0; i < frameLength; ++i)
                    windowed[i] = samples[i] * m_window[i];
            }
            VectorMath::rowDotProducts(frame.data(), count, frameLength, m_cosine.data(), bins, frameLength,
                frameLength, real.data(), bins);
            VectorMath::rowDotProducts(frame.data(), count, frameLength, m_sine.data(), bins, frameLength,
                frameLength, imaginary.data(), bins);
            for (std::size_t v = 0; v < count; ++v) {
                for (std::size_t k = 0; k < bins; ++k) {
                    const float re = real[v * bins + k];
                    const float im = imaginary[v * bins + k];
                    power[k] = re * re + im * im;
                }
                VectorMath::vectorMatrixProduct(power.data(), bins, m_filters.data(), bands, bands, mel.data());
                for (std::size_t l = 0; l < bands; ++l)
                    out[l * frames + first + v] = logEnergy(mel[l]);
            }
        }
    });
    // Every 64 frames each thread looked: a request stops them all, and the piece with them.
    checkCancellation(stop);
    return result;
}

QString GigaAMEngine::decode(const std::vector<MLTensor>& outputs) const
{
    const MLTensor* scores = nullptr;
    const MLTensor* lengths = nullptr;
    for (const auto& output : outputs) {
        if (!scores && output.rank() == 3 && output.dimension(2) == classes)
            scores = &output;
        if (!lengths && output.rank() == 1)
            lengths = &output;
    }
    // An empty batch or length array has no row 0 or element 0 to read.
    if (!scores || !lengths || scores->dimension(0) < 1 || lengths->count() < 1)
        throw LocalFailure(QStringLiteral("Неожиданный ответ GigaAM"));

    const std::int64_t available = scores->dimension(1);
    const double valid = lengths->value(0);
    const std::int64_t decoded = !(valid > 0) ? 0 : valid < static_cast<double>(available) ? static_cast<std::int64_t>(valid)
                                                                                           : available;

    const float* row = scores->data<float>();
    QString text;
    int previous = -1;
    for (std::int64_t t = 0; t < decoded; ++t, row += classes) {
        int best = blankClass;
        double bestScore = -std::numeric_limits<double>::infinity();
        for (int j = 0; j < classes; ++j) {
            const double score = row[j];
            if (bestScore < score) {
                best = j;
                bestScore = score;
            }
        }
        if (best != previous && best >= 1 && best <= 255 && best < m_vocabulary.size())
            text += m_vocabulary[best];
        previous = best;
    }
    text.replace(QChar(0x2581), QLatin1Char(' '));
    return text.trimmed();
}
