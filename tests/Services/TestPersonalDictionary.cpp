/*
 * Tests PersonalDictionary::apply, which rewrites text by replacing every phrase heard in an
 * enabled DictionaryRule with that rule's written text. Table-driven cases fix the matching rules:
 * case is ignored across scripts, ё differs from е but equals е followed by a combining diaeresis,
 * a match must not touch a letter, digit or underscore from any plane, the longest phrase wins
 * with list order breaking ties, and the written text is inserted literally and never scanned
 * again. Further tests cover grapheme-cluster counting with characterCount, the sameHeard
 * comparison, the absence of state between calls, and lists large or broken enough that not every
 * phrase can be compiled, where every rule that can apply still does.
 */
#include <gtest/gtest.h>

#include "Services/PersonalDictionary.h"

#include <QUuid>

#include <functional>

#include <ostream>

// Readable failure messages for QString comparisons.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// enabled defaults to true, so most rows list only the heard and written strings.
struct Phrase {
    const char* heard;
    const char* written;
    bool enabled = true;
};

// Each rule gets a new random id, and the UTF-8 literals are decoded into QString.
QList<DictionaryRule> makeRules(std::initializer_list<Phrase> phrases)
{
    QList<DictionaryRule> rules;
    for (const Phrase& phrase : phrases)
        rules.append({QUuid::createUuid(), QString::fromUtf8(phrase.heard), QString::fromUtf8(phrase.written),
            phrase.enabled});
    return rules;
}

struct ApplyCase {
    const char* name;
    QList<DictionaryRule> rules;
    const char* text;
    const char* expected;
};

// gtest calls this to name a parameter in failure output, so the row's name is printed.
void PrintTo(const ApplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ApplyTable : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTable, RewritesText)
{
    const ApplyCase& c = GetParam();
    // Compared as std::string so that a failure prints readable UTF-8.
    EXPECT_EQ(PersonalDictionary::apply(QString::fromUtf8(c.text), c.rules).toStdString(), std::string(c.expected));
}

const QList<DictionaryRule> gitHub = makeRules({{"гит хаб", "GitHub"}});
// The shorter phrase is listed first, so the longer "java script" winning shows that length, not
// order, decides.
const QList<DictionaryRule> java = makeRules({{"java", "Java"}, {"java script", "JavaScript"}});
const QList<DictionaryRule> kotlin = makeRules({{"kotlin", "Kotlin"}});

// Each row names the rule it pins; for example "java script и java" becomes "JavaScript и Java"
// because the two-word phrase is tried first, "a b" with a→b and b→c gives "b c" because inserted
// text is not scanned again, and in "TextAroundAMatchKeepsItsForm" only the matched span changes
// while decomposed letters elsewhere stay as written.
INSTANTIATE_TEST_SUITE_P(
    PersonalDictionary, ApplyTable,
    testing::Values(
        ApplyCase{"PhraseBeforeFullStop", gitHub, "открой гит хаб.", "открой GitHub."},
        ApplyCase{"TitleCase", gitHub, "Гит Хаб", "GitHub"},
        ApplyCase{"UpperCaseCyrillic", gitHub, "ГИТ ХАБ и гИт хАб", "GitHub и GitHub"},
        ApplyCase{"LetterAfterPhrase", gitHub, "гит хабы", "гит хабы"},
        ApplyCase{"LetterBeforePhrase", gitHub, "агит хаб", "агит хаб"},
        ApplyCase{"YoLowerRuleUpperText", makeRules({{"ёлка", "Ёлочка"}}), "ЁЛКА, ёлка и Ёлка",
            "Ёлочка, Ёлочка и Ёлочка"},
        ApplyCase{"YoUpperRuleLowerText", makeRules({{"ЁЛКА", "ель"}}), "ёлка", "ель"},
        ApplyCase{"YoIsNotYe", makeRules({{"ёлка", "ель"}}), "елка", "елка"},
        // "е" followed by a combining diaeresis is "ё" written in two code points.
        ApplyCase{"DecomposedYoInText", makeRules({{"ёлка", "Ель"}}), "е\u0308лка и Е\u0308ЛКА", "Ель и Ель"},
        ApplyCase{"DecomposedYoInRule", makeRules({{"е\u0308лка", "Ель"}}), "ёлка и ЁЛКА", "Ель и Ель"},
        ApplyCase{"DecomposedYoIsNotYe", makeRules({{"елка", "ель"}}), "е\u0308лка", "е\u0308лка"},
        ApplyCase{"TextAroundAMatchKeepsItsForm", makeRules({{"ёж", "Ёжик"}}), "е\u0308 и е\u0308ж, е\u0308.",
            "е\u0308 и Ёжик, е\u0308."},
        ApplyCase{"DecomposedLettersBeforeAMatch", makeRules({{"kotlin", "Kotlin"}}), "е\u0308е\u0308 kotlin е\u0308",
            "е\u0308е\u0308 Kotlin е\u0308"},
        ApplyCase{"DecomposedLetterAfterPhrase", makeRules({{"ёж", "Ёжик"}}), "ёже\u0308", "ёже\u0308"},
        ApplyCase{"LongerPhraseWinsAtSamePosition", java, "java script и java", "JavaScript и Java"},
        ApplyCase{"LongerPhraseListedFirst", makeRules({{"java script", "JavaScript"}, {"java", "Java"}}),
            "java script и java", "JavaScript и Java"},
        ApplyCase{"EqualLengthsKeepListOrder", makeRules({{"kotlin", "first"}, {"KOTLIN", "second"}}), "Kotlin",
            "first"},
        ApplyCase{"DigitAfter", kotlin, "kotlin2", "kotlin2"},
        ApplyCase{"DigitBefore", kotlin, "2kotlin", "2kotlin"},
        ApplyCase{"UnderscoreBefore", kotlin, "_kotlin", "_kotlin"},
        ApplyCase{"UnderscoreAfter", kotlin, "kotlin_", "kotlin_"},
        ApplyCase{"ArabicIndicDigitAfter", kotlin, "kotlin\u0663", "kotlin\u0663"},
        ApplyCase{"SupplementaryLetterBefore", kotlin, "\U0001D400kotlin", "\U0001D400kotlin"},
        ApplyCase{"SupplementaryDigitAfter", kotlin, "kotlin\U0001D7CE", "kotlin\U0001D7CE"},
        ApplyCase{"EmojiAround", kotlin, "\U0001F600kotlin\U0001F600", "\U0001F600Kotlin\U0001F600"},
        ApplyCase{"PunctuationAround", kotlin, "(kotlin), «kotlin»; kotlin-kotlin",
            "(Kotlin), «Kotlin»; Kotlin-Kotlin"},
        ApplyCase{"StartAndEnd", kotlin, "kotlin", "Kotlin"},
        ApplyCase{"StartAndEndOfLines", kotlin, "kotlin\nkotlin", "Kotlin\nKotlin"},
        ApplyCase{"DollarTemplateIsLiteral", makeRules({{"цена", "$1 и $0"}}), "цена", "$1 и $0"},
        ApplyCase{"BackslashIsLiteral", makeRules({{"слэш", "a\\1\\\\b"}}), "слэш", "a\\1\\\\b"},
        ApplyCase{"HeardMetacharactersAreLiteral", makeRules({{"c++", "C++"}, {"a.b", "AB"}}), "c++ axb a.b",
            "C++ axb AB"},
        ApplyCase{"DisabledRule", makeRules({{"kotlin", "Kotlin", false}}), "kotlin", "kotlin"},
        ApplyCase{"DisabledLongerRuleLeavesShorter", makeRules({{"java", "Java"}, {"java script", "JS", false}}),
            "java script", "Java script"},
        ApplyCase{"EmptyHeard", makeRules({{"", "X"}}), "any text", "any text"},
        ApplyCase{"NoRules", {}, "kotlin", "kotlin"},
        ApplyCase{"OutputNotScannedAgain", makeRules({{"a", "b"}, {"b", "c"}}), "a b", "b c"},
        ApplyCase{"ReplacementChangesLength", makeRules({{"js", "JavaScript"}, {"питон", "Py"}}),
            "js, питон, js, питон", "JavaScript, Py, JavaScript, Py"}));

TEST(PersonalDictionary, NulInHeardMatchesLiterally)
{
    QString heard = QStringLiteral("a");
    heard += QChar::Null;
    heard += QStringLiteral("1");
    const QList<DictionaryRule> rules{{QUuid::createUuid(), heard, QStringLiteral("X"), true}};
    EXPECT_EQ(PersonalDictionary::apply(heard + QStringLiteral(" a\u0001"), rules), QStringLiteral("X a\u0001"));
}

// Counts grapheme clusters: a thumb with a skin tone is 1, a ZWJ family is 1, two flag pairs are
// 2, and "\r\n" counts as one, so "a\r\nb" is 3.
TEST(PersonalDictionary, CountsGraphemeClusters)
{
    struct Case {
        QString text;
        qsizetype characters;
    } const cases[] = {
        {QString(), 0},
        {QStringLiteral("Привет"), 6},
        {QStringLiteral("е\u0308лка"), 4},
        {QStringLiteral("\U0001F44D\U0001F3FD"), 1},
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},
        {QStringLiteral("\U0001F1F7\U0001F1FA\U0001F1EB\U0001F1F7"), 2},
        {QStringLiteral("a\r\nb"), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonalDictionary::characterCount(c.text), c.characters) << c.text.toStdString();
}

TEST(PersonalDictionary, SortsByCharactersNotCodeUnits)
{
    // Two emoji with skin tones are 8 code units but 2 characters; "abc" is longer.
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD");
    const QList<DictionaryRule> rules{
        {QUuid::createUuid(), emoji + QStringLiteral(" a"), QStringLiteral("short"), true},
        {QUuid::createUuid(), emoji + QStringLiteral(" abc"), QStringLiteral("long"), true},
    };
    // The longer phrase, six characters against four, is the one applied, so the result is "long".
    EXPECT_EQ(PersonalDictionary::apply(emoji + QStringLiteral(" abc"), rules), QStringLiteral("long"));
}

TEST(PersonalDictionary, SameHeardIgnoresCaseAcrossScripts)
{
    // Only whole strings are compared: case differences in Cyrillic and Greek are equal, composed
    // and decomposed ё are equal, е is not ё, and a prefix is not equal.
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"ГИТ ХАБ", u"гит хаб"));
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"ЁЛКА", u"ёлка"));
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"ΣΟΦΙΑ", u"σοφια"));
    EXPECT_FALSE(PersonalDictionary::sameHeard(u"ёлка", u"елка"));
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"е\u0308лка", u"ёлка"));
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"ЁЛКА", u"е\u0308лка"));
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"Е\u0308ЛКА", u"ёлка"));
    EXPECT_FALSE(PersonalDictionary::sameHeard(u"е\u0308лка", u"елка"));
    EXPECT_FALSE(PersonalDictionary::sameHeard(u"гит", u"гит хаб"));
}

} // namespace

namespace {

TEST(PersonalDictionary, EachCallUsesItsOwnRules)
{
    const QString text = QStringLiteral("kotlin и java");
    const QList<DictionaryRule> first = makeRules({{"kotlin", "Kotlin"}});
    const QList<DictionaryRule> second = makeRules({{"java", "Java"}});
    EXPECT_EQ(PersonalDictionary::apply(text, first), QStringLiteral("Kotlin и java"));
    EXPECT_EQ(PersonalDictionary::apply(text, second), QStringLiteral("kotlin и Java"));
    // Applying first again gives the first result again, so the second call left nothing behind.
    EXPECT_EQ(PersonalDictionary::apply(text, first), QStringLiteral("Kotlin и java"));
    QList<DictionaryRule> toggled = first;
    toggled.first().enabled = false;
    // A copy with its only rule disabled leaves the text as it was.
    EXPECT_EQ(PersonalDictionary::apply(text, toggled), text);
}

QString fromCodePoints(std::initializer_list<char32_t> points)
{
    // fromUcs4 turns each code point into one or two UTF-16 units, so supplementary characters
    // come out as surrogate pairs.
    QString text;
    for (char32_t point : points)
        text += QString::fromUcs4(&point, 1);
    return text;
}

// The largest lists a user can build in the editor: 200 rules of 100 characters, every one of
// them written with four-byte code points, far past what one regular expression can hold.
struct LargeList {
    // Test name printed by PrintTo below and used for the generated test name.
    const char* name;
    // The i-th character (0 to 99) of the i-th phrase as the rule stores it, and as the text says it.
    std::function<QString(int rule, int character)> stored;
    // How the same character is spoken in the text, which may differ in case from the stored form.
    std::function<QString(int rule, int character)> spoken;
    friend void PrintTo(const LargeList& list, std::ostream* out) { *out << list.name; }
};

class LargestEditorLists : public testing::TestWithParam<LargeList> {};

TEST_P(LargestEditorLists, EveryRuleApplies)
{
    const LargeList& list = GetParam();
    QList<DictionaryRule> rules;
    QStringList spoken, expected;
    // Builds 200 phrases of 100 characters each, checked with characterCount, each replaced by
    // R<rule>.
    for (int rule = 0; rule < 200; ++rule) {
        QString heard, said;
        for (int character = 0; character < 100; ++character) {
            heard += list.stored(rule, character);
            said += list.spoken(rule, character);
        }
        ASSERT_EQ(PersonalDictionary::characterCount(heard), 100);
        rules.append({QUuid::createUuid(), heard, QStringLiteral("R%1").arg(rule), true});
        spoken << said;
        expected << QStringLiteral("R%1").arg(rule);
    }
    // An ordinary rule comes last, so it still has to apply when the long rules come before it.
    rules.append({QUuid::createUuid(), QStringLiteral("kotlin"), QStringLiteral("Kotlin"), true});
    spoken << QStringLiteral("kotlin");
    expected << QStringLiteral("Kotlin");
    // Joined with ", " so that each phrase stands as a separate word; splitting the result on the
    // same separator puts each piece next to its expected replacement.
    const QString result = PersonalDictionary::apply(spoken.join(QStringLiteral(", ")), rules);
    const QStringList words = result.split(QStringLiteral(", "));
    ASSERT_EQ(words.size(), expected.size()) << result.left(200).toStdString();
    QStringList missed;
    for (qsizetype i = 0; i < words.size(); ++i)
        if (words.at(i) != expected.at(i))
            missed << expected.at(i);
    EXPECT_TRUE(missed.isEmpty()) << missed.size() << " rules did not apply: " << missed.join(", ").toStdString();
}

// 11 hands and 5 skin tones: 55 different characters, each of two four-byte code points.
QString hand(int index)
{
    // index % 11 picks the hand and index / 11 % 5 the tone; index 12 gives U+1F447 with tone
    // U+1F3FC.
    return fromCodePoints({char32_t(0x1F446 + index % 11), char32_t(0x1F3FB + index / 11 % 5)});
}

// Deseret capitals (U+10400...) and their small letters 40 code points on.
QString deseret(int index, bool small)
{
    // small adds 40, moving from a capital to its small letter.
    return fromCodePoints({char32_t(0x10400 + index % 40 + (small ? 40 : 0))});
}

// Emoji rows use hand(rule % 55) for characters 0 to 97, hand(rule / 55) for 98 and hand(0) for
// 99, so rules 1 and 56 differ only at character 98; Deseret rows use rule % 40 for 99 characters
// and rule / 40 for the last, so all 200 phrases differ and each must be matched on its own.
INSTANTIATE_TEST_SUITE_P(
    PersonalDictionary, LargestEditorLists,
    testing::Values(
        LargeList{"EmojiWithSkinTones",
            [](int rule, int character) { return hand(character < 98 ? rule % 55 : character == 98 ? rule / 55
                                                                                                   : 0); },
            [](int rule, int character) { return hand(character < 98 ? rule % 55 : character == 98 ? rule / 55
                                                                                                   : 0); }},
        // Supplementary letters with case: the capitals stored, the small letters spoken.
        LargeList{"DeseretInAnotherCase",
            [](int rule, int character) { return deseret(character < 99 ? rule % 40 : rule / 40, false); },
            [](int rule, int character) { return deseret(character < 99 ? rule % 40 : rule / 40, true); }}),
    [](const testing::TestParamInfo<LargeList>& info) { return std::string(info.param.name); });

// A list edited by hand in the settings file knows no limit of 200 rules.
TEST(PersonalDictionary, AHandEditedListOfThreeThousandRulesAllApply)
{
    QByteArray json = "[";
    // Puts a comma before every entry except the first; the strings are inserted unescaped, which
    // these contain nothing to break.
    auto add = [&](const QString& heard, const QString& written) {
        if (json.size() > 1)
            json += ",\n";
        json += QStringLiteral(R"({"id": "%1", "heard": "%2", "written": "%3", "enabled": true})")
                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), heard, written)
                    .toUtf8();
    };
    // Its written text is itself a heard phrase, which the last case uses to show output is not
    // rescanned.
    add(QStringLiteral("alpha"), QStringLiteral("термин номер 7"));
    for (int i = 0; i < 2998; ++i)
        add(QStringLiteral("термин номер %1").arg(i), QStringLiteral("Term %1").arg(i));
    // Listed last but longer than every other phrase, so it is tried first.
    add(QStringLiteral("термин номер 5 и ещё"), QStringLiteral("LONG"));
    json += "]";
    // decodeList returns no value for input it cannot read, so the assertions stop the test before
    // *rules is used.
    std::optional<QList<DictionaryRule>> rules = DictionaryRule::decodeList(json);
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 3000);

    struct Case {
        QString text;
        QString expected;
    } const cases[] = {
        {QStringLiteral("термин номер 0"), QStringLiteral("Term 0")},
        {QStringLiteral("ТЕРМИН НОМЕР 1500 и Термин Номер 2997."), QStringLiteral("Term 1500 и Term 2997.")},
        {QStringLiteral("термин номер 5 и ещё, термин номер 5 и всё"), QStringLiteral("LONG, Term 5 и всё")},
        {QStringLiteral("термин номер 29970"), QStringLiteral("термин номер 29970")},
        // The written text of one rule is never taken for the heard phrase of another.
        {QStringLiteral("alpha"), QStringLiteral("термин номер 7")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonalDictionary::apply(c.text, *rules).toStdString(), c.expected.toStdString());

    QStringList every, written;
    for (int i = 0; i < 2998; ++i) {
        every << QStringLiteral("термин номер %1").arg(i);
        written << QStringLiteral("Term %1").arg(i);
    }
    // All 2998 numbered phrases in one text, so every rule must apply in a single call.
    EXPECT_EQ(PersonalDictionary::apply(every.join(QStringLiteral("; ")), *rules), written.join(QStringLiteral("; ")));
}

// A phrase the expression engine cannot take even alone costs only its own rule.
TEST(PersonalDictionary, ARuleThatCannotCompileIsSkippedAlone)
{
    // A phrase of 70000 letters and one that starts with a lone high surrogate; the rules placed
    // among them must still apply.
    const QString giant(70000, QLatin1Char('a'));
    const QString loneSurrogate = QString(QChar(0xD800)) + QStringLiteral("x");
    QList<DictionaryRule> rules = makeRules({{"kotlin", "Kotlin"}, {"гит хаб", "GitHub"}});
    rules.insert(1, {QUuid::createUuid(), giant, QStringLiteral("GIANT"), true});
    rules.append({QUuid::createUuid(), loneSurrogate, QStringLiteral("BROKEN"), true});
    EXPECT_EQ(PersonalDictionary::apply(QStringLiteral("kotlin и гит хаб"), rules), QStringLiteral("Kotlin и GitHub"));
    // The giant rule gave no "GIANT" even when its phrase is in the text, while "kotlin" after it
    // is still replaced.
    EXPECT_EQ(PersonalDictionary::apply(giant + QStringLiteral(" kotlin"), rules), giant + QStringLiteral(" Kotlin"));
}

} // namespace
