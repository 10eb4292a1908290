#include "Views/ModelRow.h"

#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Views/ModelTabRules.h"
#include "Support/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr qreal strokeRadius = 10;
constexpr qreal strokeWidth = 1.5;
}

ModelRow::ModelRow(LocalModelChoice model, QWidget* parent)
    : ContentButton(parent)
    , m_model(model)
    , m_icon(ThemedLabel::symbol(QStringLiteral("circle"), 16, &Theme::mark))
    , m_status(new ThemedLabel(QString(), 11, QFont::Normal, &Palette::secondary))
{
    const ModelTabRules::ModelTexts texts = ModelTabRules::modelTexts(model);
    // Qt 6.4 puts no accessible identifier on the accessibility bus; the identifier is the
    // object name, and the bus finds the row by its title.
    setObjectName(ModelTabRules::rowIdentifier(model));
    setAccessibleName(texts.title);
    // The chosen row is a checked button: a screen reader says which model is chosen, and its
    // toggle chooses the row's model as a click does.
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    contentLayout()->setSpacing(12);
    addContent(m_icon);
    auto* labels = new QWidget;
    auto* column = new QVBoxLayout(labels);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(new ThemedLabel(texts.title, 14, QFont::Medium, &Palette::ink));
    column->addWidget(new ThemedLabel(texts.sizeText, 11, QFont::Normal, &Palette::secondary));
    addContent(labels);
    contentLayout()->addStretch(1);
    addContent(m_status);
    setPresent(false);
}

void ModelRow::setSelected(bool selected)
{
    m_selected = selected;
    {
        const QSignalBlocker quiet(this);
        setChecked(selected);
    }
    m_icon->setSymbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    update();
}

void ModelRow::setPresent(bool present)
{
    m_status->setText(ModelTabRules::presenceText(present));
    describe();
}

QString ModelRow::statusText() const
{
    return m_status->text();
}

void ModelRow::describe()
{
    setAccessibleDescription(ModelTabRules::modelTexts(m_model).sizeText + QStringLiteral(" · ") + m_status->text());
}

void ModelRow::paintEvent(QPaintEvent* event)
{
    ContentButton::paintEvent(event);
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.7);
    painter.setPen(QPen(Theme::mark(), strokeWidth));
    painter.drawPath(Theme::innerStroke(rect(), strokeRadius, strokeWidth));
}
