// The development Parakeet folder: the four modules and the vocabulary of the real model's
// folder, with the real interface (names, shapes, 8192 tokens plus the blank, five durations)
// around small layers with seeded random weights. It exercises installation and the whole
// recognition path; what it "recognises" is meaningless.
#include "DevModels.h"
#include "ParakeetPreprocessor.h"

#include "Services/ParakeetRecognizer.h"

#include <QDir>
#include <QStringList>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

// The published model's front end (ParakeetPreprocessor.h) with 128 Slaney mel bands up to 8 kHz.
constexpr int sampleRate = 16000;
constexpr int window = 400;
constexpr int fftSize = 512;
constexpr int bins = fftSize / 2 + 1;
constexpr int mels = 128;

// The encoder keeps the real frame rate (8 feature frames per encoder frame) and width.
constexpr int encoderWidth = 1024;
constexpr int convolutionChannels = 64;

// The prediction network's state is fixed by the recogniser; its matrices are products of
// two thin factors so the file stays small.
constexpr int decoderWidth = ParakeetRecognizer::DecoderState::width;
constexpr int decoderLayers = 2;
constexpr int embeddingWidth = 16;
constexpr int decoderRank = 16;

constexpr int jointWidth = 32;
constexpr int textTokens = 8192; // ids 0…8191 as in the published vocabulary; the blank is 8192
constexpr int tokenScores = textTokens + 1;
constexpr int durationScores = int(ParakeetRecognizer::durations.size());

static_assert(textTokens >= ParakeetRecognizer::minimumVocabulary);

// Scripts compiled from C++ cannot name dtypes ("torch.int64" is unknown there); this is
// int64's number in TorchScript's dtype numbering.
constexpr int int64Dtype = 4;

// One seed per module, so that changing one module leaves the others' bytes alone.
enum Seed : std::uint64_t { encoderSeed = 0x5041524B01,
    decoderSeed = 0x5041524B02,
    jointSeed = 0x5041524B03 };

std::string number(std::int64_t value)
{
    return std::to_string(value);
}

at::Tensor hannWindow()
{
    at::Tensor values = torch::empty({window}, at::kFloat);
    for (int i = 0; i < window; ++i)
        values.data_ptr<float>()[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (window - 1)));
    return values;
}

void writePreprocessor(const QString& path)
{
    torch::jit::Module module = devModule("Preprocessor");
    module.register_buffer("filterbank", slaneyMelFilters(mels, fftSize, sampleRate));
    module.register_buffer("window", hannWindow());
    module.define(parakeetPreprocessorSource());
    saveFrozen(module, path);
}

void writeEncoder(const QString& path)
{
    DevWeights weights(encoderSeed);
    torch::jit::Module module = devModule("Encoder");
    const int c = convolutionChannels;
    module.register_buffer("conv1_weight", weights.layer({c, mels, 3}, mels * 3));
    module.register_buffer("conv1_bias", weights.layer({c}, mels * 3));
    module.register_buffer("conv2_weight", weights.layer({c, c, 3}, c * 3));
    module.register_buffer("conv2_bias", weights.layer({c}, c * 3));
    module.register_buffer("conv3_weight", weights.layer({c, c, 3}, c * 3));
    module.register_buffer("conv3_bias", weights.layer({c}, c * 3));
    module.register_buffer("out_weight", weights.layer({encoderWidth, c, 1}, c));
    module.register_buffer("out_bias", weights.layer({encoderWidth}, c));
    // Three halvings, as the real convolutional subsampling: one encoder frame per 80 ms.
    module.define(R"(
def forward(self, mel, mel_length):
    x = torch.relu(torch.conv1d(mel, self.conv1_weight, self.conv1_bias, [2], [1]))
    x = torch.relu(torch.conv1d(x, self.conv2_weight, self.conv2_bias, [2], [1]))
    x = torch.relu(torch.conv1d(x, self.conv3_weight, self.conv3_bias, [2], [1]))
    encoded = torch.tanh(torch.conv1d(x, self.out_weight, self.out_bias))
    length = mel_length.to()"
        + number(int64Dtype) + R"()
    for _ in range(3):
        length = torch.div(length - 1, 2, rounding_mode='floor') + 1
    return encoded, length
)");
    saveFrozen(module, path);
}

void writeDecoder(const QString& path)
{
    DevWeights weights(decoderSeed);
    torch::jit::Module module = devModule("Decoder");
    const int gates = 4 * decoderWidth;
    // The blank embeds as zeros: "no token yet" at the start of a recording.
    at::Tensor embedding = weights.uniform({tokenScores, embeddingWidth}, 1.0);
    embedding[textTokens].zero_();
    module.register_buffer("embedding", embedding);
    module.register_buffer("input0", weights.layer({embeddingWidth, gates}, embeddingWidth));
    module.register_buffer("input1_down", weights.layer({decoderWidth, decoderRank}, decoderWidth));
    module.register_buffer("input1_up", weights.layer({decoderRank, gates}, decoderRank));
    for (int layer = 0; layer < decoderLayers; ++layer) {
        const std::string n = number(layer);
        module.register_buffer("recurrent" + n + "_down", weights.layer({decoderWidth, decoderRank}, decoderWidth));
        module.register_buffer("recurrent" + n + "_up", weights.layer({decoderRank, gates}, decoderRank));
        module.register_buffer("bias" + n, weights.layer({gates}, decoderWidth));
    }
    module.define(R"(
def cell(self, input_gates, h, c, down, up, bias):
    gates = input_gates + torch.matmul(torch.matmul(h, down), up) + bias
    parts = gates.chunk(4, 1)
    c_next = torch.sigmoid(parts[1]) * c + torch.sigmoid(parts[0]) * torch.tanh(parts[2])
    h_next = torch.sigmoid(parts[3]) * torch.tanh(c_next)
    return h_next, c_next

def forward(self, targets, h_in, c_in):
    x = torch.embedding(self.embedding, targets.reshape([1]).to()"
        + number(int64Dtype) + R"())
    h0, c0 = self.cell(torch.matmul(x, self.input0), h_in[0], c_in[0],
                       self.recurrent0_down, self.recurrent0_up, self.bias0)
    h1, c1 = self.cell(torch.matmul(torch.matmul(h0, self.input1_down), self.input1_up), h_in[1], c_in[1],
                       self.recurrent1_down, self.recurrent1_up, self.bias1)
    return h1.unsqueeze(2), torch.stack([h0, h1]), torch.stack([c0, c1])
)");
    saveFrozen(module, path);
}

void writeJoint(const QString& path)
{
    DevWeights weights(jointSeed);
    torch::jit::Module module = devModule("JointDecision");
    module.register_buffer("encoder_weight", weights.layer({encoderWidth, jointWidth}, encoderWidth));
    module.register_buffer("decoder_weight", weights.layer({decoderWidth, jointWidth}, decoderWidth));
    module.register_buffer("hidden_bias", weights.layer({jointWidth}, encoderWidth));
    module.register_buffer("output_weight", weights.layer({jointWidth, tokenScores + durationScores}, jointWidth));
    // No random output bias: it would outweigh the frame and give one text for every sound. A
    // slight lead for the blank and against standing still makes silence read as nothing and a
    // sound as a few pieces, as with a real model, rather than a stream of text.
    at::Tensor outputBias = torch::zeros({tokenScores + durationScores}, at::kFloat);
    outputBias[textTokens] = 0.05f;
    outputBias[tokenScores] = -0.3f;
    module.register_buffer("output_bias", outputBias);
    module.define(R"(
def forward(self, encoder_step, decoder_step):
    e = encoder_step.reshape([1, -1])
    d = decoder_step.reshape([1, -1])
    hidden = torch.relu(torch.matmul(e, self.encoder_weight) + torch.matmul(d, self.decoder_weight) + self.hidden_bias)
    scores = torch.matmul(hidden, self.output_weight) + self.output_bias
    return scores[:, :)"
        + number(tokenScores) + R"(], scores[:, )" + number(tokenScores) + R"(:]
)");
    saveFrozen(module, path);
}

// "<unk>", a few punctuation marks, then every Russian and Latin letter, pair and triple of
// letters in turn, each as a word start ("▁…") and inside a word, until 8192 ids are used.
QStringList tokenTexts()
{
    QString letters;
    for (char16_t ch = u'а'; ch <= u'я'; ++ch)
        letters += QChar(ch);
    letters += QChar(u'ё');
    for (char ch = 'a'; ch <= 'z'; ++ch)
        letters += QLatin1Char(ch);

    QStringList texts = {QStringLiteral("<unk>"), ".", ",", "?", "!", "-"};
    QStringList pieces = {QString()};
    while (texts.size() < textTokens) {
        QStringList longer;
        for (const QString& piece : pieces)
            for (const QChar letter : letters)
                longer << piece + letter;
        for (const QString& piece : longer) {
            for (const QString& text : {QStringLiteral("▁") + piece, piece}) {
                if (texts.size() < textTokens)
                    texts << text;
            }
        }
        pieces = longer;
    }
    return texts;
}

// {"<id>": "<piece>", …} in id order, one entry a line. No text needs escaping.
QByteArray vocabularyJson()
{
    const QStringList texts = tokenTexts();
    QByteArray json = "{\n";
    for (int id = 0; id < texts.size(); ++id) {
        json += "  \"" + QByteArray::number(id) + "\": \"" + texts[id].toUtf8() + '"';
        json += id + 1 < texts.size() ? ",\n" : "\n";
    }
    json += "}\n";
    return json;
}

// What the recogniser reads from a second of seeded noise: proof that the folder loads and
// runs end to end.
QString noiseText(const QString& directory)
{
    ParakeetRecognizer recognizer(directory);
    std::mt19937_64 engine(1);
    std::vector<float> samples(sampleRate);
    for (float& sample : samples)
        sample = float(double(engine() >> 40) * 0x1p-24 - 0.5) * 0.2f;
    ParakeetRecognizer::DecoderState state;
    return recognizer.transcribe(samples, state, std::nullopt).text;
}

} // namespace

void writeParakeet(const QString& directory)
{
    const QDir folder(directory);
    writePreprocessor(folder.filePath(QStringLiteral("Preprocessor.pt")));
    writeEncoder(folder.filePath(QStringLiteral("Encoder_v2.pt")));
    writeDecoder(folder.filePath(QStringLiteral("Decoder.pt")));
    writeJoint(folder.filePath(QStringLiteral("JointDecisionv3.pt")));
    writeBytes(folder.filePath(QStringLiteral("parakeet_v3_vocab.json")), vocabularyJson());
    std::cout << "Parakeet: " << QDir::toNativeSeparators(directory).toStdString() << "; one second of noise reads as \""
              << noiseText(directory).toStdString() << "\"\n";
}
