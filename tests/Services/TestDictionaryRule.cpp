/*
 * Pins down the JSON form of dictionary rules. encodeList writes a compact array with upper-case
 * ids and escaped strings. decodeList accepts ids in any letter case, any key order, extra keys
 * and whitespace, but it rejects the whole list when any one object is malformed or the data is
 * not an array. decodeReadable keeps every rule it can read and reports in whole whether the list
 * decoded completely. Encoding and then decoding must give back equal rules.
 */
#include <gtest/gtest.h>

#include "Services/DictionaryRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Written here in lower case; the encoder must print it in upper case.
const QUuid firstId = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"));

TEST(DictionaryRule, EncodesCompactArrayWithUpperCaseIds)
{
    // The second rule's strings hold a quote, a backslash and a newline, so escaping is exercised.
    const QList<DictionaryRule> rules{
        {firstId, QStringLiteral("гит хаб"), QStringLiteral("GitHub"), true},
        {QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000ab")), QStringLiteral("a \"q\" \\"),
            QStringLiteral("line\nbreak"), false},
    };
    const QByteArray data = DictionaryRule::encodeList(rules);
    // Keys come in the order id, heard, written, enabled with no whitespace; Cyrillic text stays
    // unescaped while quotes, backslashes and newlines are escaped.
    EXPECT_EQ(data.toStdString(),
        std::string("[{\"id\":\"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B\",\"heard\":\"гит хаб\","
                    "\"written\":\"GitHub\",\"enabled\":true},"
                    "{\"id\":\"00000000-0000-0000-0000-0000000000AB\",\"heard\":\"a \\\"q\\\" \\\\\","
                    "\"written\":\"line\\nbreak\",\"enabled\":false}]"));
    // The exact output decodes to the same rules, so the format round-trips.
    EXPECT_EQ(DictionaryRule::decodeList(data), rules);
    // An empty list encodes as "[]".
    EXPECT_EQ(DictionaryRule::encodeList({}), QByteArray("[]"));
}

TEST(DictionaryRule, ReadsIdsInEitherCaseAndIgnoresOtherKeys)
{
    struct Case {
        const char* name;
        const char* json;
    } const cases[] = {
        {"UpperCase", R"([{"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","heard":"h","written":"w","enabled":true}])"},
        {"LowerCase", R"([{"id":"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b","heard":"h","written":"w","enabled":true}])"},
        {"MixedCaseOtherOrderExtraKeysWhitespace",
            "[ {\"enabled\" : true, \"extra\": [1, {}], \"written\":\"w\",\n"
            "   \"heard\":\"h\", \"id\":\"6f1C2a3B-4D5E-4F60-8A9B-0C1D2E3F4A5B\"} ]"},
    };
    // The cases differ only in id case, key order, extra keys and whitespace, so each must decode
    // to this one rule.
    const QList<DictionaryRule> expected{{firstId, QStringLiteral("h"), QStringLiteral("w"), true}};
    for (const Case& c : cases)
        EXPECT_EQ(DictionaryRule::decodeList(QByteArray(c.json)), expected) << c.name;
}

TEST(DictionaryRule, RefusesTheWholeListForOneBrokenObject)
{
    // A valid object comes first in every list, so a failure shows that one bad object spoils
    // rules that would otherwise be read.
    const char* good = R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","heard":"h","written":"w","enabled":true})";
    struct Case {
        const char* name;
        const char* object;
    } const cases[] = {
        {"MissingEnabled", R"({"id":"00000000-0000-0000-0000-000000000001","heard":"h","written":"w"})"},
        {"MissingId", R"({"heard":"h","written":"w","enabled":true})"},
        {"MissingHeard", R"({"id":"00000000-0000-0000-0000-000000000001","written":"w","enabled":true})"},
        {"MissingWritten", R"({"id":"00000000-0000-0000-0000-000000000001","heard":"h","enabled":true})"},
        {"EnabledAsNumber", R"({"id":"00000000-0000-0000-0000-000000000001","heard":"h","written":"w","enabled":1})"},
        {"EnabledAsString",
            R"({"id":"00000000-0000-0000-0000-000000000001","heard":"h","written":"w","enabled":"true"})"},
        {"HeardAsNull", R"({"id":"00000000-0000-0000-0000-000000000001","heard":null,"written":"w","enabled":true})"},
        {"WrittenAsNumber", R"({"id":"00000000-0000-0000-0000-000000000001","heard":"h","written":5,"enabled":true})"},
        {"IdAsNumber", R"({"id":1,"heard":"h","written":"w","enabled":true})"},
        {"IdNotUuid", R"({"id":"not-a-uuid","heard":"h","written":"w","enabled":true})"},
        {"IdWithBraces", R"({"id":"{00000000-0000-0000-0000-000000000001}","heard":"h","written":"w","enabled":true})"},
        {"IdWithoutHyphens", R"({"id":"00000000000000000000000000000001","heard":"h","written":"w","enabled":true})"},
        {"IdWithBadDigit", R"({"id":"00000000-0000-0000-0000-00000000000g","heard":"h","written":"w","enabled":true})"},
        {"NotAnObject", R"("rule")"},
    };
    for (const Case& c : cases) {
        // Builds "[good,bad]" for each case.
        const QByteArray data = QByteArray("[") + good + "," + c.object + "]";
        EXPECT_FALSE(DictionaryRule::decodeList(data).has_value()) << c.name;
    }
}

TEST(DictionaryRule, RefusesDataThatIsNotAnArray)
{
    // Covers empty input, an object, null, a quoted string, an unclosed array, trailing garbage,
    // bytes that are not UTF-8 and a bare number.
    const char* const cases[] = {"", "{}", "null", "\"[]\"", "[", "[]x", "\xff\xfe", "42"};
    for (const char* json : cases)
        EXPECT_FALSE(DictionaryRule::decodeList(QByteArray(json)).has_value()) << json;
    // An empty array is a valid empty list, unlike the failures above, which give no value.
    EXPECT_EQ(DictionaryRule::decodeList("[]"), QList<DictionaryRule>());
}

TEST(DictionaryRule, ReadsEveryRuleThatCanBeReadWhenTheListDoesNotDecodeWhole)
{
    // The strings hold commas, quotes and brackets, so the salvaged rules must keep their text
    // intact.
    const char* gitHub = R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","heard":"гит хаб, \"ok\"","written":"[GitHub]","enabled":true})";
    const char* java = R"({"id":"00000000-0000-0000-0000-0000000000AB","heard":"java","written":"Java","enabled":false})";
    const QList<DictionaryRule> both{{firstId, QStringLiteral("гит хаб, \"ok\""), QStringLiteral("[GitHub]"), true},
        {QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000ab")), QStringLiteral("java"),
            QStringLiteral("Java"), false}};
    struct Case {
        const char* name;
        QByteArray data;
        QList<DictionaryRule> rules;
        // True only when the whole data decodes as a valid list.
        bool whole;
    } const cases[] = {
        {"ValidList", QByteArray("[") + gitHub + "," + java + "]", both, true},
        {"InvalidUtf8InOneRule",
            QByteArray("[") + gitHub + R"(,{"id":"00000000-0000-0000-0000-000000000001","heard":"Kotl)" + '\xff'
                + R"(n","written":"Kotlin","enabled":true},)" + java + "]",
            both, false},
        {"OneRuleMissingEnabled",
            QByteArray("[") + gitHub + R"(,{"id":"00000000-0000-0000-0000-000000000001","heard":"h","written":"w"},)"
                + java + "]",
            both, false},
        {"OneRuleNotAnObject", QByteArray("[") + gitHub + ",[1,{}],\"rule\"," + java + "]", both, false},
        {"CutShort", QByteArray("[") + gitHub + "," + java + R"(,{"id":"00000000-)", both, false},
        {"NotJsonAtAll", QByteArray("not json"), {}, false},
        {"AnObject", QByteArray(gitHub), {}, false},
    };
    for (const Case& c : cases) {
        const DictionaryRule::Readable readable = DictionaryRule::decodeReadable(c.data);
        EXPECT_EQ(readable.rules, c.rules) << c.name;
        EXPECT_EQ(readable.whole, c.whole) << c.name;
    }
}

TEST(DictionaryRule, ReadsTheNilUuid)
{
    const auto rules = DictionaryRule::decodeList(
        R"([{"id":"00000000-0000-0000-0000-000000000000","heard":"h","written":"w","enabled":false}])");
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 1);
    // The all-zero id is accepted as a rule's id rather than refused.
    EXPECT_TRUE(rules->first().id.isNull());
    EXPECT_FALSE(rules->first().enabled);
}

} // namespace
