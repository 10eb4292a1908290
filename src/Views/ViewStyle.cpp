/*
 * Holds helpers that make labels and tool buttons follow the appearance. Each helper applies its
 * colour once, then connects Theme::appearanceChanged with the widget as context to apply it
 * again. The colour function is called afresh each time, and the connection ends when the widget
 * is destroyed.
 */
#include "Views/ViewStyle.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>

void followColor(QWidget* widget, ColorRole color)
{
    // The same colour goes into WindowText, Text and ButtonText, so labels, text widgets and
    // buttons all pick it up.
    auto apply = [widget, color] {
        QPalette palette = widget->palette();
        const QColor c = color();
        palette.setColor(QPalette::WindowText, c);
        palette.setColor(QPalette::Text, c);
        palette.setColor(QPalette::ButtonText, c);
        widget->setPalette(palette);
    };
    apply();
    QObject::connect(&Theme::instance(), &Theme::appearanceChanged, widget, apply);
}

QLabel* themedLabel(const QString& text, qreal pixelSize, QFont::Weight weight, ColorRole color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(pixelSize, weight));
    // Plain text format means the caller's text is never interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    followColor(label, std::move(color));
    return label;
}

void setButtonSymbol(QToolButton* button, const QString& symbol, int symbolSize, ColorRole color)
{
    button->setIcon(Theme::icon(symbol, color()));
    button->setIconSize(QSize(symbolSize, symbolSize));
    // The symbol name is kept on the button, so the appearance handler re-tints whichever symbol
    // was set last, including one set by a later direct call.
    button->setProperty("dictaroSymbol", symbol);
}

QToolButton* symbolButton(const QString& symbol, int symbolSize, ColorRole color, const QString& accessibleName,
    const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(accessibleName);
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    setButtonSymbol(button, symbol, symbolSize, color);
    // The handler reads the symbol back from the property instead of capturing the first one.
    QObject::connect(&Theme::instance(), &Theme::appearanceChanged, button, [button, symbolSize, color] {
        setButtonSymbol(button, button->property("dictaroSymbol").toString(), symbolSize, color);
    });
    return button;
}

QToolButton* linkButton(const QString& text, QWidget* parent, const QString& symbol, ColorRole color)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setFont(Theme::font(13));
    // Without a symbol the button shows text only.
    button->setToolButtonStyle(symbol.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    auto apply = [button, symbol, color] {
        // The application's tint, lifted to the ink colour where the dark accent would sink into the background.
        const QColor ink = color ? color() : Theme::isDark() ? Palette::ink() : Palette::accent();
        if (!symbol.isEmpty()) {
            button->setIcon(Theme::icon(symbol, ink));
            button->setIconSize(QSize(14, 14));
        }
        // The colours are written into the style sheet, so each appearance change rebuilds it. A
        // disabled link takes the secondary colour.
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }"
                                             "QToolButton:hover { text-decoration: underline; }"
                                             "QToolButton:disabled { color: %2; }")
                .arg(ink.name(), Palette::secondary().name()));
    };
    apply();
    QObject::connect(&Theme::instance(), &Theme::appearanceChanged, button, apply);
    return button;
}
