/*
 * Builds the permissions tab: two PermissionCard panels side by side, each with a symbol, title,
 * status line and link button, then a SetupGuide and a note. Each card's button runs the action it
 * was given, here a request on the AppModel, and the card's texts come from
 * PreferencesRules::permissionCard. The tab sets both cards from the model's microphone and
 * accessibility flags when built and whenever either changes.
 */
#include "Views/PermissionsTab.h"

#include "Stores/AppModel.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/LinkButton.h"
#include "Views/PreferencesRules.h"
#include "Support/RoundedPanel.h"
#include "Views/SetupGuide.h"
#include "Support/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PermissionCard::PermissionCard(const QString& title, const QString& symbol, std::function<void()> action,
    QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_status(new ThemedLabel(QString(), 10, QFont::Normal, &Palette::secondary))
    , m_button(new LinkButton(QString(), 11))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new RoundedPanel(12, &Palette::card, true);
    outer->addWidget(panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    row->addWidget(ThemedLabel::symbol(symbol, 20, &Theme::mark));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(new ThemedLabel(title, 13, QFont::Medium, &Palette::ink));
    texts->addWidget(m_status);
    row->addLayout(texts);
    row->addSpacing(2);
    row->addStretch(1);
    row->addWidget(m_button);
    // The action is moved into the lambda, which lives as long as the connection.
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    // Cards start in the not-granted look; the tab's refresh then sets the real state.
    setGranted(false);
}

void PermissionCard::setGranted(bool granted)
{
    const PreferencesRules::PermissionCard card = PreferencesRules::permissionCard(m_title, granted);
    m_status->setText(card.status);
    // Green only when granted; otherwise the secondary text colour.
    m_status->setColor(card.green ? ThemedLabel::Color(&Theme::green) : ThemedLabel::Color(&Palette::secondary));
    m_button->setText(card.button);
    m_button->setAccessibleName(card.accessibleName);
    // The button's text changes length between the granted and not-granted looks, so the layout
    // must read its size again.
    m_button->updateGeometry();
}

PermissionsTab::PermissionsTab(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // The actions hold a QPointer, not the raw model, so a click after the AppModel is destroyed
    // does nothing.
    QPointer<AppModel> target(model);
    m_microphone = new PermissionCard(QStringLiteral("Микрофон"), QStringLiteral("mic"), [target] {
        if (target)
            target->requestMicrophone();
    });
    m_insertion = new PermissionCard(QStringLiteral("Вставка текста"),
        QStringLiteral("cursorarrow.and.square.on.square.dashed"), [target] {
            if (target)
                target->requestAccessibility();
        });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new ThemedLabel(QStringLiteral("Разрешения"), 22, QFont::DemiBold, &Palette::ink));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    // Equal stretch: the two cards share the row's width evenly.
    cards->addWidget(m_microphone, 1);
    cards->addWidget(m_insertion, 1);
    column->addLayout(cards);
    auto* guide = new SetupGuide(model, this);
    // Here the guide already sits in the settings window: asking for the settings raises it,
    // and the tab the guide chose follows from the model.
    connect(guide, &SetupGuide::openSettings, this, [this] {
        window()->show();
        window()->raise();
        window()->activateWindow();
    });
    column->addWidget(guide);
    auto* note = new ThemedLabel(QStringLiteral("Микрофон нужен для записи. Специальные возможности — только для "
                                                "вставки в другие приложения."),
        10, QFont::Normal, &Palette::secondary);
    note->setWordWrap(true);
    column->addWidget(note);
    connect(model, &AppModel::microphoneChanged, this, &PermissionsTab::refresh);
    connect(model, &AppModel::accessibilityChanged, this, &PermissionsTab::refresh);
    refresh();
}

void PermissionsTab::refresh()
{
    // Once the AppModel is gone, the cards keep their last state.
    if (!m_model)
        return;
    m_microphone->setGranted(m_model->microphone());
    m_insertion->setGranted(m_model->accessibility());
}
