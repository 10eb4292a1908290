/*
 * Tests how the app model keeps its personal dictionary: adding rules with trimming, length and
 * count limits, duplicate checks that ignore case and Unicode form, toggling and removing by id,
 * and storing the list as JSON bytes under the "local.dictionary" key. Each harness can take a
 * setup step that writes the stored value before the model loads it, and stored() reads the raw
 * bytes back. Loading never rewrites the store; only the next save does. A value that cannot be
 * fully read loads what it can and is copied byte for byte to a file beside the settings.
 */
#include "helpers/ModelDoubles.h"

#include "Services/PersonalDictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <ostream>

// Lets googletest print QString values as quoted UTF-8 in failure messages, instead of raw bytes.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Stored with lower-case ids; a later save writes ids in upper case, which the toggle and remove
// tests rely on.
const QByteArray lowerCaseList =
    R"([{"id":"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b","heard":"гит хаб","written":"GitHub","enabled":true},)"
    R"({"id":"00000000-0000-0000-0000-0000000000ab","heard":"java","written":"Java","enabled":false}])";
const QUuid gitHubId = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"));
// The remove and toggle tests show id matching ignores case, so this id also matches stored
// entries written with "AB".
const QUuid javaId = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000ab"));

QString repeated(const QString& unit, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// A QVariant so a case can store either bytes or a string; the model reads only bytes as a rule
// list.
std::function<void(Defaults&)> storing(const QVariant& value)
{
    return [value](Defaults& d) { d.setObject(QStringLiteral("local.dictionary"), value); };
}

QByteArray stored(const ModelHarness& h)
{
    return h.defaults->data(QStringLiteral("local.dictionary")).value_or(QByteArray("<none>"));
}

// Trimming removes Unicode whitespace at both ends, including no-break, line and paragraph
// separators, ideographic space and NEL, but keeps inner spaces and zero-width space. Limits apply
// after trimming: heard at most 100 and written at most 300 characters. Lengths are counted in
// visible characters, so 100 skin-toned emoji pass although each uses several UTF-16 units, as do
// 300 two-codepoint flags.
TEST(AppModelDictionary, AddTrimsCountsAndRefuses)
{
    const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD");
    struct Case {
        const char* name;
        QString heard;
        QString written;
        bool added;
        QString storedHeard;
        QString storedWritten;
    } const cases[] = {
        {"Spaces", u"  Привет  "_qs, u"Hello"_qs, true, u"Привет"_qs, u"Hello"_qs},
        {"UnicodeSpacesAndBreaks", u"\u00A0\u2028\t Привет\u3000\n\u0085"_qs, u"\r\n Hello \u2029\u000B\u000C"_qs, true,
            u"Привет"_qs, u"Hello"_qs},
        {"InnerSpacesKept", u" гит  хаб "_qs, u" Git Hub "_qs, true, u"гит  хаб"_qs, u"Git Hub"_qs},
        {"ZeroWidthSpaceIsNoWhiteSpace", u"\u200Bkotlin"_qs, u"Kotlin"_qs, true, u"\u200Bkotlin"_qs, u"Kotlin"_qs},
        {"BlankHeard", u" \n\t "_qs, u"Hello"_qs, false, {}, {}},
        {"BlankWritten", u"привет"_qs, u"\u3000"_qs, false, {}, {}},
        {"EmptyBoth", QString(), QString(), false, {}, {}},
        {"Heard100", repeated(u"ж"_qs, 100), u"x"_qs, true, repeated(u"ж"_qs, 100), u"x"_qs},
        {"Heard101", repeated(u"ж"_qs, 101), u"x"_qs, false, {}, {}},
        {"Heard100AfterTrimming", u"  "_qs + repeated(u"ж"_qs, 100) + u"  "_qs, u"x"_qs, true, repeated(u"ж"_qs, 100),
            u"x"_qs},
        {"Written300", u"x"_qs, repeated(u"w"_qs, 300), true, u"x"_qs, repeated(u"w"_qs, 300)},
        {"Written301", u"x"_qs, repeated(u"w"_qs, 301), false, {}, {}},
        {"Heard100EmojiWithSkinTones", repeated(emoji, 100), u"x"_qs, true, repeated(emoji, 100), u"x"_qs},
        {"Heard101EmojiWithSkinTones", repeated(emoji, 101), u"x"_qs, false, {}, {}},
        {"Heard100DecomposedYo", repeated(u"е\u0308"_qs, 100), u"x"_qs, true, repeated(u"е\u0308"_qs, 100), u"x"_qs},
        {"Written300Flags", u"x"_qs, repeated(u"\U0001F1F7\U0001F1FA"_qs, 300), true, u"x"_qs,
            repeated(u"\U0001F1F7\U0001F1FA"_qs, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h(false, false);
        QSignalSpy changed(h.model.get(), &AppModel::dictionaryRulesChanged);
        EXPECT_EQ(h.model->addDictionaryRule(c.heard, c.written), c.added);
        // A refused add must leave no rules, write nothing to defaults and emit no change signal.
        if (!c.added) {
            EXPECT_TRUE(h.model->dictionaryRules().isEmpty());
            EXPECT_FALSE(h.defaults->contains(QStringLiteral("local.dictionary")));
            EXPECT_EQ(changed.count(), 0);
            continue;
        }
        ASSERT_EQ(h.model->dictionaryRules().size(), 1);
        const DictionaryRule& rule = h.model->dictionaryRules().first();
        EXPECT_EQ(rule.heard, c.storedHeard);
        EXPECT_EQ(rule.written, c.storedWritten);
        EXPECT_TRUE(rule.enabled);
        EXPECT_FALSE(rule.id.isNull());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(stored(h), DictionaryRule::encodeList(h.model->dictionaryRules()));
    }
}

TEST(AppModelDictionary, DuplicateHeardInAnyCaseIsRefused)
{
    ModelHarness h(false, false);
    ASSERT_TRUE(h.model->addDictionaryRule(u"Привет"_qs, u"Hello"_qs));
    ASSERT_TRUE(h.model->addDictionaryRule(u"ёлка"_qs, u"ель"_qs));
    ASSERT_TRUE(h.model->addDictionaryRule(u"kotlin"_qs, u"Kotlin"_qs));
    // Disables the kotlin rule, so the cases check that disabled rules still block duplicates.
    h.model->toggleDictionaryRule(h.model->dictionaryRules().last().id);
    const QByteArray before = stored(h);
    struct Case {
        QString heard;
        bool added;
    } const cases[] = {
        {u"привет"_qs, false},
        {u"ПРИВЕТ"_qs, false},
        {u"  пРиВеТ \n"_qs, false},
        {u"ЁЛКА"_qs, false},
        {u"Ёлка"_qs, false},
        {u"KOTLIN"_qs, false}, // the disabled rule counts too
        // "е" with a combining diaeresis is the same letter as "ё".
        {u"е\u0308лка"_qs, false},
        {u"Е\u0308ЛКА"_qs, false},
        {u"елка"_qs, true},
        {u"привет!"_qs, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.model->addDictionaryRule(c.heard, u"other"_qs), c.added) << c.heard.toStdString();
    // Three set-up rules plus the two accepted cases give five, and the first rule keeps its own
    // written text.
    EXPECT_EQ(h.model->dictionaryRules().size(), 5);
    EXPECT_EQ(h.model->dictionaryRules().at(0).written, u"Hello"_qs);
    EXPECT_NE(stored(h), before);
}

// The heard phrase is stored and saved exactly as typed in decomposed form, but duplicates are
// checked on one normal form, so the composed "ёж" is refused.
TEST(AppModelDictionary, APhraseIsStoredAsTypedAndComparedInOneNormalForm)
{
    ModelHarness h(false, false);
    const QString decomposed = u"Е\u0308ж"_qs;
    ASSERT_TRUE(h.model->addDictionaryRule(decomposed, u"Ёжик"_qs));
    EXPECT_EQ(h.model->dictionaryRules().first().heard, decomposed);
    EXPECT_FALSE(h.model->addDictionaryRule(u"ёж"_qs, u"другое"_qs));
    EXPECT_EQ(h.model->dictionaryRules().size(), 1);
    const auto reloaded = DictionaryRule::decodeList(stored(h));
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->first().heard, decomposed);
}

// The list holds at most 200 rules. The 201st is refused without a save or signal, and removing
// any rule makes room for it again at the end of the list.
TEST(AppModelDictionary, TheTwoHundredAndFirstRuleIsRefused)
{
    ModelHarness h(false, false);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(h.model->addDictionaryRule(u"слово "_qs + QString::number(i), u"Слово"_qs)) << i;
    const QByteArray full = stored(h);
    QSignalSpy changed(h.model.get(), &AppModel::dictionaryRulesChanged);
    EXPECT_FALSE(h.model->addDictionaryRule(u"слово 200"_qs, u"Слово"_qs));
    EXPECT_EQ(h.model->dictionaryRules().size(), 200);
    EXPECT_EQ(stored(h), full);
    EXPECT_EQ(changed.count(), 0);
    // Room again once a rule is gone.
    h.model->removeDictionaryRule(h.model->dictionaryRules().at(10).id);
    EXPECT_TRUE(h.model->addDictionaryRule(u"слово 200"_qs, u"Слово"_qs));
    EXPECT_EQ(h.model->dictionaryRules().last().heard, u"слово 200"_qs);
}

TEST(AppModelDictionary, ToggleFlipsTheRuleAndSaves)
{
    ModelHarness h(false, false, storing(lowerCaseList));
    ASSERT_EQ(h.model->dictionaryRules().size(), 2);
    QSignalSpy changed(h.model.get(), &AppModel::dictionaryRulesChanged);

    // An unknown id leaves the stored bytes exactly as loaded, lower-case ids included.
    h.model->toggleDictionaryRule(QUuid::createUuid());
    EXPECT_EQ(stored(h), lowerCaseList) << "an unknown id saves nothing";
    EXPECT_EQ(changed.count(), 0);

    h.model->toggleDictionaryRule(javaId);
    EXPECT_TRUE(h.model->dictionaryRules().at(1).enabled);
    EXPECT_TRUE(h.model->dictionaryRules().at(0).enabled);
    EXPECT_EQ(changed.count(), 1);
    // A save writes keys in id, heard, written, enabled order with upper-case ids, so the bytes
    // differ from what was loaded.
    EXPECT_EQ(stored(h).toStdString(),
        std::string(R"([{"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","heard":"гит хаб","written":"GitHub",)"
                    R"("enabled":true},{"id":"00000000-0000-0000-0000-0000000000AB","heard":"java",)"
                    R"("written":"Java","enabled":true}])"));

    h.model->toggleDictionaryRule(gitHubId);
    EXPECT_FALSE(h.model->dictionaryRules().at(0).enabled);
    EXPECT_EQ(DictionaryRule::decodeList(stored(h)), h.model->dictionaryRules());
}

// Both stored ids equal javaId once case is ignored; only the first match is flipped.
TEST(AppModelDictionary, ToggleChangesOnlyTheFirstRuleWithTheId)
{
    const QByteArray twice =
        R"([{"id":"00000000-0000-0000-0000-0000000000AB","heard":"a","written":"A","enabled":true},)"
        R"({"id":"00000000-0000-0000-0000-0000000000ab","heard":"b","written":"B","enabled":true}])";
    ModelHarness h(false, false, storing(twice));
    h.model->toggleDictionaryRule(javaId);
    EXPECT_FALSE(h.model->dictionaryRules().at(0).enabled);
    EXPECT_TRUE(h.model->dictionaryRules().at(1).enabled);
}

// Remove drops every entry matching the id, in either case, and keeps the rest in order. It saves
// even when nothing matched, which rewrites the lower-case id in upper case, but it signals only
// on a real change.
TEST(AppModelDictionary, RemoveDropsEveryRuleWithTheIdAndAlwaysSaves)
{
    const QByteArray list =
        R"([{"id":"00000000-0000-0000-0000-000000000001","heard":"a","written":"A","enabled":true},)"
        R"({"id":"00000000-0000-0000-0000-0000000000ab","heard":"b","written":"B","enabled":true},)"
        R"({"id":"00000000-0000-0000-0000-000000000003","heard":"c","written":"C","enabled":false},)"
        R"({"id":"00000000-0000-0000-0000-0000000000AB","heard":"d","written":"D","enabled":true}])";
    ModelHarness h(false, false, storing(list));
    ASSERT_EQ(h.model->dictionaryRules().size(), 4);
    QSignalSpy changed(h.model.get(), &AppModel::dictionaryRulesChanged);

    h.model->removeDictionaryRule(QUuid::createUuid());
    EXPECT_EQ(h.model->dictionaryRules().size(), 4);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stored(h), DictionaryRule::encodeList(h.model->dictionaryRules())) << "saved although unchanged";
    EXPECT_NE(stored(h), list);

    h.model->removeDictionaryRule(javaId);
    ASSERT_EQ(h.model->dictionaryRules().size(), 2);
    EXPECT_EQ(h.model->dictionaryRules().at(0).heard, u"a"_qs);
    EXPECT_EQ(h.model->dictionaryRules().at(1).heard, u"c"_qs);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(DictionaryRule::decodeList(stored(h)), h.model->dictionaryRules());
}

// Loading never rewrites the store. An object without "enabled" is skipped while its valid
// neighbour loads, and non-JSON bytes or a string instead of bytes give no rules.
TEST(AppModelDictionary, StoredRulesLoadOrAreIgnoredWithoutTouchingThem)
{
    const QByteArray missingEnabled =
        R"([{"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","heard":"a","written":"A","enabled":true},)"
        R"({"id":"00000000-0000-0000-0000-000000000002","heard":"b","written":"B"}])";
    struct Case {
        const char* name;
        QVariant value;
        qsizetype rules;
    } const cases[] = {
        {"LowerCaseIds", lowerCaseList, 2},
        {"UpperCaseIds", DictionaryRule::encodeList(*DictionaryRule::decodeList(lowerCaseList)), 2},
        {"ObjectMissingEnabled", missingEnabled, 1},
        {"NotJson", QByteArray("not json"), 0},
        {"StringNotData", QString::fromUtf8(lowerCaseList), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h(false, false, storing(c.value));
        EXPECT_EQ(h.model->dictionaryRules().size(), c.rules);
        EXPECT_EQ(h.defaults->contains(QStringLiteral("local.dictionary")), true);
        // A string value is checked as a string, since it must stay stored as it was and not turn
        // into bytes.
        if (c.value.typeId() == QMetaType::QByteArray)
            EXPECT_EQ(stored(h), c.value.toByteArray()) << "left untouched";
        else
            EXPECT_EQ(h.defaults->string(QStringLiteral("local.dictionary")), c.value.toString());
    }
    // The exact decoded fields of the lower-case list, including the disabled second rule.
    ModelHarness h(false, false, storing(lowerCaseList));
    const QList<DictionaryRule> expected{{gitHubId, u"гит хаб"_qs, u"GitHub"_qs, true},
        {javaId, u"java"_qs, u"Java"_qs, false}};
    EXPECT_EQ(h.model->dictionaryRules(), expected);
}

// A rule with one invalid UTF-8 byte is skipped while valid rules load, and non-JSON data loads
// nothing. Both are copied to a file beside the settings, and a fully valid list leaves no copy.
// The inner block destroys the harness before the restart reads the saved rules.
TEST(AppModelDictionary, WhatCannotBeReadIsKeptInAFileOfItsOwnAndTheRestLoads)
{
    const QByteArray gitHub = R"({"id":"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B","heard":"гит хаб","written":"GitHub","enabled":true})";
    const QByteArray java = R"({"id":"00000000-0000-0000-0000-0000000000AB","heard":"java","written":"Java","enabled":false})";
    // One byte changed inside one rule: "Kotlin" became "Kotl\xffn", not UTF-8 any more.
    const QByteArray kotlin =
        R"({"id":"00000000-0000-0000-0000-000000000001","heard":"Kotl)" + QByteArray(1, '\xff') + R"(n","written":"Kotlin","enabled":true})";
    const QList<DictionaryRule> readable{{gitHubId, u"гит хаб"_qs, u"GitHub"_qs, true}, {javaId, u"java"_qs, u"Java"_qs, false}};
    struct Case {
        const char* name;
        QByteArray stored;
        QList<DictionaryRule> loaded;
        bool kept;
    } const cases[] = {
        {"OneDamagedRuleAmongValidOnes", '[' + gitHub + ',' + kotlin + ',' + java + ']', readable, true},
        {"NotJsonAtAll", QByteArray("Kotlin -> Котлин, GitHub"), {}, true},
        {"ValidList", '[' + gitHub + ',' + java + ']', readable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<DictionaryRule> saved;
        QString keptIn;
        {
            ModelHarness h(false, false, storing(c.stored));
            const QFileInfo settings(h.defaults->fileName());
            EXPECT_EQ(h.model->dictionaryRules(), c.loaded);
            EXPECT_EQ(stored(h), c.stored) << "nothing is written at start";
            QFile file(settings.filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The settings file must hold the stored bytes with the invalid byte written as its
            // escape sequence, and only when the case contains that byte.
            EXPECT_EQ(file.readAll().contains("Kotl\\xffn"), c.stored.contains('\xff')) << "the file's own escape";
            keptIn = h.model->unreadableDictionary();
            const QStringList copies =
                settings.dir().entryList({settings.completeBaseName() + ".unreadable-dictionary*"}, QDir::Files);
            if (c.kept) {
                EXPECT_EQ(copies, QStringList{QFileInfo(keptIn).fileName()});
                EXPECT_EQ(QFileInfo(keptIn).dir(), settings.dir());
                QFile copy(keptIn);
                EXPECT_TRUE(copy.open(QIODevice::ReadOnly));
                EXPECT_EQ(copy.readAll(), c.stored) << "the copy holds the stored value byte for byte";
            } else {
                EXPECT_EQ(keptIn, QString());
                EXPECT_EQ(copies, QStringList());
            }

            // The next save writes the rules that loaded and the new one, in the usual form.
            ASSERT_TRUE(h.model->addDictionaryRule(u"котлин"_qs, u"Kotlin"_qs));
            EXPECT_EQ(h.model->dictionaryRules().size(), c.loaded.size() + 1);
            EXPECT_EQ(stored(h), DictionaryRule::encodeList(h.model->dictionaryRules()));
            EXPECT_TRUE(h.model->localError().isEmpty()) << h.model->localError().toStdString();
            saved = h.model->dictionaryRules();
            EXPECT_EQ(QFile::exists(keptIn), c.kept) << "a copy stays after the save";
            // Removed so the next case's listing sees only its own copy.
            QFile::remove(keptIn);
        }
        ModelHarness restarted(false, false, storing(DictionaryRule::encodeList(saved)));
        EXPECT_EQ(restarted.model->dictionaryRules(), saved);
        EXPECT_EQ(restarted.model->unreadableDictionary(), QString());
    }
}

// An entry with a numeric id loads no rule, and the next add replaces the broken store with a list
// that decodes back to the model's rules.
TEST(AppModelDictionary, ABrokenStoreIsReplacedByTheNextSave)
{
    ModelHarness h(false, false, storing(QByteArray("[{\"id\":1}]")));
    ASSERT_TRUE(h.model->dictionaryRules().isEmpty());
    ASSERT_TRUE(h.model->addDictionaryRule(u"гит хаб"_qs, u"GitHub"_qs));
    EXPECT_EQ(DictionaryRule::decodeList(stored(h)), h.model->dictionaryRules());
}

// A restart keeps the rules' order and enabled flags. Since the first rule is disabled, apply
// leaves "гит хаб" as it is. Although the java rule comes before java script in the list, the
// two-word phrase still becomes JavaScript, so the shorter rule does not take the start of the
// longer phrase.
TEST(AppModelDictionary, RulesSurviveARestartInOrder)
{
    QByteArray saved;
    QList<DictionaryRule> rules;
    {
        ModelHarness h(false, false);
        ASSERT_TRUE(h.model->addDictionaryRule(u"гит хаб"_qs, u"GitHub"_qs));
        ASSERT_TRUE(h.model->addDictionaryRule(u"java"_qs, u"Java"_qs));
        ASSERT_TRUE(h.model->addDictionaryRule(u"java script"_qs, u"JavaScript"_qs));
        h.model->toggleDictionaryRule(h.model->dictionaryRules().at(0).id);
        saved = stored(h);
        rules = h.model->dictionaryRules();
    }
    ModelHarness restarted(false, false, storing(saved));
    EXPECT_EQ(restarted.model->dictionaryRules(), rules);
    EXPECT_EQ(PersonalDictionary::apply(u"гит хаб, java script и java"_qs, restarted.model->dictionaryRules()),
        u"гит хаб, JavaScript и Java"_qs);
}

} // namespace
