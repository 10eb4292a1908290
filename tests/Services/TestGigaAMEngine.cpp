// libtorch first: Qt's "slots" keyword macro breaks its headers.
#include "helpers/LibtorchLogMel.h"

#include "Base/LocalFailure.h"
#include "Platform/MLModel.h"
#include "Services/AudioFileReader.h"
#include "Services/GigaAMEngine.h"
#include "helpers/DictaroProcess.h"
#include "helpers/GigaAMFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

namespace {

// The messages of the LocalFailure that failureOf returns for broken tables, a broken vocabulary
// and an answer of the wrong shape.
const QString tablesBroken = QStringLiteral("Повреждены таблицы GigaAM");
const QString vocabularyBroken = QStringLiteral("Повреждён словарь GigaAM");
const QString unexpectedAnswer = QStringLiteral("Неожиданный ответ GigaAM");
// Feature value of any band whose energy is under 1e-9, as referenceFeatures applies it.
constexpr float silence = -20.7232666015625f;

// Uniform samples in [-0.3, 0.3); tests pass their own seed when they need different noise.
std::vector<float> noise(std::size_t count, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> samples(count);
    for (auto& sample : samples)
        sample = uniform(generator);
    return samples;
}

void silenceWindow(std::vector<float>& samples, std::size_t start)
{
    // Zeroes one 1600-sample window, the unit the cut search compares.
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(start), 1600, 0.0f);
}

// The message of the LocalFailure that `work` throws, or a note that it threw none.
QString failureOf(const std::function<void()>& work)
{
    // LocalFailure is caught first so its message comes back; any other exception is reported with
    // its text, so a test shows which kind escaped.
    try {
        work();
    } catch (const LocalFailure& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("other error: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("no error");
}

// Scores whose best class in frame t is ids[t]; -1 leaves a frame at -inf everywhere.
MLTensor oneHot(const std::vector<int>& ids)
{
    const auto frames = static_cast<std::int64_t>(ids.size());
    // 257 classes per frame, frame-major; a row scores 1 for its id and 0 elsewhere, so its best
    // class is the id.
    std::vector<float> scores(static_cast<std::size_t>(frames) * 257, 0.0f);
    for (std::size_t t = 0; t < ids.size(); ++t) {
        float* row = scores.data() + t * 257;
        if (ids[t] < 0)
            std::fill_n(row, 257, -std::numeric_limits<float>::infinity());
        else
            row[ids[t]] = 1.0f;
    }
    return MLTensor({1, frames, 257}, std::move(scores));
}

MLTensor lengths32(std::int32_t length)
{
    // A one-element int32 length, the form the decoder reads for the number of valid frames.
    return MLTensor({1}, std::vector<std::int32_t>{length});
}

// The log-mel features of a piece as the engine's definition states them, in double precision:
// [64, frames], band-major.
std::vector<float> referenceFeatures(const float* piece, std::size_t frames, const std::vector<float>& window,
    const std::vector<float>& filters)
{
    // DFT tables of 161 bins (320 / 2 + 1) by 320 samples; angle = 2π·k·n / 320 with k = j / 320
    // and n = j % 320.
    std::vector<double> cosine(161 * 320), sine(161 * 320);
    for (std::size_t j = 0; j < cosine.size(); ++j) {
        const double angle = ((static_cast<double>(j / 320) * 6.283185307179586) * static_cast<double>(j % 320)) / 320.0;
        cosine[j] = std::cos(angle);
        sine[j] = std::sin(angle);
    }
    std::vector<float> out(64 * frames);
    std::vector<double> power(161);
    // Frame v covers samples 160·v to 160·v + 319: 320-sample frames at a hop of 160.
    for (std::size_t v = 0; v < frames; ++v) {
        for (std::size_t k = 0; k < 161; ++k) {
            double re = 0, im = 0;
            for (std::size_t n = 0; n < 320; ++n) {
                // The windowed sample is rounded to float first, so only the sums run in double.
                const double x = static_cast<float>(piece[160 * v + n] * window[n]);
                re += x * cosine[k * 320 + n];
                im += x * sine[k * 320 + n];
            }
            power[k] = re * re + im * im;
        }
        for (std::size_t l = 0; l < 64; ++l) {
            double mel = 0;
            for (std::size_t k = 0; k < 161; ++k)
                mel += power[k] * filters[k * 64 + l];
            // Energy is clamped above at 1e9 and replaced by silence below 1e-9; the output is
            // band-major, so index l·frames + v.
            out[l * frames + v] = mel >= 1e-9f ? static_cast<float>(std::log(std::min(mel, 1e9))) : silence;
        }
    }
    return out;
}

// Returns the stored scores and lengths whatever the input, so decoding can be checked on exact
// scores.
const std::string fixedScoresModel = R"(
def forward(self, features, feature_lengths):
    return self.scores, self.lengths
)";

} // namespace

TEST(TestGigaAMEngine, RefusesTablesAndVocabulariesOfTheWrongSize)
{
    struct Case {
        const char* description;
        std::function<void(const GigaAMFolder&)> damage;
        QString expected;
    };
    // The window must be 320 floats (1280 bytes), so 1276 and 1284 are one float short and one
    // float over; the filters must be 161 × 64 floats (41216 bytes), so 41212 is one value short.
    const std::vector<Case> cases = {
        {"window of 1276 bytes", [](auto& f) { f.writeBytes("gigaam-window.f32", QByteArray(1276, '\0')); }, tablesBroken},
        {"window of 1284 bytes", [](auto& f) { f.writeBytes("gigaam-window.f32", QByteArray(1284, '\0')); }, tablesBroken},
        {"filters one value short", [](auto& f) { f.writeBytes("gigaam-melfb.f32", QByteArray(41212, '\0')); }, tablesBroken},
        {"empty filters", [](auto& f) { f.writeBytes("gigaam-melfb.f32", {}); }, tablesBroken},
        {"255 vocabulary lines", [](auto& f) { f.writeVocabulary(GigaAMFolder::defaultVocabulary().mid(0, 255)); }, vocabularyBroken},
        {"empty vocabulary", [](auto& f) { f.writeBytes("gigaam-vocab.txt", {}); }, vocabularyBroken},
        {"255 lines ending in CR LF", [](auto& f) {
             f.writeBytes("gigaam-vocab.txt", GigaAMFolder::defaultVocabulary().mid(0, 255).join("\r\n").toUtf8());
         },
            vocabularyBroken},
    };
    for (const auto& c : cases) {
        GigaAMFolder folder;
        folder.writeModel(GigaAMFolder::frameCountModel);
        c.damage(folder);
        // Listed before and after so a refused folder is shown to gain no compiled model or other
        // file.
        const QStringList before = folder.files();
        EXPECT_EQ(failureOf([&] { GigaAMEngine engine(folder.path()); }), c.expected) << c.description;
        EXPECT_EQ(folder.files(), before) << c.description << ": nothing compiled";
    }
}

TEST(TestGigaAMEngine, AcceptsAVocabularyOf255LinesAndAFinalLineFeed)
{
    GigaAMFolder folder;
    folder.writeModel(GigaAMFolder::frameCountModel);
    // Unlike the refused cases, these 255 lines are joined by plain line feeds and end in one.
    folder.writeBytes("gigaam-vocab.txt", (GigaAMFolder::defaultVocabulary().mid(0, 255).join('\n') + '\n').toUtf8());
    GigaAMEngine engine(folder.path());
    // The frame-count model reports its number of frames: 480 samples give 2.
    EXPECT_EQ(engine.transcribe(noise(480)), "2");
}

TEST(TestGigaAMEngine, PassesReadAndModelErrorsUpLeavingNothingBehind)
{
    // Failures to read a file or load the package surface as SystemError, not as a LocalFailure
    // message.
    const std::vector<std::pair<const char*, std::function<void(const GigaAMFolder&)>>> cases = {
        {"no window", [](auto& f) { QFile::remove(f.filePath("gigaam-window.f32")); }},
        {"no vocabulary", [](auto& f) { QFile::remove(f.filePath("gigaam-vocab.txt")); }},
        {"vocabulary not UTF-8", [](auto& f) { f.writeBytes("gigaam-vocab.txt", QByteArray(300, '\n') + "\xff\xfe\xc3"); }},
        {"no package", [](auto& f) { QFile::remove(f.filePath("gigaam_v3_e2e.pt")); }},
        {"package not TorchScript", [](auto& f) { f.writeBytes("gigaam_v3_e2e.pt", "PK\x03\x04 truncated download"); }},
    };
    for (const auto& [description, damage] : cases) {
        GigaAMFolder folder;
        folder.writeModel(GigaAMFolder::frameCountModel);
        damage(folder);
        const QStringList before = folder.files();
        // The folder must be unchanged after each failure, so no compiled model is left behind.
        EXPECT_THROW(GigaAMEngine{folder.path()}, SystemError) << description;
        EXPECT_EQ(folder.files(), before) << description;
    }
}

TEST(TestGigaAMEngine, CompilesOnceAndLoadsTheCompiledModelAfterwards)
{
    GigaAMFolder folder;
    folder.writeModel(GigaAMFolder::frameCountModel);
    {
        // The first engine compiles the package into GigaAM.frozen.pt, the fifth file expected
        // below.
        GigaAMEngine first(folder.path());
        EXPECT_EQ(first.transcribe(noise(480)), "2");
    }
    EXPECT_EQ(folder.files(), (QStringList{"GigaAM.frozen.pt", "gigaam-melfb.f32", "gigaam-vocab.txt", "gigaam-window.f32", "gigaam_v3_e2e.pt"}));

    // A package that changed or broke after compiling is never looked at again.
    folder.writeBytes("gigaam_v3_e2e.pt", "not a model");
    // Loads GigaAM.frozen.pt and never opens the broken package.
    GigaAMEngine second(folder.path());
    EXPECT_EQ(second.transcribe(noise(480)), "2");

    // The compiled model's presence alone decides: a broken one is loaded, and fails.
    folder.writeModel(GigaAMFolder::frameCountModel);
    folder.writeBytes("GigaAM.frozen.pt", "broken");
    // The package is valid again, yet the broken compiled file is still loaded, so construction
    // throws.
    EXPECT_THROW(GigaAMEngine{folder.path()}, SystemError);
}

TEST(TestGigaAMEngine, CountsFramesOfShortAndFullPieces)
{
    GigaAMFolder folder;
    folder.writeModel(GigaAMFolder::frameCountModel);
    GigaAMEngine engine(folder.path());
    // Frames = (n − 320) / 160 + 1 for n ≥ 320, capped at 2499 per piece: 10559 gives 63 + 1 = 64,
    // 10560 gives 65, 400000 gives 2499, and under 320 samples gives none.
    const std::vector<std::pair<std::size_t, QString>> cases = {
        {0, ""},
        {319, ""},
        {320, "1"},
        {479, "1"},
        {480, "2"},
        {10559, "64"},
        {10560, "65"},
        {400000, "2499"},
    };
    for (const auto& [count, expected] : cases)
        EXPECT_EQ(engine.transcribe(noise(count)), expected) << count << " samples";
}

TEST(TestGigaAMEngine, RecordingsShorterThanOneFrameNeverReachTheModel)
{
    GigaAMFolder folder;
    // The model fails unless it is given zero frames, so any real call surfaces as an error.
    folder.writeModel(R"(
def forward(self, features, feature_lengths):
    assert int(feature_lengths[0]) == 0, "the model was called"
    return torch.zeros(1, 1, 257), torch.zeros(1)
)");
    GigaAMEngine engine(folder.path()); // the failing warm-up stays silent
    EXPECT_EQ(engine.transcribe({}), "");
    // Under 320 samples there is no frame, so the model is skipped and the text is empty.
    EXPECT_EQ(engine.transcribe(noise(319)), "");
    // 320 samples make one frame, so the model runs and its failed assertion surfaces as
    // SystemError.
    EXPECT_THROW(engine.transcribe(noise(320)), SystemError);
}

TEST(TestGigaAMEngine, CutsLongRecordingsInTheQuietestWindowOfTheirLastThreeSeconds)
{
    GigaAMFolder folder;
    folder.writeModel(GigaAMFolder::frameCountModel);
    GigaAMEngine engine(folder.path());
    struct Case {
        const char* description;
        std::size_t count;
        std::vector<std::size_t> quiet; // window starts to silence
        QString expected;
    };
    // A cut at 352800 + 1600 q leaves 2204 + 10 q frames before it.
    const std::vector<Case> cases = {
        {"exactly 25 s: no search", 400000, {352000}, "2499"},
        {"first window", 400001, {352000}, "2204 294"},
        {"a middle window", 400001, {352000 + 17 * 1600}, "2374 124"},
        {"last window", 400001, {352000 + 29 * 1600}, "2494 4"},
        {"equally quiet windows: the earliest", 400001, {352000 + 20 * 1600, 352000 + 5 * 1600}, "2254 244"},
        {"three pieces", 800001, {352000 + 29 * 1600, 399200 + 352000}, "2494 2204 299"},
    };
    for (const auto& c : cases) {
        auto samples = noise(c.count);
        for (auto start : c.quiet)
            silenceWindow(samples, start);
        EXPECT_EQ(engine.transcribe(samples), c.expected) << c.description;
    }

    auto zeroTail = noise(400001);
    // An all-zero tail makes every window equally quiet, so the first one wins as in "first
    // window".
    std::fill(zeroTail.begin() + 352000, zeroTail.begin() + 400000, 0.0f);
    EXPECT_EQ(engine.transcribe(zeroTail), "2204 294") << "all-zero last 3 s";
}

TEST(TestGigaAMEngine, ComputesTheLogMelFeaturesOfEachPiece)
{
    for (const std::size_t count : {320u, 8000u, 10560u, 400000u}) {
        const auto samples = noise(count, static_cast<unsigned>(count));
        // The same frame rule as the frame-count test: 320 samples give 1 frame and 400000 give
        // 2499.
        const std::size_t frames = std::min<std::size_t>((count - 320) / 160, 2498) + 1;
        const auto expected = referenceFeatures(samples.data(), frames, GigaAMFolder::hannWindow(), GigaAMFolder::melFilters());
        GigaAMFolder folder;
        // The model gets the piece's frames and no more, each told by feature_lengths.
        folder.writeModel(GigaAMFolder::spellMethod + R"(
def forward(self, features, feature_lengths):
    assert features.size(2) == int(feature_lengths[0]), "features of another width"
    difference = (features - self.expected).abs().max()
    return self.spell(str(int(difference * 10000000.0)) + " " + str(features.size(2)))
)",
            {{"expected", MLTensor({1, 64, static_cast<std::int64_t>(frames)}, expected)}});
        // The model reports its largest feature error in units of 1e-7 and the feature width as
        // its transcript.
        GigaAMEngine engine(folder.path());
        const QStringList figures = engine.transcribe(samples).split(' ');
        ASSERT_EQ(figures.size(), 2) << count;
        // At most 1000 units, so every feature is within 1e-4 of the double-precision reference.
        EXPECT_LE(figures[0].toInt(), 1000) << count << " samples: largest difference in units of 1e-7";
        std::printf("%zu samples: largest difference %s e-7\n", count, qPrintable(figures[0]));
        // The width must equal the piece's frame count, so no padding frames reach the model.
        EXPECT_EQ(figures[1].toLongLong(), static_cast<long long>(frames)) << count << " samples: frames given";
    }
}

TEST(TestGigaAMEngine, MatchesLibtorchsOwnLogMelSpectrogram)
{
    auto samples = noise(400000, 11);
    // Scaling the second half by 0.01 adds quiet frames, so low energies are compared too.
    for (std::size_t i = 200000; i < samples.size(); ++i)
        samples[i] *= 0.01f;
    const auto reference = LibtorchLogMel(GigaAMFolder::hannWindow(), GigaAMFolder::melFilters())(samples.data(), samples.size());
    // 400000 samples give 2499 frames of 64 bands.
    ASSERT_EQ(reference.sizes(), (c10::IntArrayRef{64, 2499}));
    GigaAMFolder folder;
    folder.writeModel(GigaAMFolder::spellMethod + R"(
def forward(self, features, feature_lengths):
    return self.spell(str(int((features - self.expected).abs().max() * 10000000.0)))
)",
        {{"expected", MLTensor({1, 64, 2499}, std::vector<float>(reference.data_ptr<float>(), reference.data_ptr<float>() + 64 * 2499))}});
    GigaAMEngine engine(folder.path());
    const int difference = engine.transcribe(samples).toInt();
    std::printf("largest difference from libtorch: %d e-7\n", difference);
    // Within 1e-4 of libtorch's own spectrogram.
    EXPECT_LE(difference, 1000) << "in units of 1e-7";
}

TEST(TestGigaAMEngine, ClampsBandEnergiesToTheirFloorAndCeiling)
{
    // A constant frame under a flat window has all its power, 320², in bin 0.
    constexpr float power = 102400.0f;
    const std::vector<std::pair<float, float>> bands = {
        {1e5f, std::log(1e9f)}, // 1.024e10: above the ceiling
        {9765.625f, std::log(1e9f)}, // exactly 1e9
        {0.0f, silence}, // no energy at all
        {1e-15f, silence}, // 1.024e-10: below the floor
        {1e-14f, std::log(power * 1e-14f)}, // 1.024e-9: just above it
        {1.0f, std::log(power)},
    };
    // Only row 0 (frequency bin 0) is non-zero, and its column l sets band l's energy to 102400 ×
    // filter; bands 6 to 63 get no energy and expect silence.
    std::vector<float> filters(161 * 64, 0.0f);
    std::vector<float> expected(64 * 2, silence);
    for (std::size_t l = 0; l < bands.size(); ++l) {
        filters[l] = bands[l].first;
        expected[l * 2] = expected[l * 2 + 1] = bands[l].second;
    }
    GigaAMFolder folder;
    // A flat window of ones, so the constant frame's power stays unscaled.
    folder.writeFloats("gigaam-window.f32", std::vector<float>(320, 1.0f));
    folder.writeFloats("gigaam-melfb.f32", filters);
    folder.writeModel(GigaAMFolder::spellMethod + R"(
def forward(self, features, feature_lengths):
    return self.spell(str(int((features == self.expected).sum())))
)",
        {{"expected", MLTensor({1, 64, 2}, expected)}});
    GigaAMEngine engine(folder.path());
    // 480 samples give 2 frames, so all 64 × 2 features must equal their expected values exactly.
    EXPECT_EQ(engine.transcribe(std::vector<float>(480, 1.0f)), QString::number(64 * 2));
}

TEST(TestGigaAMEngine, DecodesTheBestClassOfEachFrameAndCollapsesRuns)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const auto frame = [](std::vector<std::pair<int, float>> scores, float rest) {
        std::vector<float> row(257, rest);
        for (auto [j, score] : scores)
            row[static_cast<std::size_t>(j)] = score;
        return row;
    };
    const auto frames = [](std::vector<std::vector<float>> rows) {
        std::vector<float> all;
        for (auto& row : rows)
            all.insert(all.end(), row.begin(), row.end());
        return MLTensor({1, static_cast<std::int64_t>(rows.size()), 257}, std::move(all));
    };
    struct Case {
        const char* description;
        MLTensor scores;
        MLTensor lengths;
        QString expected;
    };
    // In the default vocabulary id 2 spells "1" up to id 9 spelling "8"; ids 0 and 256 are blanks
    // that give no text but split runs, so repeats collapse only within a run.
    const std::vector<Case> cases = {
        {"tokens with word marks", oneHot({13, 13, 14, 0, 15}), lengths32(5), "привет мир"},
        {"blank 0 and 256 separate equal tokens", oneHot({5, 5, 0, 5, 256, 5, 5}), lengths32(7), "444"},
        {"a frame without any score separates too", oneHot({5, -1, 5}), lengths32(3), "44"},
        {"only word marks", oneHot({11, 0, 11, 11}), lengths32(4), ""},
        {"ids 0 and 256 never give text", oneHot({0, 256, 0}), lengths32(3), ""},
        {"carriage return stays inside", oneHot({16, 2}), lengths32(2), "b\r1"},
        {"a tie goes to the lowest id", frames({frame({{7, 3.0f}, {3, 3.0f}}, 0.0f)}), lengths32(1), "2"},
        {"NaN never wins", frames({frame({{1, nan}, {2, nan}, {9, 2.0f}}, 0.0f), frame({{0, nan}}, -infinity)}), lengths32(2), "8"},
        {"only the valid frames", oneHot({2, 3, 4, 5}), lengths32(2), "12"},
        {"a negative length decodes nothing", oneHot({2, 3}), lengths32(-3), ""},
        {"a length past the scores stops at their end", oneHot({2, 3, 4}), lengths32(10), "123"},
        {"64-bit length", oneHot({2, 3, 4}), MLTensor({1}, std::vector<std::int64_t>{2}), "12"},
        {"floating-point length", oneHot({2, 3, 4}), MLTensor({1}, std::vector<float>{3.0f}), "123"},
    };
    QStringList vocabulary = GigaAMFolder::defaultVocabulary();
    // Blanks get visible entries, so any leak of ids 0 or 256 into the text would show.
    vocabulary[0] = "Z";
    vocabulary[13] = "\u2581при";
    vocabulary[14] = "вет";
    vocabulary[15] = "\u2581мир";
    // Puts a carriage return inside a token to show it is kept, not trimmed.
    vocabulary[16] = "b\r";
    vocabulary[256] = "X";
    vocabulary << "beyond";
    for (const auto& c : cases) {
        GigaAMFolder folder;
        folder.writeVocabulary(vocabulary);
        folder.writeModel(fixedScoresModel, {{"scores", c.scores}, {"lengths", c.lengths}});
        GigaAMEngine engine(folder.path());
        EXPECT_EQ(engine.transcribe(noise(480)), c.expected) << c.description;
    }
}

TEST(TestGigaAMEngine, FindsItsOutputsByShapeInAnyOrder)
{
    // Scores must be [1, frames, 257] and lengths a single value; they are found by shape in a
    // tuple in either order or in a dict next to other tensors, and any other shape gives
    // unexpectedAnswer.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"return self.lengths, self.scores", "12"},
        {"return {'n': self.lengths, 'other': torch.zeros(2, 3), 's': self.scores}", "12"},
        {"return self.scores", unexpectedAnswer},
        {"return self.scores, self.lengths.view(1, 1)", unexpectedAnswer},
        {"return self.scores[:, :, 1:], self.lengths", unexpectedAnswer},
        {"return self.scores, self.lengths[:0]", unexpectedAnswer},
        {"return self.scores[:0], self.lengths", unexpectedAnswer},
    };
    for (const auto& [statement, expected] : cases) {
        GigaAMFolder folder;
        folder.writeModel("def forward(self, features, feature_lengths):\n    " + statement + "\n",
            {{"scores", oneHot({2, 3})}, {"lengths", lengths32(2)}});
        GigaAMEngine engine(folder.path());
        // The inner check only counts when transcribe returns; when it throws, the failure's
        // message is compared instead.
        EXPECT_EQ(failureOf([&] { EXPECT_EQ(engine.transcribe(noise(480)), expected); }),
            expected == unexpectedAnswer ? unexpectedAnswer : QStringLiteral("no error"))
            << statement;
    }
}

TEST(TestGigaAMEngine, JoinsPieceTextsSkippingEmptyOnes)
{
    // The pieces have 2494, 2204 and 299 frames, as in the three-piece cut case.
    GigaAMFolder folder;
    folder.writeModel(GigaAMFolder::spellMethod + R"(
def forward(self, features, feature_lengths):
    n = int(feature_lengths[0])
    if n == 2204:
        return self.spell("  ")
    return self.spell(" " + str(n) + " ")
)");
    GigaAMEngine engine(folder.path());
    auto samples = noise(800001);
    silenceWindow(samples, 352000 + 29 * 1600);
    silenceWindow(samples, 399200 + 352000);
    EXPECT_EQ(engine.transcribe(samples), "2494 299");
}

TEST(TestGigaAMEngine, StopsWhenCancelled)
{
    GigaAMFolder folder;
    folder.writeModel(GigaAMFolder::frameCountModel);
    GigaAMEngine engine(folder.path());

    std::stop_source cancelled;
    // A token already stopped must throw Cancelled before any result.
    cancelled.request_stop();
    EXPECT_THROW(engine.transcribe(noise(480), {}, cancelled.get_token()), Cancelled);

    // 600 s of audio, long enough that the stop request lands before or during the work, which
    // must then end by cancellation.
    const auto recording = noise(600 * 16000);
    std::stop_source stop;
    std::exception_ptr error;
    QString text = "untouched";
    std::thread worker([&] {
        try {
            text = engine.transcribe(recording, {}, stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
    });
    stop.request_stop();
    worker.join();
    EXPECT_TRUE(isCancellation(error));
    // No partial text is assigned when work is cancelled.
    EXPECT_EQ(text, "untouched");
}

// The development model (models/GigaAMV3) reads every held-out sentence, spoken by espeak-ng's
// default voice, the same in the form the engine runs it (its own kernels, bfloat16 products
// where the processor has them) as in float32, and its class scores agree within rounding.
TEST(TestGigaAMEngine, DevelopmentModelReadsTheHeldOutSentencesTheSameInEveryForm)
{
    QTemporaryDir model;
    const QDir source(QStringLiteral(DICTARO_SOURCE_DIR "/models/GigaAMV3"));
    // Works on a copy, since the engine writes its compiled model into the folder it is given.
    for (const QString& name : source.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(source.filePath(name), QDir(model.path()).filePath(name))) << name.toStdString();
    // The false second argument builds the plain form to compare against the default one.
    GigaAMEngine plain(model.path(), false);
    GigaAMEngine tuned(model.path());
    // Both models load the compiled file the engines wrote; they differ only in the last option,
    // set as for plain and tuned.
    MLModel plainModel(QDir(model.path()).filePath(QStringLiteral("GigaAM.frozen.pt")), {MLComputeUnits::all, true, false});
    MLModel tunedModel(QDir(model.path()).filePath(QStringLiteral("GigaAM.frozen.pt")), {MLComputeUnits::all, true, true});
    const auto floats = [&](const char* name) {
        QFile file(model.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
        qFromLittleEndian<float>(bytes.constData(), qsizetype(values.size()), values.data());
        return values;
    };
    const LibtorchLogMel features(floats("gigaam-window.f32"), floats("gigaam-melfb.f32"));

    QTemporaryDir scratch;
    // heldOutSentences and speak come from the helpers; each sentence is synthesized to a sound
    // file and read back as samples.
    const QStringList sentences = heldOutSentences();
    ASSERT_EQ(sentences.size(), 50);
    int right = 0;
    double largest = 0;
    for (const QString& sentence : sentences) {
        SCOPED_TRACE(sentence.toStdString());
        const std::vector<float> samples = AudioFileReader(speak(sentence, QDir(scratch.path()))).read();
        const QString text = plain.transcribe(samples);
        EXPECT_EQ(tuned.transcribe(samples), text);
        // Counts exact readings; at least 30 of 50 are required below.
        right += text == sentence;

        // The same libtorch features go to both models, so any difference comes from the model
        // form alone.
        const at::Tensor input = features(samples.data(), samples.size()).unsqueeze(0).contiguous();
        const MLInputs inputs{{"features", MLTensor({1, 64, input.size(2)}, std::vector<float>(input.data_ptr<float>(), input.data_ptr<float>() + input.numel()))},
            {"feature_lengths", MLTensor({1}, std::vector<std::int32_t>{std::int32_t(input.size(2))})}};
        const MLTensor want = plainModel.prediction(inputs).at(0);
        const MLTensor got = tunedModel.prediction(inputs).at(0);
        ASSERT_EQ(got.shape(), want.shape());
        // The log-probabilities of the classes that matter: each frame's best in float32.
        for (std::int64_t t = 0; t < want.dimension(1); ++t) {
            const float* row = want.data<float>() + t * 257;
            // Each frame's best class in float32; only that class's score is compared, since it
            // decides the decoding.
            const std::int64_t best = std::max_element(row, row + 257) - row;
            largest = std::max(largest, double(std::abs(got.data<float>()[t * 257 + best] - row[best])));
        }
    }
    std::printf("held-out sentences read exactly: %d of 50; largest difference of a frame's best score: %.4f\n", right, largest);
    EXPECT_GE(right, 30);
    // Best scores must agree within 0.05 in every frame of every sentence.
    EXPECT_LT(largest, 0.05);
}
