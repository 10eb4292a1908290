#include <benchmark/benchmark.h>

#include "Services/PersonalDictionary.h"

#include <QStringList>
#include <QUuid>

#include <random>

namespace {

const QStringList syllables{
    QStringLiteral("ка"),
    QStringLiteral("тор"),
    QStringLiteral("ли"),
    QStringLiteral("ном"),
    QStringLiteral("ре"),
    QStringLiteral("ви"),
    QStringLiteral("ста"),
    QStringLiteral("ген"),
    QStringLiteral("ду"),
    QStringLiteral("мо"),
    QStringLiteral("ks"),
    QStringLiteral("git"),
    QStringLiteral("ja"),
    QStringLiteral("va"),
    QStringLiteral("py"),
};

QString word(std::mt19937& random, int syllableCount)
{
    std::uniform_int_distribution<qsizetype> pick(0, syllables.size() - 1);
    QString out;
    for (int i = 0; i < syllableCount; ++i)
        out += syllables.at(pick(random));
    return out;
}

// 200 rules of one to three words, the way a user's dictionary of names and terms looks.
QList<DictionaryRule> makeRules(std::mt19937& random, int count = 200)
{
    QList<DictionaryRule> rules;
    std::uniform_int_distribution<int> words(1, 3);
    std::uniform_int_distribution<int> length(2, 4);
    while (rules.size() < count) {
        QStringList phrase;
        for (int w = words(random); w > 0; --w)
            phrase << word(random, length(random));
        rules.append({QUuid::createUuid(), phrase.join(QLatin1Char(' ')), QStringLiteral("Термин"), true});
    }
    return rules;
}

// About 10,000 characters of dictated prose in which every tenth word is a rule's phrase.
QString makeText(std::mt19937& random, const QList<DictionaryRule>& rules)
{
    std::uniform_int_distribution<int> length(1, 4);
    std::uniform_int_distribution<int> tenth(0, 9);
    std::uniform_int_distribution<qsizetype> rule(0, rules.size() - 1);
    QString text;
    while (text.size() < 10000) {
        if (tenth(random) == 0)
            text += tenth(random) < 5 ? rules.at(rule(random)).heard.toUpper() : rules.at(rule(random)).heard;
        else
            text += word(random, length(random));
        text += tenth(random) == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text.left(10000);
}

void BM_Apply200RulesTo10000Characters(benchmark::State& state)
{
    std::mt19937 random(11);
    const QList<DictionaryRule> rules = makeRules(random);
    const QString text = makeText(random, rules);
    for (auto _ : state)
        benchmark::DoNotOptimize(PersonalDictionary::apply(text, rules));
    state.SetLabel(QStringLiteral("%1 characters").arg(text.size()).toStdString());
}
BENCHMARK(BM_Apply200RulesTo10000Characters)->Unit(benchmark::kMicrosecond);

// A text with letters written in two code points ("е" and a combining diaeresis for "ё"), as
// some models write them: it is composed character by character before the search.
void BM_Apply200RulesTo10000DecomposedCharacters(benchmark::State& state)
{
    std::mt19937 random(11);
    const QList<DictionaryRule> rules = makeRules(random);
    QString text = makeText(random, rules);
    text.replace(QStringLiteral("е"), QStringLiteral("е\u0308"));
    for (auto _ : state)
        benchmark::DoNotOptimize(PersonalDictionary::apply(text, rules));
    state.SetLabel(QStringLiteral("%1 code units").arg(text.size()).toStdString());
}
BENCHMARK(BM_Apply200RulesTo10000DecomposedCharacters)->Unit(benchmark::kMicrosecond);

// The first text after a rule was added or toggled pays for compiling the new pattern.
void BM_Apply200ChangedRulesTo10000Characters(benchmark::State& state)
{
    std::mt19937 random(11);
    QList<DictionaryRule> rules = makeRules(random);
    const QString text = makeText(random, rules);
    bool flip = false;
    for (auto _ : state) {
        rules.last().enabled = (flip = !flip);
        benchmark::DoNotOptimize(PersonalDictionary::apply(text, rules));
    }
}
BENCHMARK(BM_Apply200ChangedRulesTo10000Characters)->Unit(benchmark::kMicrosecond);

// A list edited by hand in the settings file: too many phrases for one expression.
void BM_Apply3000RulesTo10000Characters(benchmark::State& state)
{
    std::mt19937 random(11);
    const QList<DictionaryRule> rules = makeRules(random, 3000);
    const QString text = makeText(random, rules);
    for (auto _ : state)
        benchmark::DoNotOptimize(PersonalDictionary::apply(text, rules));
}
BENCHMARK(BM_Apply3000RulesTo10000Characters)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
