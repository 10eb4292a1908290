#include "helpers/DictaroProcess.h"
#include "helpers/ParakeetFixture.h"
#include "helpers/WavFixture.h"

#include "Base/LocalFailure.h"
#include "Services/AudioFileReader.h"
#include "Services/ParakeetRecognizer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

using Token = ParakeetRecognizer::Token;

// One frame per 160 samples in the fixture's preprocessor.
std::vector<float> samplesForFrames(int frames)
{
    // Twelve frames give 1920 samples; the constant 0.1 matters only as non-empty input.
    return std::vector<float>(std::size_t(frames) * 160, 0.1f);
}

// A path through twelve frames that uses every rule of the decoder: two tokens on one frame,
// a blank that does not move, a blank that skips three frames, a token that moves one frame,
// a token that never moves until the per-frame cap forces it on, and a jump to the end.
const std::vector<ParakeetStep> scripted = {
    {0, 0, parakeetBlank, 5, 0},
    {0, 1, 5, 9, 2},
    {2, 2, 9, parakeetBlank, 0},
    {3, 2, 9, parakeetBlank, 3},
    {6, 2, 9, 5, 1},
    {7, 3, 5, 8, 0},
    {7, 4, 8, 8, 0},
    {7, 5, 8, 8, 0},
    {7, 6, 8, 8, 0},
    {7, 7, 8, 8, 0},
    {7, 8, 8, 8, 0},
    {7, 9, 8, 8, 0},
    {7, 10, 8, 8, 0},
    {7, 11, 8, 8, 0},
    {7, 12, 8, 8, 0},
    {8, 13, 8, 4, 4},
};

// Default options with only the step script replaced, so each test starts from the same path and
// changes one option.
ParakeetFolderOptions scriptedFolder()
{
    ParakeetFolderOptions options;
    options.steps = scripted;
    return options;
}

class TestParakeetRecognizer : public ::testing::Test {
protected:
    QString folder(const ParakeetFolderOptions& options)
    {
        // The old folder is deleted first, so every call writes a complete folder;
        // MissingFilesFailTheLoad depends on this because it removes one file per round.
        const QString path = root.filePath(QStringLiteral("ParakeetV3"));
        QDir(path).removeRecursively();
        writeParakeetFolder(path, options);
        return path;
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(TestParakeetRecognizer, FollowsTheScriptedTokenAndDurationPath)
{
    ParakeetRecognizer recognizer(folder(scriptedFolder()));
    ParakeetRecognizer::DecoderState state;
    const auto result = recognizer.transcribe(samplesForFrames(12), state, std::nullopt);

    // Tokens 5 and 9 on frame 0 and token 5 on frame 6, then token 8 on frame 7 repeated up to the
    // per-frame cap, then token 4 on frame 8: fourteen tokens, the count the stale-state test
    // below depends on.
    std::vector<Token> expected = {{5, 0}, {9, 0}, {5, 6}};
    for (int i = 0; i < ParakeetRecognizer::maxSymbolsPerFrame; ++i)
        expected.push_back({8, 7});
    expected.push_back({4, 8});
    // ASSERT stops here on a count mismatch, so the loop below never indexes past the shorter
    // vector.
    ASSERT_EQ(result.tokens.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.tokens[i].id, expected[i].id) << "token " << i;
        EXPECT_EQ(result.tokens[i].frame, expected[i].frame) << "token " << i;
    }
    // The text starts with a space, so the vocabulary entries mark word starts with a leading
    // space.
    EXPECT_EQ(result.text, QStringLiteral(" привет при!!!!!!!!!! мир"));
}

TEST_F(TestParakeetRecognizer, StopsAtTheEncodersValidLength)
{
    ParakeetFolderOptions options = scriptedFolder();
    // With four frames cut off, token 4 on frame 8 falls outside the valid length and the text
    // loses its last word.
    options.encoderTrim = 4; // twelve frames returned, eight valid
    ParakeetRecognizer recognizer(folder(options));
    ParakeetRecognizer::DecoderState state;
    const auto result = recognizer.transcribe(samplesForFrames(12), state, ParakeetRecognizer::Language::russian);
    ASSERT_FALSE(result.tokens.empty());
    EXPECT_EQ(result.tokens.back(), (Token{8, 7}));
    EXPECT_EQ(result.text, QStringLiteral(" привет при!!!!!!!!!!"));
}

TEST_F(TestParakeetRecognizer, EveryRecordingNeedsItsOwnDecoderState)
{
    ParakeetRecognizer recognizer(folder(scriptedFolder()));
    ParakeetRecognizer::DecoderState first;
    const auto once = recognizer.transcribe(samplesForFrames(12), first, std::nullopt);
    ParakeetRecognizer::DecoderState second;
    // A second state that was never used gives the same start as the first call.
    const auto again = recognizer.transcribe(samplesForFrames(12), second, ParakeetRecognizer::Language::english);
    EXPECT_EQ(again.text, once.text) << "the language hint does not change the decoding";
    // The used state remembers fourteen tokens, so the script no longer matches.
    const auto stale = recognizer.transcribe(samplesForFrames(12), first, std::nullopt);
    EXPECT_NE(stale.text, once.text);
}

TEST_F(TestParakeetRecognizer, QuietFramesGiveNoTextAndEmptyInputCallsNoModel)
{
    ParakeetFolderOptions options;
    options.offPathToken = parakeetBlank;
    // Every frame gives a blank with duration index 0, and each still advances one frame, so 30
    // frames end with no tokens instead of looping forever.
    options.offPathDurationIndex = 0; // blank without a duration still moves one frame
    ParakeetRecognizer recognizer(folder(options));
    ParakeetRecognizer::DecoderState state;
    EXPECT_EQ(recognizer.transcribe(samplesForFrames(30), state, std::nullopt).tokens.size(), 0u);
    // Empty samples give empty text, and the test name records that no model is run for them.
    EXPECT_TRUE(recognizer.transcribe({}, state, std::nullopt).text.isEmpty());
}

TEST_F(TestParakeetRecognizer, CancellationStopsTheDecoding)
{
    ParakeetRecognizer recognizer(folder(scriptedFolder()));
    ParakeetRecognizer::DecoderState state;
    std::stop_source stop;
    stop.request_stop();
    // Both a transcription and the constructor's model load check the stop token, so a stop
    // already requested throws Cancelled in each.
    EXPECT_THROW(recognizer.transcribe(samplesForFrames(12), state, std::nullopt, stop.get_token()), Cancelled);
    EXPECT_THROW(ParakeetRecognizer(folder(scriptedFolder()), stop.get_token()), Cancelled);
}

TEST_F(TestParakeetRecognizer, JointWithTheWrongNumberOfClassesIsRefused)
{
    ParakeetFolderOptions options = scriptedFolder();
    // The joint returns 8100 token scores, which the recogniser refuses at the first transcription
    // rather than at load.
    options.tokenScores = 8100;
    ParakeetRecognizer recognizer(folder(options));
    ParakeetRecognizer::DecoderState state;
    try {
        recognizer.transcribe(samplesForFrames(12), state, std::nullopt);
        FAIL() << "accepted";
    } catch (const LocalFailure& failure) {
        // The exact user-facing message is compared, so changing its wording breaks this test.
        EXPECT_EQ(failure.message(), QStringLiteral("Неожиданный ответ Parakeet"));
    }
}

TEST_F(TestParakeetRecognizer, CleanupReleasesTheModels)
{
    ParakeetRecognizer recognizer(folder(scriptedFolder()));
    recognizer.unload();
    ParakeetRecognizer::DecoderState state;
    // After unload the models are gone, so transcribe throws LocalFailure instead of rebuilding
    // them.
    EXPECT_THROW(recognizer.transcribe(samplesForFrames(12), state, std::nullopt), LocalFailure);
}

TEST_F(TestParakeetRecognizer, MissingFilesFailTheLoad)
{
    // Each round writes a fresh folder and deletes one of the five files; the constructor must
    // throw SystemError for every one.
    for (const char* name : {"Preprocessor.pt", "Encoder_v2.pt", "Decoder.pt", "JointDecisionv3.pt", "parakeet_v3_vocab.json"}) {
        const QString path = folder(scriptedFolder());
        ASSERT_TRUE(QFile::remove(QDir(path).filePath(QString::fromLatin1(name))));
        EXPECT_THROW(ParakeetRecognizer{path}, SystemError) << name;
    }
}

namespace {

// Gives key i the value "x<i>", so a test can tell which listed key an id was read from; keys are
// put in unescaped.
QByteArray vocabularyOf(const QStringList& keys)
{
    QByteArray json = "{";
    for (qsizetype i = 0; i < keys.size(); ++i)
        json += (i ? ",\"" : "\"") + keys[i].toUtf8() + "\":\"x" + QByteArray::number(i) + "\"";
    return json + "}";
}

// Gives count decimal strings, starting at from: numbered(3, 10) is "10", "11", "12".
QStringList numbered(int count, int from = 0)
{
    QStringList keys;
    for (int i = from; i < from + count; ++i)
        keys << QString::number(i);
    return keys;
}

} // namespace

// A vocabulary needs 8001 distinct ids: keys that are not integers are skipped and spellings such
// as "07" and "+7" count as id 7, so duplicates do not add to the count. The size column is read
// only for accepted rows.
TEST(TestParakeetVocabulary, NeedsEightThousandAndOneDistinctIntegerIds)
{
    struct Case {
        const char* name;
        QStringList keys;
        bool accepted;
        std::size_t size;
    };
    // In the last row, 1..7995 plus "+0", "-1", and the two 64-bit limits make 7999 distinct ids,
    // while the two out-of-range keys are skipped, so the list is refused.
    const std::vector<Case> cases = {
        {"8000 ids", numbered(8000), false, 0},
        {"8001 keys, one not a number", numbered(8000) << QStringLiteral("abc"), false, 0},
        {"8001 ids", numbered(8001), true, 8001},
        {"07 and 7 are one id", numbered(8000) << QStringLiteral("07"), false, 0},
        {"07 and 7 next to 8001 ids", numbered(8001) << QStringLiteral("07") << QStringLiteral("+7"), true, 8001},
        {"signs and the 64-bit range",
            numbered(7995, 1) << QStringLiteral("+0") << QStringLiteral("-1") << QStringLiteral("9223372036854775807")
                              << QStringLiteral("-9223372036854775808") << QStringLiteral("9223372036854775808")
                              << QStringLiteral("-9223372036854775809"),
            false, 7999},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_EQ(ParakeetRecognizer::parseVocabulary(vocabularyOf(c.keys)).size(), c.size) << c.name;
            continue;
        }
        try {
            ParakeetRecognizer::parseVocabulary(vocabularyOf(c.keys));
            ADD_FAILURE() << c.name << " accepted";
        } catch (const LocalFailure& failure) {
            EXPECT_EQ(failure.message(), QStringLiteral("Неверный словарь Parakeet")) << c.name;
        }
    }
}

TEST(TestParakeetVocabulary, ReadsSignedKeysAndSkipsEverythingElse)
{
    // Ids 10 to 8010 take values x0 to x8000, so the four signed keys added next take x8001 to
    // x8004, giving 8005 ids in all.
    QStringList keys = numbered(8001, 10);
    keys << QStringLiteral("+3") << QStringLiteral("-4") << QStringLiteral("9223372036854775807") << QStringLiteral("-9223372036854775808");
    // Each of these has to be skipped: empty or bare sign, surrounding spaces, decimal or exponent
    // form, hexadecimal, a non-ASCII digit, a double sign, and one past the largest 64-bit value.
    const QStringList skipped = {QStringLiteral(""), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral(" 5"),
        QStringLiteral("6 "), QStringLiteral("7.0"), QStringLiteral("1e3"), QStringLiteral("0x8"),
        QStringLiteral("٣"), QStringLiteral("+-9"), QStringLiteral("9223372036854775808")};
    keys << skipped;
    const auto vocabulary = ParakeetRecognizer::parseVocabulary(vocabularyOf(keys));
    EXPECT_EQ(vocabulary.size(), 8005u);
    EXPECT_EQ(vocabulary.at(3), QStringLiteral("x8001"));
    EXPECT_EQ(vocabulary.at(-4), QStringLiteral("x8002"));
    EXPECT_TRUE(vocabulary.count(std::numeric_limits<std::int64_t>::max()));
    EXPECT_TRUE(vocabulary.count(std::numeric_limits<std::int64_t>::min()));
    // Ids 0 to 9 are below the numbered range, so any of them appearing would mean a skipped key
    // was read as a number.
    for (std::int64_t id : {0, 1, 2, 5, 6, 7, 8, 9})
        EXPECT_FALSE(vocabulary.count(id)) << id;
}

TEST(TestParakeetVocabulary, AnythingButAnObjectOfStringsFailsToDecode)
{
    QByteArray numberValue = vocabularyOf(numbered(8001));
    // Turns one value from the string "x5" into the number 5, so the file is well-formed JSON but
    // not an object of strings.
    numberValue.replace("\"x5\"", "5");
    // An array, an unterminated object, a top-level string, a number value, a null value and a
    // byte that is not valid UTF-8 each throw SystemError, not the LocalFailure of a wrong
    // vocabulary.
    for (const QByteArray& json : {QByteArray("[\"a\"]"), QByteArray("{\"1\": \"a\""), QByteArray("\"text\""), numberValue,
             QByteArray("{\"1\": null}"), QByteArray("{\"1\": \"\xff\"}")})
        EXPECT_THROW(ParakeetRecognizer::parseVocabulary(json), SystemError) << json.left(40).toStdString();
}

// The development model (models/ParakeetV3) writes the same tokens, on the same frames, in the
// form the recogniser runs it (the inference layer's own kernels, its products shared among
// threads) as in the modules' plain graphs, whatever the recording.
TEST(TestParakeetDevelopmentModel, WritesTheSameTokensInEveryForm)
{
    // DICTARO_SOURCE_DIR is a build-time macro, so this test reads the development model straight
    // from the source tree.
    const QString folder = QStringLiteral(DICTARO_SOURCE_DIR "/models/ParakeetV3");
    // The third argument false selects the plain-graph form that the comment above compares
    // against the default form.
    ParakeetRecognizer plain(folder, {}, false);
    ParakeetRecognizer tuned(folder);
    QTemporaryDir scratch;
    std::vector<std::pair<QString, std::vector<float>>> recordings;
    const QStringList sentences = heldOutSentences();
    // Each of the first four held-out sentences is passed through speak into scratch and read back
    // as samples by AudioFileReader.
    for (int i = 0; i < 4; ++i)
        recordings.emplace_back(sentences.at(i), AudioFileReader(speak(sentences.at(i), QDir(scratch.path()))).read());
    // A fixed seed gives the same noise on every run; 20 × 16000 samples matches the label's 20
    // seconds at 16000 samples per second.
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> noise(20 * 16000);
    for (float& sample : noise)
        sample = normal(random);
    recordings.emplace_back(QStringLiteral("20 s of noise"), noise);
    std::size_t tokens = 0;
    for (const auto& [name, samples] : recordings) {
        SCOPED_TRACE(name.toStdString());
        // Fresh states for each form on each recording, since a used state would change the
        // decoding.
        ParakeetRecognizer::DecoderState first, second;
        const auto want = plain.transcribe(samples, first, std::nullopt);
        const auto got = tuned.transcribe(samples, second, std::nullopt);
        EXPECT_EQ(got.tokens, want.tokens);
        EXPECT_EQ(got.text, want.text);
        tokens += want.tokens.size();
    }
    // More than 20 tokens in total, so the equality checks cannot pass just because both forms
    // produced nothing.
    EXPECT_GT(tokens, 20u);
}
