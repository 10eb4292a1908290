#include "Services/PersonalDictionary.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

struct Candidate {
    const DictionaryRule* rule;
    // The phrase in the normal form the text is searched in.
    QString heard;
    qsizetype characters;
};

// Phrases and texts are compared in one Unicode normal form, the composed one: "е" followed by
// a combining diaeresis is then the same letter as "ё", whichever way the user or the model
// wrote it.
QString normalForm(const QString& text)
{
    // A text already in the normal form comes back shared, without a copy.
    return text.normalized(QString::NormalizationForm_C);
}

QString normalForm(QStringView text)
{
    return normalForm(text.toString());
}

// The text in the normal form, and where each of its positions lies in the text as it came.
// Each user-perceived character is composed on its own, so positions between characters map
// back exactly; a position inside a character that composing changed has no counterpart (-1).
struct NormalText {
    QString text;
    // Empty when the text already was in the normal form: every position maps to itself.
    std::vector<qsizetype> original;

    qsizetype toOriginal(qsizetype position) const
    {
        return original.empty() ? position : original[std::size_t(position)];
    }
};

NormalText normalText(const QString& text)
{
    NormalText out{text.normalized(QString::NormalizationForm_C), {}};
    if (out.text == text)
        return out;
    out.text.clear();
    out.text.reserve(text.size());
    out.original.reserve(std::size_t(text.size()) + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        // Most characters are one code unit that composing leaves alone.
        if (character.size() == 1 && QChar::decomposition(character.front().unicode()).isEmpty()) {
            out.original.push_back(start);
            out.text += character.front();
        } else {
            const QString composed = normalForm(character);
            const bool same = composed == character;
            for (qsizetype i = 0; i < composed.size(); ++i)
                out.original.push_back(same ? start + i : i == 0 ? start
                                                                 : -1);
            out.text += composed;
        }
        start = end;
    }
    out.original.push_back(text.size());
    return out;
}

// QRegularExpression::escape turns NUL into "\0", which swallows a following digit as an
// octal escape; spell NUL as a code point instead.
QString literalPattern(const QString& phrase)
{
    QString pattern;
    const QList<QStringView> parts = QStringView(phrase).split(QChar::Null);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            pattern += QLatin1String("\\x{0}");
        pattern += QRegularExpression::escape(parts.at(i));
    }
    return pattern;
}

struct Match {
    qsizetype start;
    qsizetype length;
};

// The sorted phrases, compiled into as many expressions as it takes. One expression for every
// rule stops compiling once the phrases grow past the engine's size limit (long phrases in
// other scripts within the editor's own limits, or a long hand-edited list), and then no rule
// would apply at all.
struct Expressions {
    QString key;
    std::vector<QRegularExpression> expressions;
    // Per sorted phrase: false for one that cannot compile even alone and so never applies.
    std::vector<bool> usable;
};

// Pattern text per expression: far below the engine's limit even for phrases of characters
// that fold to several code points, yet few enough expressions for thousands of rules.
constexpr qsizetype patternBudget = 8000;

QRegularExpression expression(const QStringList& phrases, qsizetype first, qsizetype last)
{
    QString alternatives;
    for (qsizetype i = first; i < last; ++i) {
        if (i > first)
            alternatives += QLatin1Char('|');
        alternatives += phrases.at(i);
    }
    // Letters and numbers of every script count as word characters, so "kotlin2" or
    // "гит хабы" never match; PCRE2 in UTF mode folds case over all of Unicode.
    QRegularExpression result(QLatin1String("(?<![\\p{L}\\p{N}_])(?:") + alternatives
            + QLatin1String(")(?![\\p{L}\\p{N}_])"),
        QRegularExpression::CaseInsensitiveOption);
    if (result.isValid())
        result.optimize();
    return result;
}

// Compiles phrases [first, last) in order, halving any group that does not compile, so a
// phrase that cannot compile costs only itself.
void compileGroup(const QStringList& phrases, qsizetype first, qsizetype last, Expressions& out)
{
    QRegularExpression compiled = expression(phrases, first, last);
    if (compiled.isValid()) {
        out.expressions.push_back(std::move(compiled));
        return;
    }
    if (last - first == 1) {
        out.usable[std::size_t(first)] = false;
        return;
    }
    const qsizetype middle = first + (last - first) / 2;
    compileGroup(phrases, first, middle, out);
    compileGroup(phrases, middle, last, out);
}

// PCRE2 spends 10-30 ms JIT-compiling two hundred case-insensitive alternatives, far more
// than the match itself, and the rules rarely change between dictations. Reusing the
// compiled form of identical phrases changes nothing about the result.
const Expressions& compiled(const QStringList& phrases)
{
    thread_local Expressions last;
    const QString key = phrases.join(QLatin1Char('|'));
    if (last.key == key)
        return last;
    last = Expressions{key, {}, std::vector<bool>(std::size_t(phrases.size()), true)};
    qsizetype first = 0;
    qsizetype size = 0;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        if (i > first && size + phrases.at(i).size() > patternBudget) {
            compileGroup(phrases, first, i, last);
            first = i;
            size = 0;
        }
        size += phrases.at(i).size() + 1;
    }
    compileGroup(phrases, first, phrases.size(), last);
    return last;
}

// Left to right and without overlap, as one expression of all the phrases would find them:
// at each place the earliest phrase in sorted order that matches there wins, and the sorted
// order runs through the expressions one after another.
QList<Match> findAll(const QString& text, const std::vector<QRegularExpression>& expressions)
{
    constexpr qsizetype unsearched = -2;
    constexpr qsizetype exhausted = -1;
    std::vector<Match> next(expressions.size(), Match{unsearched, 0});
    QList<Match> matches;
    qsizetype position = 0;
    for (;;) {
        std::size_t best = expressions.size();
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            if (next[i].start == exhausted)
                continue;
            // A match found from an earlier place that still starts at or after this one is
            // also the first from here.
            if (next[i].start < position) {
                const QRegularExpressionMatch found = expressions[i].match(text, position);
                next[i] = found.hasMatch() ? Match{found.capturedStart(), found.capturedLength()}
                                           : Match{exhausted, 0};
                if (next[i].start == exhausted)
                    continue;
            }
            if (best == expressions.size() || next[i].start < next[best].start)
                best = i;
        }
        if (best == expressions.size())
            return matches;
        matches.append(next[best]);
        position = next[best].start + std::max<qsizetype>(next[best].length, 1);
    }
}

} // namespace

namespace PersonalDictionary {

qsizetype characterCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool sameHeard(QStringView a, QStringView b)
{
    return normalForm(a).compare(normalForm(b), Qt::CaseInsensitive) == 0;
}

QString apply(const QString& text, const QList<DictionaryRule>& rules)
{
    QList<Candidate> sorted;
    for (const DictionaryRule& rule : rules) {
        if (rule.enabled && !rule.heard.isEmpty())
            sorted.append({&rule, normalForm(rule.heard), characterCount(rule.heard)});
    }
    if (sorted.isEmpty())
        return text;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const Candidate& a, const Candidate& b) { return a.characters > b.characters; });

    QStringList phrases;
    phrases.reserve(sorted.size());
    for (const Candidate& candidate : sorted)
        phrases.append(literalPattern(candidate.heard));
    const Expressions& expressions = compiled(phrases);
    const NormalText normal = normalText(text);
    const QList<Match> matches = findAll(normal.text, expressions.expressions);
    if (matches.isEmpty())
        return text;

    // Back to front, so the ranges still to be replaced keep their offsets. What no rule
    // replaces stays exactly as it came, in whatever form it was written.
    QString result = text;
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const qsizetype start = normal.toOriginal(match->start);
        const qsizetype end = normal.toOriginal(match->start + match->length);
        if (start < 0 || end < 0)
            continue; // it would split a character
        const QStringView found = QStringView(normal.text).mid(match->start, match->length);
        for (std::size_t i = 0; i < std::size_t(sorted.size()); ++i) {
            const Candidate& candidate = sorted.at(qsizetype(i));
            // The case-insensitive comparison folds code unit by code unit, so a phrase of
            // another length can never compare equal; skipping it keeps many matches cheap.
            if (expressions.usable[i] && candidate.heard.size() == found.size()
                && candidate.heard.compare(found, Qt::CaseInsensitive) == 0) {
                result.replace(start, end - start, candidate.rule->written);
                break;
            }
        }
    }
    return result;
}

} // namespace PersonalDictionary
