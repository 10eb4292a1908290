#pragma once

#include "Services/DictionaryRule.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace PersonalDictionary {
// Replaces every whole-word occurrence of an enabled rule's phrase with its written text. The
// phrases and the text are compared in one Unicode normal form; the text outside the
// replacements comes back as it was.
QString apply(const QString& text, const QList<DictionaryRule>& rules);

// User-perceived characters (grapheme clusters): what the rule limits and the sort count.
qsizetype characterCount(QStringView text);

// The comparison that decides whether two phrases are the same rule: letter case aside, in one
// Unicode normal form ("е" with a combining diaeresis is "ё").
bool sameHeard(QStringView a, QStringView b);
} // namespace PersonalDictionary
