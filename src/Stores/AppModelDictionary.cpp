// AppModel's personal dictionary: adding, switching and removing rules, and storing them.

#include "Stores/AppModel.h"

#include "Platform/Defaults.h"
#include "Services/PersonalDictionary.h"

#include <algorithm>

namespace {

constexpr qsizetype maxHeardCharacters = 100;
constexpr qsizetype maxWrittenCharacters = 300;
constexpr qsizetype maxRules = 200;

} // namespace

bool AppModel::addDictionaryRule(const QString& heard, const QString& written)
{
    // QString::trimmed strips exactly the Unicode white-space and line-break characters.
    const QString phrase = heard.trimmed();
    const QString replacement = written.trimmed();
    if (phrase.isEmpty() || replacement.isEmpty())
        return false;
    if (PersonalDictionary::characterCount(phrase) > maxHeardCharacters
        || PersonalDictionary::characterCount(replacement) > maxWrittenCharacters)
        return false;
    if (m_dictionaryRules.size() >= maxRules)
        return false;
    const bool known = std::any_of(m_dictionaryRules.cbegin(), m_dictionaryRules.cend(),
        [&](const DictionaryRule& rule) { return PersonalDictionary::sameHeard(rule.heard, phrase); });
    if (known)
        return false;
    QList<DictionaryRule> rules = m_dictionaryRules;
    rules.append({QUuid::createUuid(), phrase, replacement, true});
    setDictionaryRules(rules);
    saveDictionary();
    return true;
}

void AppModel::toggleDictionaryRule(const QUuid& id)
{
    const auto found = std::find_if(m_dictionaryRules.cbegin(), m_dictionaryRules.cend(),
        [&](const DictionaryRule& rule) { return rule.id == id; });
    if (found == m_dictionaryRules.cend())
        return;
    QList<DictionaryRule> rules = m_dictionaryRules;
    DictionaryRule& rule = rules[found - m_dictionaryRules.cbegin()];
    rule.enabled = !rule.enabled;
    setDictionaryRules(rules);
    saveDictionary();
}

void AppModel::removeDictionaryRule(const QUuid& id)
{
    QList<DictionaryRule> rules = m_dictionaryRules;
    rules.removeIf([&](const DictionaryRule& rule) { return rule.id == id; });
    setDictionaryRules(rules);
    saveDictionary();
}

void AppModel::saveDictionary()
{
    reportSettingsWrite(m_defaults->setObject(AppSettings::keyDictionary, DictionaryRule::encodeList(m_dictionaryRules)));
}
