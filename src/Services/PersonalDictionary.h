#pragma once

#include "Services/DictionaryRule.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace PersonalDictionary {
// Replaces every whole-word occurrence of an enabled rule's phrase with its written text.
QString apply(const QString& text, const QList<DictionaryRule>& rules);

// User-perceived characters (grapheme clusters): what the rule limits and the sort count.
qsizetype characterCount(QStringView text);

// The comparison that decides whether two phrases are the same rule.
bool sameHeard(QStringView a, QStringView b);
} // namespace PersonalDictionary
