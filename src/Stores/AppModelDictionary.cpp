// AppModel's personal dictionary: adding, switching and removing rules, and storing them.

#include "Stores/AppModel.h"

#include "Platform/Defaults.h"
#include "Platform/WholeFile.h"
#include "Services/PersonalDictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // What could not be read is replaced only once its copy is on the disk.
    if (!keepUnreadableDictionary()) {
        reportSettingsWrite(false);
        return;
    }
    reportSettingsWrite(m_defaults->setObject(AppSettings::keyDictionary, DictionaryRule::encodeList(m_dictionaryRules)));
}

void AppModel::restoreDictionary()
{
    const std::optional<QByteArray> data = m_defaults->data(AppSettings::keyDictionary);
    // A value of another type is not the list; its text is what the user gets back.
    const QByteArray stored = data ? *data : m_defaults->string(AppSettings::keyDictionary).value_or(QString()).toUtf8();
    if (stored.trimmed().isEmpty()) {
        setDictionaryRules({});
        return;
    }
    const DictionaryRule::Readable readable =
        data ? DictionaryRule::decodeReadable(stored) : DictionaryRule::Readable{{}, false};
    setDictionaryRules(readable.rules);
    if (readable.whole)
        return;
    m_unreadableDictionaryData = stored;
    // Until its copy is written, the settings file itself still holds it, untouched.
    m_unreadableDictionary = QDir::toNativeSeparators(m_defaults->fileName());
    keepUnreadableDictionary();
}

// Copies the stored dictionary that could not be read whole to a file of its own beside the
// settings, where the user finds it; a copy already there with the same bytes is kept as it is.
bool AppModel::keepUnreadableDictionary()
{
    if (m_unreadableDictionaryData.isEmpty())
        return true;
    const QFileInfo store(m_defaults->fileName());
    for (int n = 1; n <= 100; ++n) {
        const QString suffix = n == 1 ? QStringLiteral(".unreadable-dictionary.json")
                                      : QStringLiteral(".unreadable-dictionary-%1.json").arg(n);
        const QString path = store.dir().filePath(store.completeBaseName() + suffix);
        QFile existing(path);
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != m_unreadableDictionaryData)
                continue;
        } else if (!WholeFile::save(path, m_unreadableDictionaryData)) {
            return false;
        }
        m_unreadableDictionaryData.clear();
        const QString kept = QDir::toNativeSeparators(path);
        if (kept != m_unreadableDictionary) {
            m_unreadableDictionary = kept;
            emit unreadableDictionaryChanged();
        }
        return true;
    }
    return false;
}
