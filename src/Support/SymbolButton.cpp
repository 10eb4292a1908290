/*
 * Makes a text-less flat button whose icon is a Theme symbol tinted by a colour callback.
 */
#include "Support/SymbolButton.h"

#include "Support/Theme.h"

#include <QEvent>

SymbolButton::SymbolButton(const QString& symbol, int symbolSize, Color color, const QString& accessibleName,
    const QString& toolTip, QWidget* parent)
    : FlatButton(QString(), parent)
    , m_symbol(symbol)
    , m_color(std::move(color))
{
    setAutoRaise(true);
    setAccessibleName(accessibleName);
    setToolTip(toolTip);
    setIconSize(QSize(symbolSize, symbolSize));
    tint();
}

void SymbolButton::changeEvent(QEvent* event)
{
    // The callback runs again on every palette change, so it must return the current appearance's
    // colour, not a value captured earlier.
    if (event->type() == QEvent::PaletteChange)
        tint();
    FlatButton::changeEvent(event);
}

void SymbolButton::tint()
{
    setIcon(Theme::icon(m_symbol, m_color()));
}
