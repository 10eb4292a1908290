// The development Whisper folder ("LocalModel"): the four files of the real folder, with the
// modules compiled from the same TorchScript source a release exports (tools/whisper/), the
// real token layout (ordinary tokens, then end of text, start of transcript, the 100 language
// tokens of v3, the task and control tokens and the 1501 timestamps) and Whisper's own
// 128-band filter bank, around a small network (width 64, two layers each side) with seeded
// random weights, steered to write a few words. It exercises installation and the whole
// recognition path; what it "recognises" is meaningless.
#include "DevModels.h"
#include "whisper/ModuleSource.h"

#include "Services/WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>
#include <iostream>
#include <stdexcept>

namespace {

// Fixed by the folder's contract: 128 bands over a 400-point DFT at 16 kHz, 3000 feature
// frames halved by the encoder's strided convolution, Whisper's text context.
constexpr int sampleRate = 16000;
constexpr int fftSize = 400;
constexpr int mels = 128;
constexpr int audioFrames = 1500;
constexpr int textContext = 448;

// Chosen small.
constexpr int width = 64;
constexpr int heads = 4;
constexpr int encoderLayers = 2;
constexpr int decoderLayers = 2;

// The language tokens follow the start of transcript in this order, as in v3.
const char* const languages =
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt la "
    "mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be tg "
    "sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su yue";

// After the 256 byte tokens: whole words, so that the random network mostly writes words.
const char* const words[] = {
    " я",
    " мы",
    " вы",
    " он",
    " она",
    " это",
    " не",
    " да",
    " нет",
    " и",
    " в",
    " на",
    " с",
    " по",
    " для",
    " что",
    " как",
    " где",
    " когда",
    " сегодня",
    " завтра",
    " вчера",
    " утром",
    " вечером",
    " дом",
    " город",
    " работа",
    " письмо",
    " встреча",
    " время",
    " день",
    " слово",
    " привет",
    " спасибо",
    " хорошо",
    " пожалуйста",
    " текст",
    " мир",
    " the",
    " and",
    ".",
    ",",
    "?",
    "!",
};

enum Seed : std::uint64_t { encoderSeed = 0x5748495301,
    decoderSeed = 0x5748495302 };

QStringList specialNames()
{
    QStringList names{QStringLiteral("<|endoftext|>"), QStringLiteral("<|startoftranscript|>")};
    for (const QString& code : QString::fromLatin1(languages).split(u' '))
        names << QStringLiteral("<|%1|>").arg(code);
    names << QStringLiteral("<|translate|>") << QStringLiteral("<|transcribe|>") << QStringLiteral("<|startoflm|>")
          << QStringLiteral("<|startofprev|>") << QStringLiteral("<|nospeech|>") << QStringLiteral("<|notimestamps|>");
    for (int i = 0; i <= 1500; ++i)
        names << QStringLiteral("<|%1|>").arg(i * 0.02, 0, 'f', 2);
    return names;
}

QByteArray tokenizerJson(int* vocabulary)
{
    QJsonArray tokens;
    for (int byte = 0; byte < 256; ++byte)
        tokens.append(QString::fromLatin1(QByteArray(1, char(byte)).toBase64()));
    for (const char* word : words)
        tokens.append(QString::fromLatin1(QByteArray(word).toBase64()));
    QJsonObject specials;
    const QStringList names = specialNames();
    for (qsizetype i = 0; i < names.size(); ++i)
        specials.insert(names[i], int(tokens.size() + i));
    *vocabulary = int(tokens.size() + names.size());

    QJsonObject root;
    root.insert(QStringLiteral("tokens"), tokens);
    root.insert(QStringLiteral("specials"), specials);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray littleEndianFloats(const at::Tensor& values)
{
    const at::Tensor flat = values.contiguous();
    QByteArray bytes(qsizetype(flat.numel() * sizeof(float)), '\0');
    qToLittleEndian<float>(flat.data_ptr<float>(), qsizetype(flat.numel()), bytes.data());
    return bytes;
}

// Parameters named as the TorchScript source expects them, each block's stacked over `layers`.
class Weights {
public:
    Weights(torch::jit::Module& module, std::uint64_t seed)
        : m_module(module), m_random(seed) {}

    void put(const std::string& name, at::Tensor value) { m_module.register_parameter(name, value, false); }
    void layer(const std::string& name, std::vector<std::int64_t> shape, std::int64_t fanIn)
    {
        put(name, m_random.layer(std::move(shape), fanIn));
    }
    void uniform(const std::string& name, std::vector<std::int64_t> shape, double bound)
    {
        put(name, m_random.uniform(std::move(shape), bound));
    }
    void normalisation(const std::string& name, std::vector<std::int64_t> shape)
    {
        put(name + "_weight", torch::ones(shape));
        put(name + "_bias", torch::zeros(shape));
    }
    void attention(const std::string& prefix, int layers)
    {
        normalisation(prefix + "attn_ln", {layers, width});
        layer(prefix + "query_weight", {layers, width, width}, width);
        layer(prefix + "query_bias", {layers, width}, width);
        layer(prefix + "key_weight", {layers, width, width}, width);
        layer(prefix + "value_weight", {layers, width, width}, width);
        layer(prefix + "value_bias", {layers, width}, width);
        layer(prefix + "out_weight", {layers, width, width}, width);
        layer(prefix + "out_bias", {layers, width}, width);
    }
    void mlp(int layers)
    {
        normalisation("mlp_ln", {layers, width});
        layer("fc1_weight", {layers, 4 * width, width}, width);
        layer("fc1_bias", {layers, 4 * width}, width);
        layer("fc2_weight", {layers, width, 4 * width}, 4 * width);
        layer("fc2_bias", {layers, width}, 4 * width);
    }

private:
    torch::jit::Module& m_module;
    DevWeights m_random;
};

void writeEncoder(const QString& path)
{
    torch::jit::Module encoder = devModule("WhisperEncoder");
    Weights weights(encoder, encoderSeed);
    weights.layer("conv1_weight", {width, mels, 3}, mels * 3);
    weights.layer("conv1_bias", {width}, mels * 3);
    weights.layer("conv2_weight", {width, width, 3}, width * 3);
    weights.layer("conv2_bias", {width}, width * 3);
    weights.uniform("positional_embedding", {audioFrames, width}, 0.1);
    weights.attention("", encoderLayers);
    weights.mlp(encoderLayers);
    weights.normalisation("ln_post", {width});
    encoder.register_attribute("heads", c10::IntType::get(), heads);
    encoder.define(whisperModuleSource("encoder.torchscript"));
    saveFrozen(encoder, path);
}

// Left to chance, a random decoder writes nothing useful: timestamps, stray bytes or nothing
// at all. Two of the residual stream's dimensions are therefore kept for steering, out of
// the blocks' reach: in dimension 0 every token's embedding carries its kind's preference
// (words high, the end of text a little, timestamps neutral, bytes and control tokens low), which
// the final normalisation turns into a constant bias; dimension 1 carries the position, low
// for the first few tokens and high after, and only the end of text reads it. So the model
// writes an early timestamp, a few random words and ends, whatever it hears.
constexpr int steerKind = 0;
constexpr int steerEnd = 1;
constexpr int wordsBeforeEnd = 10; // position from which the end of text wins

void steer(torch::jit::Module& decoder, int vocabulary)
{
    const auto tensor = [&](const char* name) { return decoder.attr(name).toTensor(); };
    // Nothing the blocks add reaches the two dimensions.
    for (const char* name : {"out_weight", "cross_out_weight", "fc2_weight"})
        tensor(name).narrow(1, 0, 2).zero_();
    for (const char* name : {"out_bias", "cross_out_bias", "fc2_bias"})
        tensor(name).narrow(1, 0, 2).zero_();

    const int words = int(std::size(::words));
    const int endOfText = 256 + words;
    const int timestamps = vocabulary - 1501;
    at::Tensor embedding = tensor("token_embedding");
    at::Tensor kind = embedding.select(1, steerKind);
    kind.fill_(-8.0f);
    kind.narrow(0, 256, words).fill_(8.0f);
    kind[endOfText] = 2.0f;
    // Early timestamps first, so that the words land inside what was heard.
    kind.narrow(0, timestamps, 1501).copy_(6.0f - 0.2f * torch::arange(1501, at::kFloat));
    at::Tensor end = embedding.select(1, steerEnd);
    end.zero_();
    end[endOfText] = 6.0f;
    at::Tensor position = tensor("positional_embedding").select(1, steerEnd);
    position.fill_(6.0f);
    position.narrow(0, 0, wordsBeforeEnd).fill_(-6.0f);

    at::Tensor scale = tensor("ln_weight");
    at::Tensor shift = tensor("ln_bias");
    // A negative scale turns the fed token's own large self-product against it: no word is
    // written twice in a row.
    scale.fill_(-1.0f);
    scale[steerEnd] = 1.0f;
    scale[steerKind] = 0.0f;
    shift[steerKind] = 1.0f;
}

void writeDecoder(const QString& path, int vocabulary)
{
    torch::jit::Module decoder = devModule("WhisperDecoder");
    Weights weights(decoder, decoderSeed);
    weights.uniform("token_embedding", {vocabulary, width}, 1.0);
    // Each position's own strong direction, so that the next word depends on where it stands.
    weights.uniform("positional_embedding", {textContext, width}, 3.0);
    weights.attention("", decoderLayers);
    // The cross-attention weights carry the same names with "cross_" in front, their own
    // normalisation included.
    weights.attention("cross_", decoderLayers);
    weights.mlp(decoderLayers);
    weights.normalisation("ln", {width});
    steer(decoder, vocabulary);
    decoder.register_attribute("heads", c10::IntType::get(), heads);
    decoder.define(whisperModuleSource("decoder.torchscript"));
    saveFrozen(decoder, path, {"cross", "dimensions"});
}

// What the recogniser reads from a second of seeded noise, with Whisper's own decoding
// settings and the sampler's draws fixed: proof that the folder loads and runs end to end.
QString noiseText(const QString& directory)
{
    WhisperConfiguration configuration;
    configuration.modelFolder = directory;
    configuration.tokenizerFolder = directory;
    configuration.seed = 1;
    WhisperTranscriber transcriber(configuration);
    std::mt19937_64 engine(1);
    std::vector<float> samples(sampleRate);
    for (float& sample : samples)
        sample = float(double(engine() >> 40) * 0x1p-24 - 0.5) * 0.2f;
    const std::vector<QString> texts = transcriber.transcribeTexts(samples, WhisperDecodingOptions{}, {});
    return QStringList(texts.begin(), texts.end()).join(u' ');
}

} // namespace

void writeWhisper(const QString& directory)
{
    int vocabulary = 0;
    const QByteArray tokenizer = tokenizerJson(&vocabulary);
    writeBytes(directory + QStringLiteral("/whisper-tokenizer.json"), tokenizer);
    writeBytes(directory + QStringLiteral("/whisper-mel-filters.f32"),
        littleEndianFloats(slaneyMelFilters(mels, fftSize, sampleRate)));
    writeEncoder(directory + QStringLiteral("/whisper-encoder.pt"));
    writeDecoder(directory + QStringLiteral("/whisper-decoder.pt"), vocabulary);
    std::cout << "Whisper: " << QDir::toNativeSeparators(directory).toStdString() << "; one second of noise reads as \""
              << noiseText(directory).toStdString() << "\"\n";
}
