#include "Services/DictionaryRule.h"

QByteArray DictionaryRule::encodeList(const QList<DictionaryRule>&)
{
    return QByteArrayLiteral("[]");
}

std::optional<QList<DictionaryRule>> DictionaryRule::decodeList(const QByteArray&)
{
    return std::nullopt;
}
