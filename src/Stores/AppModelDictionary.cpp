#include "Stores/AppModel.h"

#include "Platform/Defaults.h"

bool AppModel::addDictionaryRule(const QString&, const QString&)
{
    return false;
}

void AppModel::toggleDictionaryRule(const QUuid&) {}

void AppModel::removeDictionaryRule(const QUuid&) {}

void AppModel::saveDictionary()
{
    m_defaults->setObject(QStringLiteral("local.dictionary"), DictionaryRule::encodeList(m_dictionaryRules));
}
