/*
 * Writes a Parakeet model folder of four tiny TorchScript modules plus a vocabulary, so a decoder
 * under test can be driven step by step from a script. The encoder carries each frame's index in
 * its first channel. The decoder carries the last token it was given and, through a state that
 * grows by one per call, how many calls it has had. The joint reads both to look up the scripted
 * token and duration index in buffers indexed by frame and emitted count. When a step names an
 * expected last token and the decoder was given another, the joint answers parakeetWrongLast.
 */
#include <torch/script.h>

#include "ParakeetFixture.h"
#include "WavFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

namespace {

// Size of the script tables. A step's frame and emitted count must stay below these, or indexing
// the tensors throws.
constexpr int scriptFrames = 1024;
constexpr int scriptTokens = 32;

void save(torch::jit::Module& module, const QString& path)
{
    // encodeName turns the path into local 8-bit bytes so non-ASCII folders work.
    module.save(QFile::encodeName(path).toStdString());
}

} // namespace

const std::map<std::int64_t, QString>& parakeetTexts()
{
    static const std::map<std::int64_t, QString> texts = {
        {parakeetWrongLast, QStringLiteral("<wrong-last>")},
        {parakeetOffPath, QStringLiteral("<off-path>")},
        {4, QStringLiteral("▁мир")},
        {5, QStringLiteral("▁при")},
        {8, QStringLiteral("!")},
        {9, QStringLiteral("вет")},
    };
    return texts;
}

QByteArray parakeetVocabulary(const std::map<std::int64_t, QString>& texts, int count)
{
    QJsonObject object;
    // Every id first gets "t<id>", and the given texts then overwrite theirs. With count 8192 and
    // texts {4: "▁мир"}, "4" maps to "▁мир" and "5" maps to "t5".
    for (int id = 0; id < count; ++id)
        object.insert(QString::number(id), QStringLiteral("t%1").arg(id));
    for (const auto& [id, text] : texts)
        object.insert(QString::number(id), text);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void writeParakeetFolder(const QString& directory, const ParakeetFolderOptions& options)
{
    QDir().mkpath(directory);
    const QDir folder(directory);

    torch::jit::Module preprocessor("Preprocessor");
    // One frame per 160 samples, rounded down: 16000 samples give 100 frames of zero mel bands.
    preprocessor.define(R"(
def forward(self, audio_signal, audio_length):
    frames = torch.div(audio_length, 160, rounding_mode='floor')
    mel = torch.zeros([1, 4, int(frames[0])])
    return mel, frames.to(3)
)");
    save(preprocessor, folder.filePath(QStringLiteral("Preprocessor.pt")));

    torch::jit::Module encoder("Encoder");
    // Channel 0 of each frame holds its index. The reported length is encoderTrim smaller than the
    // tensor, so with trim 2 a 100-frame output reports 98.
    encoder.define(R"(
def forward(self, mel, mel_length):
    n = mel.size(2)
    encoded = torch.zeros([1, 3, n])
    encoded[0, 0] = torch.arange(n).to(6)
    return encoded, (mel_length - )"
        + std::to_string(options.encoderTrim) + R"().to(3)
)");
    save(encoder, folder.filePath(QStringLiteral("Encoder_v2.pt")));

    torch::jit::Module decoder("Decoder");
    // Row 0 echoes the last target token and row 1 the state plus one. If the caller starts the
    // state at zero, the k-th call reports k, and the joint subtracts one to get the tokens
    // emitted so far.
    decoder.define(R"(
def forward(self, targets, h_in, c_in):
    out = torch.zeros([1, 640, 1])
    out[0, 0, 0] = targets[0, 0].to(6)
    out[0, 1, 0] = h_in[0, 0, 0] + 1.0
    return out, h_in + 1.0, c_in * 1.0
)");
    save(decoder, folder.filePath(QStringLiteral("Decoder.pt")));

    // Cells no step fills answer the off-path token and duration index, and a last of -1 skips the
    // check.
    auto tokens = torch::full({scriptFrames, scriptTokens}, options.offPathToken, torch::kLong);
    auto durations = torch::full({scriptFrames, scriptTokens}, options.offPathDurationIndex, torch::kLong);
    auto lasts = torch::full({scriptFrames, scriptTokens}, -1, torch::kLong);
    for (const ParakeetStep& step : options.steps) {
        tokens[step.frame][step.emitted] = step.token;
        durations[step.frame][step.emitted] = step.durationIndex;
        lasts[step.frame][step.emitted] = step.last;
    }
    torch::jit::Module joint("JointDecision");
    joint.register_buffer("tokens", tokens);
    joint.register_buffer("spans", durations);
    joint.register_buffer("lasts", lasts);
    // The chosen token scores 10 among tokenScores zeros, so it must be below tokenScores (default
    // 8193, which still fits the blank 8192). The duration index picks one of five slots.
    joint.define(R"(
def forward(self, encoder_step, decoder_step):
    t = int(encoder_step[0, 0, 0])
    n = int(decoder_step[0, 1, 0]) - 1
    last = int(decoder_step[0, 0, 0])
    token = int(self.tokens[t, n])
    span = int(self.spans[t, n])
    expected = int(self.lasts[t, n])
    if expected >= 0 and expected != last:
        token = )"
        + std::to_string(parakeetWrongLast) + R"(
        span = 1
    scores = torch.zeros([1, )"
        + std::to_string(options.tokenScores) + R"(])
    scores[0, token] = 10.0
    spans = torch.zeros([1, 5])
    spans[0, span] = 10.0
    return scores, spans
)");
    save(joint, folder.filePath(QStringLiteral("JointDecisionv3.pt")));

    // An empty vocabulary option selects the default vocabulary with the texts of parakeetTexts().
    writeFile(folder.filePath(QStringLiteral("parakeet_v3_vocab.json")),
        options.vocabulary.isEmpty() ? parakeetVocabulary(parakeetTexts()) : options.vocabulary);
}
