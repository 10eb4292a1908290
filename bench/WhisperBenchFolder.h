#pragma once

// A Whisper model folder of Large v3 Turbo's shape (32 encoder layers, 4 decoder layers, width
// 1280, 20 heads, 128 mel bands, 51 866 tokens) with random weights, built from the same
// TorchScript source a release exports (tools/whisper/*.torchscript), for the benchmarks.
//
// With `steered`, the decoder writes like a model that hears speech: a first timestamp, then
// `words` confident word tokens (a different one at each position, up to 256) and the end of
// text, so that a recording costs the steps a real one of that length would. A few dimensions
// of the residual stream are kept out of the blocks' reach for this: one carries each token's
// kind (its bias in the scores), one the position after which the end of text wins, and two
// groups of sixteen the word that each position prefers. The other weights stay random and
// cost the same. The made-up words are random letters, so that the text compresses about as
// well as speech does: a text that repeats itself, or is all alike, compresses past the
// recogniser's limit and is decoded twice more at higher temperatures, as a looping model's is.
//
// The modules are frozen, as a release ships them. The float32 model takes about 3.2 GB of
// memory and as much temporary disk space.

#include <torch/script.h>

#include "../tools/whisper/ModuleSource.h"
#include "Services/WhisperFeatureExtractor.h"
#include "Services/WhisperNetwork.h"
#include "Services/WhisperTranscriber.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace WhisperShape {
inline constexpr int mels = 128;
inline constexpr int width = 1280;
inline constexpr int heads = 20;
inline constexpr int encoderLayers = 32;
inline constexpr int decoderLayers = 4;
inline constexpr int ordinaryTokens = 50257;
inline constexpr int vocabulary = 51866;
inline constexpr int textContext = 448;
inline constexpr int audioFrames = 1500;
inline constexpr int endOfText = 50257;
inline constexpr int timestamps = vocabulary - 1501;
} // namespace WhisperShape

class WhisperBenchFolder {
public:
    // `words` > 0 steers the decoder (see above); 0 leaves it random.
    explicit WhisperBenchFolder(int encoderLayers = WhisperShape::encoderLayers, int words = 0)
    {
        using namespace WhisperShape;
        if (!m_directory.isValid())
            throw std::runtime_error("no temporary folder");
        writeEncoder(encoderLayers);
        writeDecoder(words);
        writeFile(WhisperTranscriber::tokenizerName, tokenizerJson());
        // A flat filter bank: every band hears every bin a little.
        QByteArray filters(qsizetype(mels * WhisperFeatureExtractor::bins * sizeof(float)), '\0');
        const std::vector<float> values(std::size_t(mels) * WhisperFeatureExtractor::bins, 0.01f);
        qToLittleEndian<float>(values.data(), qsizetype(values.size()), filters.data());
        writeFile(WhisperTranscriber::filterBankName, filters);
    }

    QString path() const { return m_directory.path(); }

private:
    static void parameter(torch::jit::Module& module, const std::string& name, std::vector<std::int64_t> shape,
        float scale = 0.02f)
    {
        module.register_parameter(name, torch::randn(shape) * scale, false);
    }

    static void attention(torch::jit::Module& module, const std::string& prefix, int layers)
    {
        using namespace WhisperShape;
        parameter(module, prefix + "query_weight", {layers, width, width});
        parameter(module, prefix + "query_bias", {layers, width});
        parameter(module, prefix + "key_weight", {layers, width, width});
        parameter(module, prefix + "value_weight", {layers, width, width});
        parameter(module, prefix + "value_bias", {layers, width});
        parameter(module, prefix + "out_weight", {layers, width, width});
        parameter(module, prefix + "out_bias", {layers, width});
    }

    static void normalisation(torch::jit::Module& module, const std::string& name, std::vector<std::int64_t> shape)
    {
        module.register_parameter(name + "_weight", torch::ones(shape), false);
        module.register_parameter(name + "_bias", torch::zeros(shape), false);
    }

    static void mlp(torch::jit::Module& module, int layers)
    {
        using namespace WhisperShape;
        normalisation(module, "mlp_ln", {layers, width});
        parameter(module, "fc1_weight", {layers, 4 * width, width});
        parameter(module, "fc1_bias", {layers, 4 * width});
        parameter(module, "fc2_weight", {layers, width, 4 * width});
        parameter(module, "fc2_bias", {layers, width});
    }

    void writeEncoder(int layers) const
    {
        using namespace WhisperShape;
        torch::jit::Module encoder("WhisperEncoder");
        parameter(encoder, "conv1_weight", {width, mels, 3});
        parameter(encoder, "conv1_bias", {width});
        parameter(encoder, "conv2_weight", {width, width, 3});
        parameter(encoder, "conv2_bias", {width});
        parameter(encoder, "positional_embedding", {audioFrames, width});
        normalisation(encoder, "attn_ln", {layers, width});
        attention(encoder, "", layers);
        mlp(encoder, layers);
        normalisation(encoder, "ln_post", {width});
        encoder.register_attribute("heads", c10::IntType::get(), heads);
        encoder.define(whisperModuleSource("encoder.torchscript"));
        encoder.eval();
        // Frozen, as a release ships them: the weights become constants of the graph.
        torch::jit::freeze(encoder).save(localPath(WhisperNetwork::encoderName));
    }

    void writeDecoder(int words) const
    {
        using namespace WhisperShape;
        torch::jit::Module decoder("WhisperDecoder");
        parameter(decoder, "token_embedding", {vocabulary, width});
        parameter(decoder, "positional_embedding", {textContext, width});
        normalisation(decoder, "attn_ln", {decoderLayers, width});
        attention(decoder, "", decoderLayers);
        normalisation(decoder, "cross_attn_ln", {decoderLayers, width});
        attention(decoder, "cross_", decoderLayers);
        mlp(decoder, decoderLayers);
        normalisation(decoder, "ln", {width});
        if (words > 0)
            steer(decoder, words);
        decoder.register_attribute("heads", c10::IntType::get(), heads);
        decoder.define(whisperModuleSource("decoder.torchscript"));
        decoder.eval();
        torch::jit::freeze(decoder, std::vector<std::string>{"cross", "dimensions"}).save(localPath(WhisperNetwork::decoderName));
    }

    static void steer(torch::jit::Module& decoder, int words)
    {
        using namespace WhisperShape;
        // A word is a pair of choices, one of each group; position p takes word (37 p + 11) mod 256,
        // so no word comes twice in 256 positions.
        constexpr int kind = 0, end = 1, choice = 2, choices = 16, wordCount = choices * choices;
        constexpr int kept = choice + 2 * choices;
        constexpr int firstWord = 1000;
        const auto wordAt = [](int p) { return (37 * p + 11) % wordCount; };
        const auto tensor = [&](const char* name) { return decoder.attr(name).toTensor(); };
        for (const char* name : {"out_weight", "cross_out_weight", "fc2_weight"})
            tensor(name).narrow(1, 0, kept).zero_();
        for (const char* name : {"out_bias", "cross_out_bias", "fc2_bias"})
            tensor(name).narrow(1, 0, kept).zero_();

        at::Tensor embedding = tensor("token_embedding");
        embedding.narrow(1, 0, kept).zero_();
        at::Tensor bias = embedding.select(1, kind);
        bias.fill_(-8.0f);
        bias.narrow(0, firstWord, wordCount).fill_(8.0f);
        bias[endOfText] = 2.0f;
        bias.narrow(0, timestamps, 1501).copy_(6.0f - 2.0f * torch::arange(1501, at::kFloat));
        // Twice what one match of a word weighs: the end of text outweighs a word matched in both groups.
        embedding[endOfText][end] = 12.0f;
        for (int w = 0; w < wordCount; ++w) {
            embedding[firstWord + w][choice + w % choices] = 4.0f;
            embedding[firstWord + w][choice + choices + w / choices] = 4.0f;
        }

        // The prompt takes positions 0 to 2 and the first timestamp 3.
        at::Tensor position = tensor("positional_embedding");
        position.narrow(1, 0, kept).zero_();
        for (int p = 0; p < textContext; ++p) {
            position[p][end] = p < 4 + words ? -60.0f : 60.0f;
            position[p][choice + wordAt(p) % choices] = 60.0f;
            position[p][choice + choices + wordAt(p) / choices] = 60.0f;
        }
        at::Tensor scale = tensor("ln_weight");
        at::Tensor shift = tensor("ln_bias");
        scale.zero_();
        scale.narrow(0, end, 1 + 2 * choices).fill_(1.0f);
        shift[kind] = 1.0f;
    }

    // The ordinary tokens are made-up words of 3 to 9 random letters after a space (the first
    // 256 are the single bytes); the special tokens are v3's.
    static QByteArray tokenizerJson()
    {
        using namespace WhisperShape;
        QJsonArray tokens;
        std::mt19937 random(5);
        std::uniform_int_distribution<int> letter('a', 'z');
        std::uniform_int_distribution<int> length(3, 9);
        for (int id = 0; id < ordinaryTokens; ++id) {
            QByteArray word(1, id < 256 ? char(id) : ' ');
            if (id >= 256)
                for (int n = length(random); n > 0; --n)
                    word += char(letter(random));
            tokens.append(QString::fromLatin1(word.toBase64()));
        }
        QStringList names{QStringLiteral("<|endoftext|>"), QStringLiteral("<|startoftranscript|>")};
        const char* const languages =
            "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt "
            "la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc "
            "ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su yue";
        for (const QString& code : QString::fromLatin1(languages).split(u' '))
            names << QStringLiteral("<|%1|>").arg(code);
        names << QStringLiteral("<|translate|>") << QStringLiteral("<|transcribe|>") << QStringLiteral("<|startoflm|>")
              << QStringLiteral("<|startofprev|>") << QStringLiteral("<|nospeech|>")
              << QStringLiteral("<|notimestamps|>");
        for (int i = 0; i <= 1500; ++i)
            names << QStringLiteral("<|%1|>").arg(i * 0.02, 0, 'f', 2);
        QJsonObject specials;
        for (qsizetype i = 0; i < names.size(); ++i)
            specials.insert(names[i], int(ordinaryTokens + i));
        QJsonObject root;
        root.insert(QStringLiteral("tokens"), tokens);
        root.insert(QStringLiteral("specials"), specials);
        return QJsonDocument(root).toJson(QJsonDocument::Compact);
    }

    std::string localPath(const QString& name) const
    {
        return QFile::encodeName(QDir(m_directory.path()).filePath(name)).toStdString();
    }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(QDir(m_directory.path()).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + name.toStdString());
    }

    QTemporaryDir m_directory;
};
