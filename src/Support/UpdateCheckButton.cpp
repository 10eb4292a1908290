/*
 * A menu action that starts an update check and follows the store's checking flag: it is retitled
 * and disabled while a check runs, and restored when checkingChanged fires again.
 */
#include "Support/UpdateCheckButton.h"

#include "Stores/AppUpdates.h"

UpdateCheckButton::UpdateCheckButton(AppUpdates* updates, QObject* parent)
    : QAction(parent)
    , m_updates(updates)
{
    // Passes true, where the settings card passes false for its own check.
    connect(this, &QAction::triggered, m_updates, [this] { m_updates->check(true); });
    connect(m_updates, &AppUpdates::checkingChanged, this, &UpdateCheckButton::update);
    // Sets the title and state at once, since checkingChanged only reports later changes.
    update();
}

QString UpdateCheckButton::title(bool checking)
{
    return checking ? QStringLiteral("Проверяем обновления…") : QStringLiteral("Проверить обновления…");
}

void UpdateCheckButton::update()
{
    setText(title(m_updates->checking()));
    setEnabled(!m_updates->checking());
}
