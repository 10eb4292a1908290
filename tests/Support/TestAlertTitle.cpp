// Alerts are wide enough for the window manager to show their whole title.
#include "Support/AlertTitle.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

TEST(AlertTitle, AlertsAreWideEnoughForTheirWholeTitleBesideTheBarsButtons)
{
    // The display name is saved and restored at the end. Meanwhile it is set to the name the
    // expected bar texts append to titles that do not already end with it.
    const QString ownName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Диктаро"));
    // This is the width estimate's title font: the system title font, made bold and at least 11
    // pt.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    titleFont.setPointSizeF(std::max<qreal>(titleFont.pointSizeF(), 11));
    const struct Case {
        const char* title;
        const char* shown;
        const char* text;
    } cases[] = {
        {"Проверка не удалась", "Проверка не удалась — Диктаро",
            "Не удалось проверить обновления. Проверьте подключение к интернету и попробуйте ещё раз."},
        {"Обновлений нет", "Обновлений нет — Диктаро", "У вас последняя версия — 1.0.0."},
        {"Доступна версия 10.20.30", "Доступна версия 10.20.30 — Диктаро", "Скачайте новую версию."},
        {"Удалить локальную модель?", "Удалить локальную модель? — Диктаро", "Да?"},
        {"Настройки — Диктаро", "Настройки — Диктаро", "Уже с именем."},
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        // The title as the bar shows it, and room for at least three buttons beside it.
        EXPECT_GE(AlertTitle::barWidth(title), QFontMetrics(titleFont).horizontalAdvance(QString::fromUtf8(c.shown)) + 3 * 24)
            << c.title;
        QMessageBox alert;
        alert.setWindowTitle(title);
        alert.setText(title);
        alert.setInformativeText(QString::fromUtf8(c.text));
        alert.addButton(QStringLiteral("Закрыть"), QMessageBox::AcceptRole);
        AlertTitle::fit(&alert);
        alert.show();
        // After fit and show, the real window is at least as wide as the computed bar width, so
        // the whole title fits beside the buttons.
        EXPECT_GE(alert.width(), AlertTitle::barWidth(title)) << c.title;
        alert.hide();
    }
    QGuiApplication::setApplicationDisplayName(ownName);
}
