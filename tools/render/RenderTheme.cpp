// Scenes of the theme's own views: buttons, cards, header, key badges, field, brand.

#include "RenderScene.h"

#include "Support/Brand.h"
#include "Support/Card.h"
#include "Support/DTButton.h"
#include "Support/DTInput.h"
#include "Support/HeroWaves.h"
#include "Support/MicrophoneMeter.h"
#include "Support/PageHeader.h"
#include "Support/Palette.h"
#include "Support/ShortcutBadge.h"
#include "Support/Theme.h"
#include "Support/WaveMark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Builds a padded vertical page and hands its layout back through `into`, so each scene adds its
// rows there. The scene returns the page as its widget.
QWidget* page(QLayout*& into)
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);
    into = layout;
    return widget;
}

}

DICTARO_RENDER_SCENE("theme-controls", [](RenderContext& c) -> QWidget* {
    QLayout* layout;
    QWidget* widget = page(layout);
    layout->addWidget(new PageHeader(QStringLiteral("Диктовка"),
        QStringLiteral("Нажмите сочетание клавиш, говорите, отпустите — текст появится там, где стоит курсор."), widget));

    auto* card = new Card(false, widget);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The first two buttons pass true and the last three false. Only the first two get a fixed
    // height of 38, and one of each kind is disabled.
    auto* primary = new DTButton(QStringLiteral("Начать"), true);
    primary->setFixedHeight(38);
    auto* disabled = new DTButton(QStringLiteral("Недоступно"), true);
    disabled->setFixedHeight(38);
    disabled->setEnabled(false);
    auto* secondary = new DTButton(QStringLiteral("Настройки"), false);
    auto* secondaryOff = new DTButton(QStringLiteral("Выключено"), false);
    secondaryOff->setEnabled(false);
    auto* withIcon = new DTButton(QStringLiteral("Удалить"), false);
    // The trash icon is tinted with the palette's ink colour, so it follows the appearance in
    // force.
    withIcon->setIcon(Theme::icon(QStringLiteral("trash"), Palette::ink()));
    for (auto* b : {primary, disabled, secondary, secondaryOff, withIcon})
        row->addWidget(b);
    row->addStretch();
    card->contentLayout()->addLayout(row);
    layout->addWidget(card);

    auto* highlighted = new Card(true, widget);
    auto* keys = new QHBoxLayout;
    keys->setSpacing(6);
    // The key names are UTF-8 literals, decoded with fromUtf8 because "Пробел" is Cyrillic.
    for (const char* key : {"Ctrl", "Alt", "Пробел"})
        keys->addWidget(new ShortcutBadge(QString::fromUtf8(key)));
    // The Esc badge takes the sidebar fill and sits 12 points apart, so both badge fills show side
    // by side.
    auto* sidebar = new ShortcutBadge(QStringLiteral("Esc"));
    sidebar->setSidebarFill(true);
    keys->addSpacing(12);
    keys->addWidget(sidebar);
    keys->addStretch();
    auto* caption = new QLabel(QStringLiteral("Выделенная карточка с клавишами"));
    caption->setFont(Theme::font(14, QFont::Medium));
    highlighted->contentLayout()->addWidget(caption);
    highlighted->contentLayout()->addLayout(keys);
    layout->addWidget(highlighted);

    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Что слышится"));
    // dtInput styles one empty field showing its placeholder and one holding text, so both field
    // states appear.
    dtInput(field);
    auto* filled = new QLineEdit(QStringLiteral("Диктаро"));
    dtInput(filled);
    layout->addWidget(field);
    layout->addWidget(filled);
    // The width is fixed and the height comes from the size hint once every row is in, so the
    // image fits the content.
    c.size = QSize(760, widget->sizeHint().height());
    return widget;
});

DICTARO_RENDER_SCENE("theme-brand", [](RenderContext& c) -> QWidget* {
    QLayout* layout;
    QWidget* widget = page(layout);
    auto* hero = new HeroWaves(widget);
    hero->setFixedHeight(150);
    layout->addWidget(hero);
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    row->addWidget(new Brand(22));
    row->addWidget(new WaveMark(64));
    row->addWidget(new WaveMark(32));
    row->addStretch();
    // QLayout has no addLayout. page always builds a QVBoxLayout, so the cast holds.
    static_cast<QVBoxLayout*>(layout)->addLayout(row);
    c.size = QSize(560, widget->sizeHint().height());
    return widget;
});

DICTARO_RENDER_SCENE("microphone-meter", [](RenderContext& c) -> QWidget* {
    QLayout* layout;
    QWidget* widget = page(layout);
    // Meters at 0, 0.5 and 1 show the bar empty, half and at its top level.
    for (double level : {0.0, 0.5, 1.0}) {
        auto* meter = new MicrophoneMeter(nullptr, widget);
        meter->setLevel(level);
        meter->setFixedHeight(20);
        layout->addWidget(meter);
    }
    // As in the other theme scenes, the height follows the three meters' size hint.
    c.size = QSize(320, widget->sizeHint().height());
    return widget;
});
