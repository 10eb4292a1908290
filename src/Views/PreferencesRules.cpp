/*
 * Settings-window rules as pure functions of model values: the tab titles and their pages, the
 * microphone picker's items, when the microphone and language pickers are enabled, the readiness
 * bar and a permission card's texts. Each builds a new value and reads no state.
 */
#include "Views/PreferencesRules.h"

#include "Stores/AppModel.h"

namespace PreferencesRules {

QStringList tabTitles()
{
    return {QStringLiteral("Модели"), QStringLiteral("Управление"), QStringLiteral("Словарь"),
        QStringLiteral("Разрешения")};
}

SettingsPage settingsPage(const QString& tab)
{
    // The match is exact and case-sensitive; "Управление" and any other string fall through to the
    // control page.
    if (tab == QStringLiteral("Модели"))
        return SettingsPage::models;
    if (tab == QStringLiteral("Словарь"))
        return SettingsPage::dictionary;
    if (tab == QStringLiteral("Разрешения"))
        return SettingsPage::permissions;
    return SettingsPage::control;
}

QList<PickerItem> microphoneItems(const QString& defaultName, const QList<AudioInput>& inputs,
    const QString& inputUID)
{
    // The system default always comes first, with an empty value.
    QList<PickerItem> items{{QStringLiteral("Системный · ") + defaultName, QString()}};
    bool present = false;
    for (const AudioInput& input : inputs) {
        items.append({input.name, input.id});
        // Devices keep the order given; the stored choice is matched by id, not by name.
        present = present || input.id == inputUID;
    }
    // Example: a stored id "usb-2" absent from the inputs is added last under the unplugged title
    // with that id; an empty stored id never adds an item.
    if (!inputUID.isEmpty() && !present)
        items.append({QStringLiteral("Выбранный микрофон отключён"), inputUID});
    return items;
}

bool microphonePickerEnabled(DictationPhase phase)
{
    // Enabled in every phase but recording and processing.
    return phase != DictationPhase::recording && phase != DictationPhase::processing;
}

std::optional<Readiness> readinessBar(bool canDictate, DictationPhase phase, bool accessibility)
{
    // No bar unless dictation is possible and the phase is idle or result.
    if (!canDictate || (phase != DictationPhase::idle && phase != DictationPhase::result))
        return std::nullopt;
    if (accessibility)
        return Readiness{QStringLiteral("checkmark.circle.fill"), QStringLiteral("Диктовка и автовставка готовы"), true};
    return Readiness{QStringLiteral("info.circle"), QStringLiteral("Диктовка готова · автовставка не разрешена"), false};
}

bool languagePickerEnabled(LocalModelChoice model)
{
    return model != LocalModelChoice::gigaam;
}

QString languageToolTip(LocalModelChoice model)
{
    return model == LocalModelChoice::gigaam ? QStringLiteral("GigaAM распознаёт только русский язык")
                                             : QStringLiteral("Язык диктовки");
}

PermissionCard permissionCard(const QString& title, bool granted)
{
    const QString button = granted ? QStringLiteral("Настройки") : QStringLiteral("Разрешить");
    // Example: "Микрофон" not granted gives the status "Нужно разрешение", the button "Разрешить"
    // and the accessible name "Разрешить: Микрофон".
    return {granted ? QStringLiteral("Разрешено") : QStringLiteral("Нужно разрешение"), granted, button,
        button + QStringLiteral(": ") + title};
}

} // namespace PreferencesRules
