/*
 * Holds the dictionary editor's texts and decisions as pure functions, so DictionaryView only
 * applies their results. afterAdd replaces all three editor texts together: an accepted rule
 * clears the fields and any earlier refusal, and a refused rule keeps the fields and sets the
 * refusal.
 */
#include "Views/DictionaryEditorRules.h"

namespace DictionaryEditorRules {

bool canAdd(const QString& heard, const QString& written)
{
    // QString::trimmed drops every Unicode space and line break at both ends.
    return !heard.trimmed().isEmpty() && !written.trimmed().isEmpty();
}

EditorTexts afterAdd(const EditorTexts& before, bool accepted)
{
    // An empty EditorTexts also clears an earlier refusal.
    if (accepted)
        return {};
    return {before.heard, before.written, refusalMessage()};
}

QString refusalMessage()
{
    return QStringLiteral("Такое правило уже есть или превышен лимит: 100 символов слева, 300 справа, 200 правил.");
}

QString emptyListText()
{
    return QStringLiteral("Пока нет правил. Добавьте слово, которое часто приходится исправлять вручную.");
}

QString unreadableText(const QString& keptIn)
{
    // An empty path means everything was read. DictionaryView::refreshUnreadable hides its warning
    // on an empty result.
    if (keptIn.isEmpty())
        return QString();
    return QStringLiteral("Не все правила словаря удалось прочитать, прежний словарь целиком сохранён в файле «%1».")
        .arg(keptIn);
}

QString toggleName(const QString& heard)
{
    return QStringLiteral("Применять: ") + heard;
}

QString removeName(const QString& heard)
{
    return QStringLiteral("Удалить правило: ") + heard;
}

} // namespace DictionaryEditorRules
