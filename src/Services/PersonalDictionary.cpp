#include "Services/PersonalDictionary.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

struct Candidate {
    const DictionaryRule* rule;
    qsizetype characters;
};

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

// PCRE2 spends 10-30 ms JIT-compiling two hundred case-insensitive alternatives, far more
// than the match itself, and the rules rarely change between dictations. Reusing the
// compiled form of an identical pattern changes nothing about the result.
QRegularExpression compiled(const QString& pattern)
{
    thread_local QRegularExpression last;
    if (last.pattern() != pattern) {
        last = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
        last.optimize();
    }
    return last;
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
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString apply(const QString& text, const QList<DictionaryRule>& rules)
{
    QList<Candidate> sorted;
    for (const DictionaryRule& rule : rules) {
        if (rule.enabled && !rule.heard.isEmpty())
            sorted.append({&rule, characterCount(rule.heard)});
    }
    if (sorted.isEmpty())
        return text;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Candidate& a, const Candidate& b) { return a.characters > b.characters; });

    QString alternatives;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            alternatives += QLatin1Char('|');
        alternatives += literalPattern(sorted.at(i).rule->heard);
    }
    // Letters and numbers of every script count as word characters, so "kotlin2" or
    // "гит хабы" never match; PCRE2 in UTF mode folds case over all of Unicode.
    const QRegularExpression expression = compiled(
        QLatin1String("(?<![\\p{L}\\p{N}_])(?:") + alternatives + QLatin1String(")(?![\\p{L}\\p{N}_])"));
    if (!expression.isValid())
        return text;

    QList<Match> matches;
    QRegularExpressionMatchIterator iterator = expression.globalMatch(text);
    while (iterator.hasNext()) {
        const QRegularExpressionMatch match = iterator.next();
        matches.append({match.capturedStart(), match.capturedLength()});
    }
    if (matches.isEmpty())
        return text;

    // Back to front, so the ranges still to be replaced keep their offsets.
    QString result = text;
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const QStringView found = QStringView(text).mid(match->start, match->length);
        for (const Candidate& candidate : sorted) {
            // The case-insensitive comparison folds code unit by code unit, so a phrase of
            // another length can never compare equal; skipping it keeps many matches cheap.
            if (candidate.rule->heard.size() == found.size() && sameHeard(candidate.rule->heard, found)) {
                result.replace(match->start, match->length, candidate.rule->written);
                break;
            }
        }
    }
    return result;
}

} // namespace PersonalDictionary
