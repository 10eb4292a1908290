#include <gtest/gtest.h>

#include "Services/PersonalDictionary.h"

#include <QUuid>

#include <ostream>

// Readable failure messages for QString comparisons.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct Phrase {
    const char* heard;
    const char* written;
    bool enabled = true;
};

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

void PrintTo(const ApplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ApplyTable : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTable, RewritesText)
{
    const ApplyCase& c = GetParam();
    EXPECT_EQ(PersonalDictionary::apply(QString::fromUtf8(c.text), c.rules).toStdString(), std::string(c.expected));
}

const QList<DictionaryRule> gitHub = makeRules({{"гит хаб", "GitHub"}});
const QList<DictionaryRule> java = makeRules({{"java", "Java"}, {"java script", "JavaScript"}});
const QList<DictionaryRule> kotlin = makeRules({{"kotlin", "Kotlin"}});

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
    EXPECT_EQ(PersonalDictionary::apply(emoji + QStringLiteral(" abc"), rules), QStringLiteral("long"));
}

TEST(PersonalDictionary, SameHeardIgnoresCaseAcrossScripts)
{
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"ГИТ ХАБ", u"гит хаб"));
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"ЁЛКА", u"ёлка"));
    EXPECT_TRUE(PersonalDictionary::sameHeard(u"ΣΟΦΙΑ", u"σοφια"));
    EXPECT_FALSE(PersonalDictionary::sameHeard(u"ёлка", u"елка"));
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
    EXPECT_EQ(PersonalDictionary::apply(text, first), QStringLiteral("Kotlin и java"));
    QList<DictionaryRule> toggled = first;
    toggled.first().enabled = false;
    EXPECT_EQ(PersonalDictionary::apply(text, toggled), text);
}

TEST(PersonalDictionary, PatternTooLargeToCompileLeavesTextUnchanged)
{
    // 200 phrases of 100 emoji with skin tones exceed what the regular expression engine
    // can compile; the text must come back as it was rather than half-corrected.
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QStringLiteral("\U0001F44D\U0001F3FD");
    QList<DictionaryRule> rules;
    for (int i = 0; i < 200; ++i)
        rules.append({QUuid::createUuid(), emoji + QString::number(i), QStringLiteral("X"), true});
    rules.append({QUuid::createUuid(), QStringLiteral("kotlin"), QStringLiteral("Kotlin"), true});
    const QString text = QStringLiteral("kotlin ") + emoji + QStringLiteral("7");
    EXPECT_EQ(PersonalDictionary::apply(text, rules), text);
    EXPECT_EQ(PersonalDictionary::apply(text, {rules.at(7), rules.last()}), QStringLiteral("Kotlin X"));
}

} // namespace
