/*
 * Pure functions that turn the model's three readiness flags into the setup guide's step, title,
 * button title and instructions, plus the hints shown when no settings program opens. They read no
 * state except the AppSettings hold-mode constant compared in setupInstructions.
 */
#include "Views/SetupGuideRules.h"

#include "Services/AppSettings.h"

// The first missing flag wins, in the order model, microphone, accessibility: (true, false, false)
// gives 2 even though accessibility is also missing.
int setupStep(bool installed, bool microphone, bool accessibility)
{
    if (!installed)
        return 1;
    if (!microphone)
        return 2;
    if (!accessibility)
        return 3;
    return 4;
}

QString setupTitle(int step)
{
    // Step 4 has a title without the counter.
    if (step == 4)
        return QStringLiteral("Можно начинать");
    // Step 2 gives a title ending in "шаг 2 из 3"; the number is printed as passed, with no range
    // check.
    return QStringLiteral("Первая настройка · шаг ") + QString::number(step) + QStringLiteral(" из 3");
}

QString setupButtonTitle(int step)
{
    switch (step) {
    case 1: return QStringLiteral("Открыть модели");
    case 2: return QStringLiteral("Разрешить микрофон");
    case 3: return QStringLiteral("Открыть настройки доступа");
    // Steps outside 1 to 3 give an empty title, which hides the guide's button.
    default: return {};
    }
}

QString setupInstructions(int step, const QString& mode, const QString& shortcutLabel)
{
    switch (step) {
    case 1:
        return QStringLiteral(
            "1. Нажмите «Открыть модели» ниже.\n"
            "2. В настройках нажмите «Установить модель» и дождитесь завершения загрузки.\n"
            "3. Вернитесь в главное окно «Диктаро». Затем разрешим микрофон.\n\n"
            "Интернет нужен для первой загрузки. После неё речь распознаётся на компьютере.");
    case 2:
        // Linux asks no per-application permission: the microphone is there when the sound
        // server (PulseAudio or PipeWire) answers and the device is on and not muted.
        return QStringLiteral(
            "1. Нажмите «Разрешить микрофон» ниже.\n"
            "2. В открывшихся настройках звука выберите микрофон и проверьте, что он не отключён.\n"
            "3. Вернитесь сюда — мы проверим разрешение.\n\n"
            "Отдельного разрешения для «Диктаро» в Linux нет: микрофон доступен, когда работает звуковой "
            "сервер (PulseAudio или PipeWire). Если настройки звука не видят устройств, перезапустите "
            "звуковой сервер или войдите в систему заново.");
    case 3:
        // Automatic insertion needs the accessibility bus (AT-SPI) switched on; applications
        // join it only when they start.
        return QStringLiteral(
            "1. Нажмите «Открыть настройки доступа» ниже: «Диктаро» включит шину специальных "
            "возможностей (AT-SPI). В открывшихся настройках оставьте специальные возможности включёнными.\n"
            "2. Вернитесь сюда и нажмите «Проверить разрешения снова».\n\n"
            "Доступ включён, но текст не вставляется? Приложения подключаются к шине специальных "
            "возможностей только при запуске. Перезапустите приложение, в которое диктуете, а если не "
            "поможет — полностью завершите «Диктаро» через Ctrl+Q и откройте снова. Кнопка ниже покажет, "
            "какая копия сейчас запущена.");
    // Step 4, and any value outside 1 to 3, falls through to the practice text.
    default:
        break;
    }
    // Only the hold mode gets the hold-and-release wording; any other mode string gets the
    // press-twice wording. shortcutLabel is inserted verbatim.
    const bool hold = mode == AppSettings::modeHold;
    return QStringLiteral("1. Откройте пустой документ в текстовом редакторе и поставьте в него курсор.\n2. ")
        + (hold ? QStringLiteral("Зажмите") : QStringLiteral("Нажмите")) + QStringLiteral(" ") + shortcutLabel
        + QStringLiteral(" и произнесите фразу.\n3. ")
        + (hold ? QStringLiteral("Отпустите сочетание") : QStringLiteral("Нажмите сочетание ещё раз"))
        + QStringLiteral(" и дождитесь текста, не переключая окно и не двигая курсор.\n\n"
                         "Кнопка «Начать диктовку» в самом приложении показывает результат здесь. Для автовставки "
                         "используйте горячую клавишу из нужного поля. Сообщение не отправляется автоматически. "
                         "Если поле не поддерживается, результат можно вставить через Ctrl+V.");
}

QString accessibilitySettingsMissingText(bool accessibility)
{
    // The accessibility bus follows this desktop-wide setting at once, also on desktops whose
    // own settings program is not installed.
    const QString missing = QStringLiteral("Программа настроек рабочего стола не найдена, настройки не открылись. ");
    // The flag chooses the hint: how to switch accessibility off when it is already on, and how to
    // switch it on otherwise.
    if (accessibility)
        return missing
            + QStringLiteral("Специальные возможности уже включены. Выключить их можно командой в терминале: "
                             "gsettings set org.gnome.desktop.interface toolkit-accessibility false");
    return missing
        + QStringLiteral("Включите специальные возможности командой в терминале: "
                         "gsettings set org.gnome.desktop.interface toolkit-accessibility true — "
                         "и вернитесь в «Диктаро».");
}

QString microphoneSettingsMissingText(bool microphone)
{
    // pavucontrol is the last program the sound settings are looked for in: it runs on any
    // desktop, over PulseAudio and PipeWire alike, but without an audio server it has nothing
    // to show.
    const QString missing = QStringLiteral("Программа настроек звука не найдена, настройки не открылись. ");
    // With the microphone available, the server answers, so the hint points to a settings program
    // to install; otherwise it says how to restart the server.
    if (microphone)
        return missing
            + QStringLiteral("Выбрать и проверить микрофон можно в программе pavucontrol: установите её командой в "
                             "терминале sudo apt install pavucontrol.");
    return missing
        + QStringLiteral("Звуковой сервер не отвечает: запустите его командой в терминале "
                         "systemctl --user restart pipewire-pulse (или pulseaudio --start, где стоит PulseAudio) — "
                         "и вернитесь в «Диктаро».");
}
