#include "Support/AlertTitle.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>
#include <QVariant>

namespace {

// GNOME's and Xfce's title bars use an 11-point bold face; Openbox's default is smaller.
constexpr qreal titlePoints = 11;
// The window menu, minimise, maximise and close buttons with the bar's own margins.
constexpr int buttonsRoom = 4 * 28 + 2 * 12;

const char* const fittedLayout = "dictaroAlertTitleLayout";

} // namespace

int AlertTitle::barWidth(const QString& title)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    if (font.pointSizeF() < titlePoints)
        font.setPointSizeF(titlePoints);
    // As Qt hands the title to the window manager on X11.
    const QString display = QGuiApplication::applicationDisplayName();
    const QString shown = display.isEmpty() || title.endsWith(display) ? title : title + QStringLiteral(" — ") + display;
    return QFontMetrics(font).horizontalAdvance(shown) + buttonsRoom;
}

void AlertTitle::fit(QMessageBox* alert)
{
    auto* grid = qobject_cast<QGridLayout*>(alert->layout());
    // QMessageBox builds a new layout whenever its informative text is set; an alert whose text
    // changes is fitted again, each layout once.
    if (!grid || alert->property(fittedLayout).value<quintptr>() == quintptr(grid))
        return;
    alert->setProperty(fittedLayout, QVariant::fromValue(quintptr(grid)));
    const QMargins margins = grid->contentsMargins();
    const int inner = barWidth(alert->windowTitle()) - margins.left() - margins.right();
    // QMessageBox fixes its size from its layout's hint when it shows; a row of this width
    // below the buttons carries the title's width into that hint.
    grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
        grid->columnCount());
    // An alert on screen measures itself again when its text is set.
    if (alert->isVisible())
        alert->setText(alert->text());
}
