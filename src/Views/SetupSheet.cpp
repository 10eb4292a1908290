/*
 * Builds the modal sheet that frames the setup guide. The guide scrolls vertically above a centred
 * "Готово" button that accepts the dialog, and the whole sheet is painted in the palette's
 * background.
 */
#include "Views/SetupSheet.h"

#include "Support/DTButton.h"
#include "Support/Palette.h"
#include "Support/ScreenFit.h"
#include "Support/Theme.h"
#include "Views/SetupGuide.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

// The sheet builds the guide from the model itself. setWidget below reparents the guide into the
// scroll area.
SetupSheet::SetupSheet(AppModel* model, QWidget* parent)
    : QDialog(parent)
    , m_guide(new SetupGuide(model))
{
    setWindowTitle(QStringLiteral("Первая настройка"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget takes the viewport's width. With the horizontal bar off, the guide fits
    // the sheet's width and scrolls only vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The guide's controls take the focus, and the sheet follows it; the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Autofill is off on the area, its viewport and the guide, so the background painted in
    // paintEvent shows through all three.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_guide->setAutoFillBackground(false);
    scroll->setWidget(m_guide);
    layout->addWidget(scroll, 1);
    auto* done = new DTButton(QStringLiteral("Готово"), true, this);
    done->setMinimumHeight(34);
    // With auto-default off, Return pressed in one of the guide's controls does not make this
    // button accept the sheet.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(done, 0, Qt::AlignHCenter);
    ScreenFit::install(this, QSize(560, 490), ScreenFit::Page::shrinks);
}

void SetupSheet::paintEvent(QPaintEvent*)
{
    // Autofill is off, so every paint fills the whole rectangle with the current background
    // colour.
    QPainter(this).fillRect(rect(), Palette::background());
}
