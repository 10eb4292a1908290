// The setup guide drawn from the model's flags, offscreen.
#include "support/ModelDoubles.h"
#include "support/SetupStepCases.h"

#include "Support/DTButton.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Views/SetupGuide.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QToolButton* link(QWidget* root, const QString& text)
{
    for (QToolButton* button : root->findChildren<QToolButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

void setFlags(ModelHarness& h, bool installed, bool microphone, bool accessibility)
{
    h.model->setInstalled(installed);
    h.model->setMicrophone(microphone);
    h.model->setAccessibility(accessibility);
}

} // namespace

TEST(SetupGuide, StepTitleBadgesAndRows)
{
    ModelHarness h;
    SetupGuide guide(h.model.get());
    guide.show();
    const QString showCopy = QStringLiteral("Показать эту копию приложения в файловом менеджере");
    for (const SetupStepCase& c : setupStepCases) {
        setFlags(h, c.installed, c.microphone, c.accessibility);
        SCOPED_TRACE(c.step);
        EXPECT_EQ(guide.step(), c.step);
        EXPECT_EQ(guide.titleLabel()->text().toStdString(), c.title);
        const bool offersStep = *c.button != '\0';
        EXPECT_EQ(guide.stepButton()->isVisible(), offersStep);
        if (offersStep) {
            EXPECT_EQ(guide.stepButton()->text().toStdString(), c.button);
        }
        const bool flags[] = { c.installed, c.microphone, c.accessibility };
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(guide.badgeDone(i), flags[i]);
            EXPECT_EQ(guide.badge(i)->palette().color(QPalette::WindowText),
                flags[i] ? Theme::green() : Palette::secondary());
        }
        EXPECT_EQ(link(&guide, showCopy)->isVisible(), c.step == 3);
        EXPECT_TRUE(link(&guide, QStringLiteral("Проверить разрешения снова"))->isVisible());
        EXPECT_EQ(guide.instructionsLabel()->text(), guide.instructions());
    }
}

TEST(SetupGuide, PracticeTextFollowsModeAndShortcutAtOnce)
{
    ModelHarness h;
    setFlags(h, true, true, true);
    SetupGuide guide(h.model.get());
    h.model->setShortcutLabel(QStringLiteral("⌃⌥Пробел"));
    EXPECT_TRUE(guide.instructionsLabel()->text().contains(QStringLiteral("Зажмите ⌃⌥Пробел")));
    EXPECT_TRUE(guide.instructionsLabel()->text().contains(QStringLiteral("Отпустите сочетание")));
    h.model->setMode(QStringLiteral("Переключение"));
    EXPECT_TRUE(guide.instructionsLabel()->text().contains(QStringLiteral("Нажмите ⌃⌥Пробел")));
    EXPECT_TRUE(guide.instructionsLabel()->text().contains(QStringLiteral("Нажмите сочетание ещё раз")));
    h.model->setShortcutLabel(QStringLiteral("Не задано"));
    EXPECT_TRUE(guide.instructionsLabel()->text().contains(QStringLiteral("Нажмите Не задано и произнесите")));
}

TEST(SetupGuide, StepButtonActions)
{
    ModelHarness h;
    SetupGuide guide(h.model.get());
    QSignalSpy settings(&guide, &SetupGuide::openSettings);
    setFlags(h, false, true, true);
    h.model->setSettingsTab(QStringLiteral("Словарь"));
    guide.stepButton()->click();
    EXPECT_EQ(h.model->settingsTab(), QStringLiteral("Модели"));
    EXPECT_EQ(settings.count(), 1);

    setFlags(h, true, false, true);
    h.system->status = SystemAccess::MicrophoneStatus::denied;
    guide.stepButton()->click();
    EXPECT_EQ(h.system->microphonePanes, 1);

    setFlags(h, true, true, false);
    h.system->trusted = true;
    guide.stepButton()->click();
    EXPECT_EQ(h.system->prompts, 1);
    EXPECT_EQ(h.system->accessibilityPanes, 1);
    EXPECT_EQ(guide.step(), 4);
    EXPECT_EQ(settings.count(), 1);
}

TEST(SetupGuide, CheckAgainRereadsDevicesAndBothPermissions)
{
    ModelHarness h;
    SetupGuide guide(h.model.get());
    guide.show();
    h.model->setInstalled(true);
    h.system->inputs.append({ QStringLiteral("second"), QStringLiteral("Второй") });
    h.system->status = SystemAccess::MicrophoneStatus::denied;
    h.system->trusted = false;
    link(&guide, QStringLiteral("Проверить разрешения снова"))->click();
    EXPECT_EQ(h.model->audioInputs().size(), 2);
    EXPECT_FALSE(h.model->microphone());
    EXPECT_FALSE(h.model->accessibility());
    EXPECT_EQ(guide.step(), 2);
    h.system->status = SystemAccess::MicrophoneStatus::authorized;
    link(&guide, QStringLiteral("Проверить разрешения снова"))->click();
    EXPECT_EQ(guide.step(), 3);
}
