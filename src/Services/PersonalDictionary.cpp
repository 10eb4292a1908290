#include "Services/PersonalDictionary.h"

QString PersonalDictionary::apply(const QString& text, const QList<DictionaryRule>&)
{
    return text;
}
