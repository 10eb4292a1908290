/*
 * Makes a tool button frameless and unfilled through one style sheet, hiding the menu arrow; a
 * padding rule is spliced in only when padding is given.
 */
#include "Support/FlatButton.h"

FlatButton::FlatButton(const QString& padding, QWidget* parent)
    : QToolButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    const QString inside = padding.isEmpty() ? QString() : QStringLiteral(" padding: %1;").arg(padding);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent;%1 }"
                                 "QToolButton::menu-indicator { image: none; width: 0; }")
                      .arg(inside));
}
