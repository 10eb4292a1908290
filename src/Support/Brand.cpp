/*
 * Lays out the wave mark and the display name side by side, with no margins and 9 px between them,
 * both centred vertically. The mark is 1.18 times the text size, so a size of 20 gives a 23.6
 * mark. The widget keeps its hinted size.
 */
#include "Support/Brand.h"

#include "Support/Theme.h"
#include "Support/WaveMark.h"

#include <QHBoxLayout>
#include <QLabel>

Brand::Brand(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_mark(new WaveMark(size * 1.18, this))
    , m_name(new QLabel(QStringLiteral("Диктаро"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    QFont font = Theme::font(size, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    m_name->setFont(font);
    layout->addWidget(m_mark, 0, Qt::AlignVCenter);
    layout->addWidget(m_name, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
