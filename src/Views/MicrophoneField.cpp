/*
 * Paints a MenuButton as a single-line field: the style sheet has the style draw only the rounded
 * frame, and the widget then draws the mic icon and the elided device name over it. nameRect fixes
 * where the name goes, and shownName elides the name to that width. The size hints are built from
 * the same constants, so layout and painting agree.
 */
#include "Views/MicrophoneField.h"

#include "Support/Palette.h"
#include "Support/Theme.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

constexpr int fieldHeight = 42;
constexpr int border = 1;
constexpr int padding = 12;
constexpr int iconSide = 15;
// Between the symbol and the name, as a label sets them apart.
constexpr int iconGap = 8;

} // namespace

MicrophoneField::MicrophoneField(QWidget* parent)
    : MenuButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(fieldHeight);
    setFont(Theme::font(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setIconSize(QSize(iconSide, iconSide));
    restyle();
}

void MicrophoneField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        restyle();
    MenuButton::changeEvent(event);
}

void MicrophoneField::restyle()
{
    setIcon(Theme::icon(QStringLiteral("mic"), Palette::ink()));
    // The style draws the field; the symbol and the name are drawn over it.
    const QString sheet = QStringLiteral("QPushButton { background: %1; border: %3px solid %2; border-radius: 9px; }"
                                         "QPushButton::menu-indicator { image: none; width: 0; }")
                              .arg(Palette::card().name(), Palette::line().name())
                              .arg(border);
    // The sheet sets the field's palette in turn: only a new sheet is applied, once.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    update();
}

void MicrophoneField::setName(const QString& name)
{
    m_name = name;
    setToolTip(name);
    setAccessibleName(name);
    update();
}

QRect MicrophoneField::nameRect() const
{
    // Frame, padding, icon and gap are on the left, with padding and frame on the right. At a
    // width of 200, left is 1+12+15+8 = 36 and the name width is 200-36-12-1 = 151. The max keeps
    // the width at 0 when the field is narrower than that.
    const int left = border + padding + iconSide + iconGap;
    return QRect(left, 0, std::max(0, width() - left - padding - border), height());
}

QString MicrophoneField::shownName() const
{
    return fontMetrics().elidedText(m_name, Qt::ElideRight, nameRect().width());
}

QSize MicrophoneField::minimumSizeHint() const
{
    // The width of the frame, padding, icon, gap and a lone "…", so a name of any length can
    // shrink to its ellipsis. sizeHint returns the same value, so the name never widens the field.
    return QSize(2 * (border + padding) + iconSide + iconGap + fontMetrics().horizontalAdvance(QStringLiteral("…")),
        fieldHeight);
}

QSize MicrophoneField::sizeHint() const
{
    return minimumSizeHint();
}

void MicrophoneField::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QRect iconRect(border + padding, (height() - iconSide) / 2, iconSide, iconSide);
    icon().paint(&painter, iconRect, Qt::AlignCenter, mode);
    painter.setPen(isEnabled() ? Palette::ink() : Palette::secondary());
    painter.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter, shownName());
}
