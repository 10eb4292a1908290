/*
 * Tests the Whisper decoding pieces against the test folder's tokenizer JSON. It covers reading
 * and refusing vocabularies, drawing tokens from scores, masking scores by the timestamp rules and
 * the option flags, splitting token sequences into timed segments, and the compression ratio. A
 * filtered score of minus infinity marks a token as ruled out, and allowed() reads a filtered
 * vector back as the ranges the cases state. Broken vocabularies are built by reparsing the good
 * JSON with one edit, and failureOf turns whatever the parse throws into a string the cases
 * compare.
 */
#include "Base/LocalFailure.h"
#include "Services/WhisperLogitFilters.h"
#include "Services/WhisperSegmentSeeker.h"
#include "Services/WhisperTokenizer.h"
#include "Services/WhisperTokenSampler.h"
#include "Services/WhisperWindowDecoder.h"
#include "helpers/WhisperFolder.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace {

using namespace WhisperTokens;
// The score a filter leaves on a token it rules out; the tests check "> never" to see whether a
// token is still possible.
constexpr float never = -std::numeric_limits<float>::infinity();

const WhisperTokenizer& tokenizer()
{
    // A function-local static, so the JSON is parsed once, on first use, and every test shares the
    // result.
    static const WhisperTokenizer instance = WhisperTokenizer::parse(WhisperFolder::tokenizerJson());
    return instance;
}

QByteArray edited(const std::function<void(QJsonObject&)>& edit)
{
    // Reparses the good file on every call, so edits made for one case never leak into another.
    QJsonObject root = QJsonDocument::fromJson(WhisperFolder::tokenizerJson()).object();
    edit(root);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void editSpecials(QJsonObject& root, const std::function<void(QJsonObject&)>& edit)
{
    // toObject returns a copy, so the edited specials must be inserted back into root for the
    // change to reach the output.
    QJsonObject specials = root.value("specials").toObject();
    edit(specials);
    root.insert("specials", specials);
}

// Returns the LocalFailure message, "other error" for any other std::exception, or "no error" when
// work returns normally, so a wrong kind of failure shows up as a differing string.
QString failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const LocalFailure& failure) {
        return failure.message();
    } catch (const std::exception&) {
        return QStringLiteral("other error");
    }
    return QStringLiteral("no error");
}

// Which tokens the filters leave possible, as the ranges the timestamp rules speak of.
struct Allowed {
    bool text = false; // ordinary tokens
    bool endOfText = false;
    bool controls = false; // special tokens other than the end and the timestamps
    int firstTimestamp = -1; // the earliest timestamp allowed (index), -1: none
    bool operator==(const Allowed&) const = default;
};

Allowed allowed(const std::vector<float>& scores)
{
    Allowed result;
    // Text counts as allowed only if both a word token and a single-byte token survive.
    result.text = scores[hello] > never && scores['a'] > never;
    result.endOfText = scores[endOfText] > never;
    // A language token and startOfLm stand for the control specials.
    result.controls = scores[english] > never && scores[startOfLm] > never;
    // 1501 timestamps run from 0 to 30 s in 0.02 s steps, so index i is i × 0.02 s; timestamp(0.5)
    // is index 25.
    for (int i = 0; i < 1501; ++i)
        if (scores[std::size_t(timestampBegin + i)] > never) {
            result.firstTimestamp = i;
            break;
        }
    return result;
}

std::ostream& operator<<(std::ostream& out, const Allowed& a)
{
    return out << "text " << a.text << ", end " << a.endOfText << ", controls " << a.controls << ", timestamps from "
               << a.firstTimestamp;
}

} // namespace

TEST(TestWhisperDecoding, TokenizerReadsVocabularyAndSpecialTokens)
{
    const WhisperTokenizer& t = tokenizer();
    EXPECT_EQ(t.vocabularySize(), vocabulary);
    EXPECT_EQ(t.ordinaryCount(), ordinary);
    EXPECT_EQ(t.endOfText(), endOfText);
    EXPECT_EQ(t.startOfTranscript(), startOfTranscript);
    EXPECT_EQ(t.transcribe(), transcribe);
    EXPECT_EQ(t.translate(), translate);
    EXPECT_EQ(t.noSpeech(), noSpeech);
    EXPECT_EQ(t.noTimestamps(), noTimestamps);
    EXPECT_EQ(t.timestampBegin(), timestampBegin);
    // The blank token that blank suppression acts on is the space token.
    EXPECT_EQ(t.blank(), std::optional<int>(space));
    EXPECT_EQ(t.languageToken("ru"), std::optional<int>(russian));
    EXPECT_EQ(t.languageToken("en"), std::optional<int>(english));
    EXPECT_EQ(t.languageToken("fr"), std::nullopt);
    EXPECT_EQ(t.languageCode(german), "de");
    // The test vocabulary has three languages (en, ru, de), which is why "fr" has no token.
    EXPECT_EQ(t.languages().size(), 3u);
    EXPECT_TRUE(t.isTimestamp(timestamp(30.0)));
    // timestamp(30.0) is the last timestamp; the id after it is not one.
    EXPECT_FALSE(t.isTimestamp(timestamp(30.0) + 1));

    // "п" is 0xD0 0xBF: two byte tokens that only make a character together.
    EXPECT_EQ(t.text({0xD0, timestamp(1.0), 0xBF, privet, english, mir, endOfText}), "п привет мир");
    // In the line above, the timestamp and specials are left out of the text, and the two bytes of
    // "п" still join across the timestamp; a lead byte with nothing after it decodes to one
    // replacement character.
    EXPECT_EQ(t.text({0xD0}), QString(QChar::ReplacementCharacter));

    // Vocabularies before v3 name the no-speech token "nocaptions".
    const auto older = WhisperTokenizer::parse(edited([](QJsonObject& root) {
        // take removes the "<|nospeech|>" entry and reinserts its id under the old name, so only
        // the name changes.
        editSpecials(root, [](QJsonObject& s) { s.insert("<|nocaptions|>", s.take("<|nospeech|>")); });
    }));
    EXPECT_EQ(older.noSpeech(), noSpeech);
}

TEST(TestWhisperDecoding, TokenizerRefusesBrokenFiles)
{
    // Every broken case expects this same message; the case names serve only as SCOPED_TRACE
    // labels.
    const QString broken = QStringLiteral("Повреждён токенизатор Whisper");
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"not JSON", "tokens"},
        {"not an object", "[]"},
        {"no tokens", edited([](QJsonObject& r) { r.remove("tokens"); })},
        {"no ordinary tokens", edited([](QJsonObject& r) { r.insert("tokens", QJsonArray()); })},
        {"token not base64", edited([](QJsonObject& r) {
             QJsonArray tokens = r.value("tokens").toArray();
             // Index 5 lies in the ordinary range, so this breaks an ordinary token, not a special
             // one.
             tokens[5] = "not base64!";
             r.insert("tokens", tokens);
         })},
        {"empty token", edited([](QJsonObject& r) {
             QJsonArray tokens = r.value("tokens").toArray();
             tokens[5] = "";
             r.insert("tokens", tokens);
         })},
        {"no end of text", edited([](QJsonObject& r) {
             editSpecials(r, [](QJsonObject& s) { s.insert("<|other|>", s.take("<|endoftext|>")); });
         })},
        {"no transcribe", edited([](QJsonObject& r) {
             editSpecials(r, [](QJsonObject& s) { s.insert("<|other|>", s.take("<|transcribe|>")); });
         })},
        {"no languages", edited([](QJsonObject& r) {
             editSpecials(r, [](QJsonObject& s) {
                 s.insert("<|lang1|>", s.take("<|en|>"));
                 s.insert("<|lang2|>", s.take("<|ru|>"));
                 s.insert("<|lang3|>", s.take("<|de|>"));
             });
         })},
        {"a gap in the ids", edited([](QJsonObject& r) {
             // Moving "<|de|>" to id vocabulary, one past the last valid id, leaves a hole at its
             // old id.
             editSpecials(r, [](QJsonObject& s) { s.insert("<|de|>", vocabulary); });
         })},
        {"an id used twice", edited([](QJsonObject& r) {
             editSpecials(r, [](QJsonObject& s) { s.insert("<|de|>", russian); });
         })},
        {"a special id among the ordinary", edited([](QJsonObject& r) {
             // Id 5 is below ordinaryCount, so a special would collide with an ordinary token.
             editSpecials(r, [](QJsonObject& s) { s.insert("<|extra|>", 5); });
         })},
        {"a fractional id", edited([](QJsonObject& r) {
             editSpecials(r, [](QJsonObject& s) { s.insert("<|de|>", 265.5); });
         })},
        {"timestamps out of order", edited([](QJsonObject& r) {
             editSpecials(r, [](QJsonObject& s) {
                 // Swapping the ids of 0.02 s and 0.04 s makes timestamp ids no longer rise with
                 // time.
                 const QJsonValue first = s.value("<|0.02|>");
                 s.insert("<|0.02|>", s.value("<|0.04|>"));
                 s.insert("<|0.04|>", first);
             });
         })},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { WhisperTokenizer::parse(json); }), broken);
    }
    // A missing file fails with something other than LocalFailure, which failureOf reports as
    // "other error".
    EXPECT_EQ(failureOf([] { WhisperTokenizer::load("/nonexistent/whisper-tokenizer.json"); }), "other error");
}

TEST(TestWhisperDecoding, SamplerTakesTheBestAtZeroAndDrawsFromTheTopFiveAbove)
{
    WhisperTokenSampler sampler(42);
    // The list holds a suppressed entry and a NaN; NaN > never is false, so total leaves both out,
    // matching the normaliser the sampler is expected to use.
    const std::vector<float> scores{1.0f, 3.0f, 3.0f, never, 2.5f, 2.0f, 1.5f, 0.5f, std::nanf("")};
    double total = 0;
    for (const float s : scores)
        if (s > never)
            total += std::exp(double(s));
    // Temperature 0 means no draw: the highest score is taken.
    const auto sample = sampler.sample(scores, 0.0f, 5);
    EXPECT_EQ(sample.token, 1); // the first of two equal bests
    // logProbability is the log-softmax over all live scores, not just the top five: 3 −
    // ln(total).
    EXPECT_NEAR(sample.logProbability, 3.0 - std::log(total), 1e-5);

    // The five best are 1, 2, 4, 5, 6; draws follow softmax(score / T) among them only.
    std::map<int, int> counts;
    // With 20000 draws, frequencies are checked to within 0.015 of the expected shares.
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const auto drawn = sampler.sample(scores, 0.5f, 5);
        ++counts[drawn.token];
        EXPECT_NEAR(drawn.logProbability, scores[std::size_t(drawn.token)] - std::log(total), 1e-5);
    }
    EXPECT_EQ(counts.size(), 5u);
    const std::vector<int> top{1, 2, 4, 5, 6};
    double weights = 0;
    for (const int token : top)
        weights += std::exp(double(scores[std::size_t(token)]) / 0.5);
    for (const int token : top)
        EXPECT_NEAR(double(counts[token]) / draws, std::exp(double(scores[std::size_t(token)]) / 0.5) / weights, 0.015)
            << token;

    // A suppressed token is never drawn, even when fewer than five are left.
    const std::vector<float> two{never, 1.0f, never, 0.5f};
    for (int i = 0; i < 200; ++i) {
        const int token = sampler.sample(two, 1.0f, 5).token;
        EXPECT_TRUE(token == 1 || token == 3);
    }
    // With every token suppressed there is nothing to draw, and sample fails with a LocalFailure.
    EXPECT_EQ(failureOf([&] { sampler.sample({never, never}, 0.0f, 5); }), "Неожиданный ответ Whisper");
}

TEST(TestWhisperDecoding, LogitFiltersFollowWhispersTimestampRules)
{
    struct Case {
        const char* name;
        std::vector<int> sampled;
        Allowed expected;
    };
    // Traced with the indexes: after a lone opening timestamp, timestamps are barred. Inside a
    // segment they must be strictly later (26 > 25 for 0.5 s). Just after a closing timestamp, the
    // same one may repeat (50) and text is barred. After a pair, timestamps are barred again. In
    // the next segment, they must pass 50.
    const std::vector<Case> cases{
        {"first token", {}, {false, false, false, 0}},
        {"after the first timestamp", {timestamp(0.5)}, {true, true, true, -1}},
        {"inside a segment", {timestamp(0.5), hello}, {true, true, true, 26}},
        {"a segment just closed", {timestamp(0.5), hello, timestamp(1.0)}, {false, true, true, 50}},
        {"a pair of timestamps", {timestamp(0.5), hello, timestamp(1.0), timestamp(1.0)}, {true, true, true, -1}},
        {"the second segment", {timestamp(0.5), hello, timestamp(1.0), timestamp(1.0), world}, {true, true, true, 51}},
    };
    WhisperDecodingOptions options;
    const WhisperLogitFilters filters(tokenizer(), options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text far more likely than any timestamp, so only the rules decide.
        std::vector<float> scores(vocabulary, 0.0f);
        // Timestamps sit 20 below text, so they cannot outweigh it and only the ordering rules
        // decide.
        std::fill(scores.begin() + timestampBegin, scores.end(), -20.0f);
        filters.apply(scores, c.sampled);
        EXPECT_EQ(allowed(scores), c.expected);
        // In timestamp mode the no-timestamps token is ruled out in every case.
        EXPECT_EQ(scores[noTimestamps], never);
        // Space follows the text verdict in each case here, so blank suppression does not change
        // it.
        EXPECT_EQ(scores[space] > never, c.expected.text);
    }

    // Together the timestamps outweigh the best text token (ln 1501 ≈ 7.3 > 5): text goes.
    std::vector<float> scores(vocabulary, 0.0f);
    // Thirty-one timestamps at 0 give a combined log weight of ln 1501 ≈ 7.31; hello at 5 loses
    // and only timestamps remain, while at 8 (next block) it wins and the usual allowance returns.
    scores[hello] = 5.0f;
    filters.apply(scores, {timestamp(0.5), hello});
    EXPECT_EQ(allowed(scores), (Allowed{false, false, false, 26}));
    scores.assign(vocabulary, 0.0f);
    scores[hello] = 8.0f;
    filters.apply(scores, {timestamp(0.5), hello});
    EXPECT_EQ(allowed(scores), (Allowed{true, true, true, 26}));
}

TEST(TestWhisperDecoding, BlankSuppressionAndSuppressedTokensWithoutTimestamps)
{
    WhisperDecodingOptions options;
    options.withoutTimestamps = true;
    // Id 100000 is beyond the vocabulary; apply must take it without failing or touching other
    // scores.
    options.suppressTokens = {'x', 100000};
    const WhisperLogitFilters filters(tokenizer(), options);
    std::vector<float> scores(vocabulary, 0.0f);
    // At the first token, blank suppression rules out both the space and the end of text.
    filters.apply(scores, {});
    EXPECT_EQ(scores[space], never);
    EXPECT_EQ(scores[endOfText], never);
    EXPECT_EQ(scores['x'], never);
    EXPECT_EQ(scores[hello], 0.0f);
    // Without timestamps, timestamp scores are left alone.
    EXPECT_EQ(scores[timestampBegin], 0.0f);

    scores.assign(vocabulary, 0.0f);
    // After one sampled token the blank rule no longer applies, but the suppressTokens list still
    // does.
    filters.apply(scores, {hello});
    EXPECT_EQ(scores[space], 0.0f);
    EXPECT_EQ(scores[endOfText], 0.0f);
    EXPECT_EQ(scores['x'], never);

    options.suppressBlank = false;
    options.suppressTokens.clear();
    scores.assign(vocabulary, 0.0f);
    WhisperLogitFilters(tokenizer(), options).apply(scores, {});
    EXPECT_EQ(scores[space], 0.0f);
    EXPECT_EQ(scores[endOfText], 0.0f);
}

TEST(TestWhisperDecoding, SegmentsFollowTimestampPairs)
{
    struct Expected {
        double start;
        double end;
        QString text;
    };
    struct Case {
        const char* name;
        std::vector<int> tokens;
        std::vector<Expected> segments;
        std::size_t consumed;
    };
    // Window and offsets are in samples at 16 kHz: a 20 s window starting at 10 s, so segment
    // times come out shifted by 10.
    const std::size_t window = 20 * 16000;
    // consumed tells how far the next window moves. A final single timestamp uses the whole
    // window. A final pair stops at its time (2.0 s = 32000). Cut-off text falls back to the last
    // closed pair (1.0 s = 16000). Text with no closing timestamp runs to the window end (10 + 20
    // = 30 s).
    const std::vector<Case> cases{
        {"one segment", {timestamp(0.2), hello, world, timestamp(1.5)}, {{10.2, 11.5, " hello world"}}, window},
        {"ends on one timestamp",
            {timestamp(0), hello, timestamp(1.0), timestamp(1.0), world, timestamp(2.0)},
            {{10.0, 11.0, " hello"}, {11.0, 12.0, " world"}},
            window},
        // The model stopped after a closed pair: the rest is heard again from 2.0 s.
        {"ends on a pair",
            {timestamp(0), hello, timestamp(1.0), timestamp(1.0), world, timestamp(2.0), timestamp(2.0)},
            {{10.0, 11.0, " hello"}, {11.0, 12.0, " world"}},
            2 * 16000},
        // Text cut off by the length limit after a closed pair.
        {"unfinished", {timestamp(0), hello, timestamp(1.0), timestamp(1.0), world}, {{10.0, 11.0, " hello"}}, 16000},
        {"no timestamps", {hello, world}, {{10.0, 30.0, " hello world"}}, window},
        // The model opened the text with a timestamp and ended without closing it.
        {"only an opening timestamp", {timestamp(0.3), hello, world}, {{10.3, 30.0, " hello world"}}, window},
        {"unclosed after a single one", {timestamp(0.2), hello, timestamp(1.0), world}, {{10.2, 11.0, " hello world"}}, window},
        {"nothing", {}, {}, window},
        {"only a start", {timestamp(0)}, {}, window},
        // A pair at the very start would not move the window on.
        {"pair at the start", {timestamp(0), timestamp(0)}, {}, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = WhisperSegmentSeeker::split(c.tokens, tokenizer(), 10 * 16000, window);
        // consumed is compared for every case, including those that yield no segments.
        EXPECT_EQ(result.consumed, c.consumed);
        ASSERT_EQ(result.segments.size(), c.segments.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_NEAR(result.segments[i].start, c.segments[i].start, 1e-9);
            EXPECT_NEAR(result.segments[i].end, c.segments[i].end, 1e-9);
            EXPECT_EQ(result.segments[i].text, c.segments[i].text);
        }
    }
}

TEST(TestWhisperDecoding, CompressionRatioIsZlibs)
{
    // Lengths from Python's zlib.compress at its default level.
    EXPECT_NEAR(WhisperWindowDecoder::compressionRatio(QStringLiteral("ab").repeated(40)), 80.0 / 13.0, 1e-12);
    // The ratio is UTF-8 byte length over compressed length: this 43-character string is 75 bytes.
    EXPECT_NEAR(WhisperWindowDecoder::compressionRatio(QStringLiteral("привет мир, как дела? привет мир, как дела?")),
        75.0 / 53.0, 1e-12);
    // Short varied text compresses to more bytes than it has (51 > 44), so the ratio drops below
    // 1.
    EXPECT_NEAR(WhisperWindowDecoder::compressionRatio(QStringLiteral("The quick brown fox jumps over the lazy dog.")),
        44.0 / 51.0, 1e-12);
    // An empty string gives 0 rather than a division by an empty compressed length.
    EXPECT_EQ(WhisperWindowDecoder::compressionRatio(QString()), 0.0);
}
