/*
 * A header with a plain-text title over a wrapping secondary subtitle; the constructor goes
 * through the setters, so the initial text follows the same rules as later changes.
 */
#include "Support/PageHeader.h"

#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/ThemedLabel.h"

#include <QLabel>
#include <QVBoxLayout>

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_subtitle(new ThemedLabel(QString(), 14, QFont::Normal, Palette::secondary, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    QFont titleFont = Theme::font(26, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    m_title->setFont(titleFont);
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTitle(title);
    setSubtitle(subtitle);
}

void PageHeader::setTitle(const QString& title)
{
    m_title->setText(title);
}

void PageHeader::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    // An empty subtitle is hidden so the layout drops it along with the 7 px spacing before it.
    m_subtitle->setVisible(!subtitle.isEmpty());
}
