#pragma once

#include "Services/DictionaryRule.h"

#include <QList>
#include <QString>

namespace PersonalDictionary {
// Replaces every whole-word occurrence of an enabled rule's phrase with its written text.
QString apply(const QString& text, const QList<DictionaryRule>& rules);
} // namespace PersonalDictionary
