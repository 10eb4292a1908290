/*
 * A modal sheet that shows the notices document, read by ModelTabRules::modelNotices from its
 * default resource path, as selectable plain text in a scroll area under a title, with one button
 * that accepts the dialog. The constructor builds the whole layout. paintEvent fills the dialog
 * with the palette background, and the viewport and label are set not to paint their own, so that
 * colour shows behind the text.
 */
#include "Views/ModelNoticesSheet.h"

#include "Support/DTButton.h"
#include "Support/Palette.h"
#include "Support/ScreenFit.h"
#include "Support/Theme.h"
#include "Views/ModelTabRules.h"
#include "Support/ThemedLabel.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

// The body is read once, when the sheet is built; a document that cannot be decoded as UTF-8
// leaves it empty, and a missing one shows the fallback credit.
ModelNoticesSheet::ModelNoticesSheet(QWidget* parent)
    : QDialog(parent)
    , m_body(new ThemedLabel(ModelTabRules::modelNotices(), 13, QFont::Normal, &Palette::ink))
    , m_done(new DTButton(QStringLiteral("Готово"), true))
{
    setWindowTitle(QStringLiteral("Модели и лицензии"));
    // Window modality blocks input to the parent's window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(18);
    column->addWidget(new ThemedLabel(QStringLiteral("Модели и лицензии"), 25, QFont::DemiBold, &Palette::ink));

    // Plain text: the document's markup characters stay as they are written.
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setAccessibleName(QStringLiteral("Модели и лицензии"));
    auto* scroll = new QScrollArea;
    scroll->setWidget(m_body);
    // A resizable widget takes the viewport's width, so word wrap fits the label to it; with the
    // horizontal bar off, long lines wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The text takes no Tab stop of its own: the area that scrolls it does, named after it, so
    // that the keyboard scrolls a long text.
    scroll->setAccessibleName(QStringLiteral("Модели и лицензии"));
    scroll->viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // The button is the dialog's default and not auto-default, so Return accepts the sheet.
    m_done->setAutoDefault(false);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(m_done, 0, Qt::AlignLeft);
    ScreenFit::install(this, QSize(580, 460), ScreenFit::Page::shrinks);
}

void ModelNoticesSheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Palette::background());
}
