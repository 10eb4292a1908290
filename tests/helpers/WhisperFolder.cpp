/*
 * Writes a Whisper model folder for tests: a byte-level tokenizer with a few words and the special
 * tokens, mel filters of the expected shape, and two small TorchScript modules whose answers a
 * WhisperDecoderScript fixes. The encoder reduces the mel input to 1500 loudness values carried in
 * channel 0. The decoder's cross() copies these into its cross keys and resets its attempt count,
 * and each forward() step scores the scripted token highest. forward() also checks the cache and
 * prompt it is given back and answers the WRONG token when they disagree.
 */
#include <torch/script.h>

#include "WhisperFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using namespace WhisperTokens;

// Names are replaced in list order, and each search resumes after the inserted value. A name
// occurring inside another name would be replaced there too, so the names must not overlap.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& names)
{
    for (const auto& [name, value] : names)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

std::string number(int value)
{
    return std::to_string(value);
}

// Averages over the mel bands, then averages frame pairs. The input must therefore have 3000
// frames to form the 1500 positions the decoder reads.
const char* encoderSource = R"(
def forward(self, mel):
    f = mel.mean(1).view(1, 1500, 2).mean(2)
    out = torch.zeros([1, 1500, 8])
    out[0, :, 0] = f[0]
    return out
)";

// At offset 0 the start scores are returned, or the quiet ones when the first loud position (above
// the midpoint of min and max) is 5 or later. Later steps check that cache positions carry
// 1…offset, and that positions 0–2 hold SOT, the expected language and TRANSCRIBE. Step offset-2
// of the current attempt is then looked up; attempts are counted by TRANSCRIBE tokens and clamped
// to the script's rows. Speech marks become timestamps: loud positions 10…20 give BEGIN+10 for
// start and BEGIN+21 for end. The planned token and `spread` following ones score 0, the rest -30.
const char* decoderSource = R"(
def dimensions(self):
    return torch.tensor([448, 2, 2, 4])

def cross(self, audio_features):
    self.attempt = 0
    keys = torch.zeros([2, 2, audio_features.size(1), 4])
    keys[:, :, :, 0] = audio_features[0, :, 0]
    return keys, keys.clone()

def forward(self, tokens, offset: int, self_keys, self_values, cross_keys, cross_values):
    token = int(tokens[0, 0])
    if token == TRANSCRIBE:
        self.attempt = self.attempt + 1
    fed = torch.zeros([2, 2, 1, 4])
    fed[:, :, 0, 0] = float(token)
    fed[:, :, 0, 1] = float(offset + 1)
    scores = torch.full([1, VOCABULARY], -30.0)
    if offset == 0:
        scores[0] = self.start_scores
        audio = cross_keys[0, 0, :, 0]
        loud = (audio > (audio.max() + audio.min()) / 2).nonzero()
        if loud.size(0) > 0 and int(loud[0, 0]) >= 5:
            scores[0] = self.quiet_start_scores
        return scores, fed, fed.clone()

    positions = torch.arange(1, offset + 1).to(6)
    right = torch.equal(self_keys[1, 1, :offset, 1], positions) and torch.equal(self_values[1, 0, :offset, 1], positions)
    if offset >= 2:
        third = token
        if offset > 2:
            third = int(self_keys[0, 1, 2, 0])
        right = right and int(self_keys[0, 0, 0, 0]) == SOT and int(self_values[1, 1, 1, 0]) == self.language and third == TRANSCRIBE

    planned = EOT
    spread = 0
    step = offset - 2
    attempt = min(max(self.attempt, 1), ATTEMPTS) - 1
    if step >= 0 and step < STEPS:
        planned = int(self.plans[attempt, step])
        spread = int(self.spreads[attempt, step])
    if planned == SPEECH_END or planned == SPEECH_START:
        audio = cross_keys[0, 0, :, 0]
        loud = (audio > (audio.max() + audio.min()) / 2).nonzero()
        if loud.size(0) == 0:
            planned = TIMESTAMP_BEGIN
        elif planned == SPEECH_END:
            planned = TIMESTAMP_BEGIN + int(loud[-1, 0]) + 1
        else:
            planned = TIMESTAMP_BEGIN + int(loud[0, 0])
    if not right and planned < EOT:
        planned = WRONG
        spread = 0
    scores[0, planned : planned + spread + 1] = 0.0
    return scores, fed, fed.clone()
)";

void save(torch::jit::Module& module, const QString& path)
{
    // encodeName turns the path into local 8-bit bytes so non-ASCII folders work.
    module.save(QFile::encodeName(path).toStdString());
}

} // namespace

WhisperFolder::WhisperFolder()
{
    // Throws when the temporary folder could not be created, so no test writes into a missing
    // folder.
    if (!m_directory.isValid())
        throw std::runtime_error("no temporary folder");
}

void WhisperFolder::writeBytes(const QString& name, const QByteArray& bytes) const
{
    QFile file(filePath(name));
    // Throws with the file name on a failed open or short write.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + name.toStdString());
}

void WhisperFolder::writeTokenizer(const QByteArray& json) const
{
    writeBytes(QStringLiteral("whisper-tokenizer.json"), json);
}

// The source is compiled as given, without placeholder replacement, so it must already contain the
// numbers.
void WhisperFolder::writeDecoder(const std::string& source) const
{
    torch::jit::Module decoder("WhisperDecoder");
    decoder.define(source);
    save(decoder, filePath(QStringLiteral("whisper-decoder.pt")));
}

QByteArray WhisperFolder::tokenizerJson()
{
    QJsonArray tokens;
    // The first 256 tokens are the single bytes, base64-encoded; the five words follow them.
    for (int byte = 0; byte < 256; ++byte)
        tokens.append(QString::fromLatin1(QByteArray(1, char(byte)).toBase64()));
    for (const char* word : {" привет", " мир", " hello", " world", "."})
        tokens.append(QString::fromLatin1(QByteArray(word).toBase64()));

    QJsonObject specials;
    const std::vector<std::pair<const char*, int>> named{
        {"<|endoftext|>", endOfText},
        {"<|startoftranscript|>", startOfTranscript},
        {"<|en|>", english},
        {"<|ru|>", russian},
        {"<|de|>", german},
        {"<|translate|>", translate},
        {"<|transcribe|>", transcribe},
        {"<|startoflm|>", startOfLm},
        {"<|startofprev|>", startOfPrevious},
        {"<|nospeech|>", noSpeech},
        {"<|notimestamps|>", noTimestamps},
    };
    for (const auto& [name, id] : named)
        specials.insert(QString::fromLatin1(name), id);
    // Adds 1501 timestamp tokens in 0.02 s steps, from "<|0.00|>" to "<|30.00|>". For example, i =
    // 50 gives "<|1.00|>" with id timestampBegin + 50.
    for (int i = 0; i < 1501; ++i)
        specials.insert(QStringLiteral("<|%1|>").arg(i * 0.02, 0, 'f', 2), timestampBegin + i);

    QJsonObject root;
    root.insert(QStringLiteral("tokens"), tokens);
    root.insert(QStringLiteral("specials"), specials);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// There are 130 edges for 128 triangles, spread evenly in mel between 0 and 8000 Hz. Band b rises
// from edge b to its peak at edge b+1 and falls to zero at edge b+2. Values are stored band by
// band, 201 bins per band.
std::vector<float> WhisperFolder::melFilters()
{
    // Triangles evenly spaced on the mel scale from 0 to 8 kHz over the 201 bins of 40 Hz.
    const auto mel = [](double hertz) { return 2595.0 * std::log10(1.0 + hertz / 700.0); };
    const auto hertz = [](double mels) { return 700.0 * (std::pow(10.0, mels / 2595.0) - 1.0); };
    std::vector<double> edges(130);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = hertz(mel(8000.0) * double(i) / double(edges.size() - 1));
    std::vector<float> filters(128 * 201, 0.0f);
    for (std::size_t band = 0; band < 128; ++band)
        for (std::size_t bin = 0; bin < 201; ++bin) {
            const double f = 40.0 * double(bin);
            // The smaller slope, clamped at zero, gives 1 at the peak edge and 0 outside the two
            // neighbouring edges.
            const double rising = (f - edges[band]) / (edges[band + 1] - edges[band]);
            const double falling = (edges[band + 2] - f) / (edges[band + 2] - edges[band + 1]);
            filters[band * 201 + bin] = float(std::max(0.0, std::min(rising, falling)));
        }
    return filters;
}

std::vector<float> WhisperFolder::startScores(float english, float russian, float german, float noSpeech)
{
    // Only these four tokens get the given scores; every other token scores 0.
    std::vector<float> scores(vocabulary, 0.0f);
    scores[WhisperTokens::english] = english;
    scores[WhisperTokens::russian] = russian;
    scores[WhisperTokens::german] = german;
    scores[WhisperTokens::noSpeech] = noSpeech;
    return scores;
}

void WhisperFolder::write(const WhisperDecoderScript& script) const
{
    writeTokenizer(tokenizerJson());
    const std::vector<float> filters = melFilters();
    QByteArray bytes(qsizetype(filters.size() * sizeof(float)), '\0');
    // Written explicitly little-endian, so the file is the same on any host.
    qToLittleEndian<float>(filters.data(), qsizetype(filters.size()), bytes.data());
    writeBytes(QStringLiteral("whisper-mel-filters.f32"), bytes);

    torch::jit::Module encoder("WhisperEncoder");
    encoder.define(encoderSource);
    save(encoder, filePath(QStringLiteral("whisper-encoder.pt")));

    // Steps and attempts are at least 1, so the tensors are never empty. Shorter attempts are
    // padded with endOfText and spread 0, which makes the decoder end there.
    std::size_t steps = 1;
    for (const auto& attempt : script.attempts)
        steps = std::max(steps, attempt.size());
    const auto attempts = std::max<std::size_t>(1, script.attempts.size());
    auto plans = torch::full({std::int64_t(attempts), std::int64_t(steps)}, endOfText, torch::kLong);
    auto spreads = torch::zeros({std::int64_t(attempts), std::int64_t(steps)}, torch::kLong);
    for (std::size_t a = 0; a < script.attempts.size(); ++a)
        for (std::size_t s = 0; s < script.attempts[a].size(); ++s) {
            plans[std::int64_t(a)][std::int64_t(s)] = script.attempts[a][s].token;
            spreads[std::int64_t(a)][std::int64_t(s)] = script.attempts[a][s].spread;
        }
    // By default only no-speech is lowered, to -10. The quiet scores default to the same vector,
    // so the quiet case behaves like the normal one unless the script sets it.
    std::vector<float> start = script.startScores.empty() ? startScores(0, 0, 0, -10) : script.startScores;

    torch::jit::Module decoder("WhisperDecoder");
    decoder.register_buffer("plans", plans);
    decoder.register_buffer("spreads", spreads);
    decoder.register_buffer("start_scores", torch::tensor(start));
    decoder.register_buffer("quiet_start_scores",
        torch::tensor(script.quietStartScores.empty() ? start : script.quietStartScores));
    // attempt is reset by cross() and incremented on each TRANSCRIBE token. language is the token
    // the decoder expects at prompt position 1.
    decoder.register_attribute("attempt", c10::IntType::get(), 0);
    decoder.register_attribute("language", c10::IntType::get(), script.expectedLanguage);
    // Each placeholder in the source is replaced with the number from WhisperTokens or from this
    // script's table sizes before compiling.
    decoder.define(replaced(decoderSource, {
                                               {"TRANSCRIBE", number(transcribe)},
                                               {"VOCABULARY", number(vocabulary)},
                                               {"SOT", number(startOfTranscript)},
                                               {"EOT", number(endOfText)},
                                               {"ATTEMPTS", number(int(attempts))},
                                               {"STEPS", number(int(steps))},
                                               {"SPEECH_END", number(speechEnd)},
                                               {"SPEECH_START", number(speechStart)},
                                               {"TIMESTAMP_BEGIN", number(timestampBegin)},
                                               {"WRONG", number(wrong)},
                                           }));
    save(decoder, filePath(QStringLiteral("whisper-decoder.pt")));
}
