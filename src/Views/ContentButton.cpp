/*
 * A button whose face is a horizontal row of child widgets, padded 17 pixels at the sides and 11
 * at the top and bottom, with both size hints taken from that row.
 */
#include "Views/ContentButton.h"

#include <QHBoxLayout>

namespace {
constexpr int horizontalPadding = 17;
constexpr int verticalPadding = 11;
}

ContentButton::ContentButton(QWidget* parent)
    : DTButton(QString(), false, parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
}

void ContentButton::addContent(QWidget* widget, int stretch)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->addWidget(widget, stretch);
}

QSize ContentButton::sizeHint() const
{
    // The size comes from the content row, padding included, and not from any button text.
    return m_layout->sizeHint();
}

QSize ContentButton::minimumSizeHint() const
{
    return m_layout->minimumSize();
}
