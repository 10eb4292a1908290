/*
 * Builds the settings window's control tab and keeps it in step with the app model. A heading, the
 * login and update cards, a microphone row with a refresh link and a card of setting rows are
 * stacked in one column. refreshMicrophones and refreshRows are subscribed to model signals.
 * Device data comes from one DeviceSource shared by every instance, which setDeviceSource can
 * replace; refreshDevices reads it again into the model. User choices are sent to the model, and
 * the refresh methods then set the controls from the model's values.
 */
#include "Views/ControlTab.h"

#include "Services/AppSettings.h"
#include "Stores/AppModel.h"
#include "Support/LoginStartupSettings.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/UpdateSettings.h"
#include "Views/ContentButton.h"
#include "Views/MicrophonePicker.h"
#include "Support/LinkButton.h"
#include "Views/PreferencesRules.h"
#include "Support/RoundedPanel.h"
#include "Views/SegmentedPicker.h"
#include "Support/ThemedLabel.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

ControlTab::DeviceSource& source()
{
    // A function-local static shared by every ControlTab. It starts with AudioInputs' own list and
    // default name functions.
    static ControlTab::DeviceSource current{&AudioInputs::list, &AudioInputs::defaultName};
    return current;
}

// One width for the microphone picker's minimum and the three segmented pickers' fixed width, so
// the controls are the same width.
constexpr int pickerWidth = 245;

// A one-pixel rule in the line colour between two rows of the card.
class Divider : public QWidget {
public:
    Divider()
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::line()); }
};

} // namespace

void ControlTab::setDeviceSource(DeviceSource value)
{
    // Later reads see the new source. A tab that already stored the default name keeps it until
    // its refreshDevices runs.
    source() = std::move(value);
}

ControlTab::DeviceSource ControlTab::deviceSource()
{
    // Returns a copy of the current source.
    return source();
}

ControlTab::ControlTab(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new ThemedLabel(QStringLiteral("Управление"), 22, QFont::DemiBold, &Palette::ink));
    column->addWidget(new LoginStartupSettings(this));
    // Built with the one-argument constructor, so it uses the shared update store.
    column->addWidget(new UpdateSettings(this));
    column->addWidget(buildMicrophone());
    m_refresh = new LinkButton(QStringLiteral("Обновить микрофоны"));
    connect(m_refresh, &QPushButton::clicked, this, &ControlTab::refreshDevices);
    column->addWidget(m_refresh);
    column->addWidget(buildRows());

    connect(model, &AppModel::audioInputsChanged, this, &ControlTab::refreshMicrophones);
    connect(model, &AppModel::inputUIDChanged, this, &ControlTab::refreshMicrophones);
    // A phase change matters because microphonePickerEnabled decides from the phase whether the
    // picker can be used.
    connect(model, &AppModel::phaseChanged, this, &ControlTab::refreshMicrophones);
    for (auto signal : {&AppModel::shortcutLabelChanged, &AppModel::modeChanged, &AppModel::languageChanged,
             &AppModel::appearanceChanged, &AppModel::selectedModelChanged})
        connect(model, signal, this, &ControlTab::refreshRows);
    // The default name is read here and again in refreshDevices only; refreshMicrophones uses the
    // stored copy.
    m_defaultName = source().defaultName();
    refreshMicrophones();
    refreshRows();
}

QWidget* ControlTab::buildMicrophone()
{
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new ThemedLabel(QStringLiteral("Микрофон"), 13, QFont::Normal, &Palette::ink);
    m_microphones = new MicrophonePicker;
    m_microphones->setAccessibleName(QStringLiteral("Микрофон"));
    m_microphones->setFont(Theme::font(13));
    m_microphones->setMinimumWidth(pickerWidth);
    label->setBuddy(m_microphones);
    row->addWidget(label);
    row->addWidget(m_microphones, 1);
    // The picker never writes the choice itself: the model decides whether it may change now.
    connect(m_microphones, &QComboBox::activated, this, [this](int index) {
        if (m_model)
            m_model->selectInput(m_microphones->itemData(index).toString());
        // The list is rebuilt from the model even when the model keeps its old input, so the
        // picker returns to the input actually in use.
        refreshMicrophones();
    });
    return line;
}

QWidget* ControlTab::buildRows()
{
    m_shortcut = new ContentButton;
    m_shortcut->setAccessibleName(QStringLiteral("Изменить сочетание клавиш"));
    // A fixed policy keeps the button at its content's size hint; refreshRows calls updateGeometry
    // when the label's text changes.
    m_shortcut->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_shortcutLabel = new ThemedLabel(QString(), 14, QFont::Medium, &Palette::ink);
    m_shortcut->addContent(m_shortcutLabel);
    m_shortcut->addContent(ThemedLabel::symbol(QStringLiteral("pencil"), 11, &Palette::ink));
    // The tab only emits shortcutRequested; cancelling and opening the editor are up to whoever
    // listens.
    connect(m_shortcut, &QPushButton::clicked, this, &ControlTab::shortcutRequested);

    m_mode = new SegmentedPicker(QStringLiteral("Режим записи"), {AppSettings::modeHold, AppSettings::modeToggle});
    m_language = new SegmentedPicker(QStringLiteral("Язык"),
        {AppSettings::languageRussian, AppSettings::languageEnglish, AppSettings::languageAuto});
    m_appearance = new SegmentedPicker(QStringLiteral("Оформление"), {AppSettings::appearanceLight, AppSettings::appearanceDark});
    for (SegmentedPicker* picker : {m_mode, m_language, m_appearance})
        picker->setFixedWidth(pickerWidth);
    connect(m_mode, &SegmentedPicker::picked, this, [this](const QString& value) {
        if (m_model)
            m_model->setMode(value);
    });
    connect(m_language, &SegmentedPicker::picked, this, [this](const QString& value) {
        if (m_model)
            m_model->setLanguage(value);
    });
    connect(m_appearance, &SegmentedPicker::picked, this, [this](const QString& value) {
        if (m_model)
            m_model->setAppearance(value);
    });

    auto* card = new RoundedPanel(12, &Palette::card, true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<QWidget*> rows{
        row(QStringLiteral("Сочетание клавиш"), QStringLiteral("Запись по глобальной горячей клавише"), m_shortcut),
        row(QStringLiteral("Режим записи"), QString(), m_mode),
        row(QStringLiteral("Язык"), QString(), m_language),
        row(QStringLiteral("Оформление"), QString(), m_appearance),
        row(QStringLiteral("Отмена"), QStringLiteral("Отмена записи и обработки"), escBadge()),
    };
    // Dividers go only between rows: the five rows get four dividers.
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            column->addWidget(new Divider);
        column->addWidget(rows[i]);
    }
    return card;
}

QWidget* ControlTab::row(const QString& title, const QString& detail, QWidget* control)
{
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(15);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new ThemedLabel(title, 13, QFont::Medium, &Palette::ink));
    // An empty detail adds no second label, so those rows hold the title alone.
    if (!detail.isEmpty())
        texts->addWidget(new ThemedLabel(detail, 10, QFont::Normal, &Palette::secondary));
    row->addLayout(texts);
    row->addSpacing(12);
    // The stretch pushes the control to the right edge of its row.
    row->addStretch(1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    return line;
}

QWidget* ControlTab::escBadge()
{
    auto* badge = new RoundedPanel(6, &Palette::sidebar, false);
    auto* layout = new QHBoxLayout(badge);
    layout->setContentsMargins(16, 8, 16, 8);
    // The system fixed-pitch font at 13 pixels replaces the label's themed font for the key's
    // name.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    auto* text = new ThemedLabel(QStringLiteral("Esc"), 13, QFont::Normal, &Palette::ink);
    text->setFont(mono);
    layout->addWidget(text);
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    badge->setAccessibleName(QStringLiteral("Esc"));
    return badge;
}

void ControlTab::refreshDevices()
{
    m_defaultName = source().defaultName();
    // Without a model the list is read but not stored, while the default name is still updated.
    if (m_model)
        m_model->setAudioInputs(source().list());
    refreshMicrophones();
}

void ControlTab::refreshMicrophones()
{
    // Nothing to rebuild once the model is gone.
    if (!m_model)
        return;
    const QList<PreferencesRules::PickerItem> items =
        PreferencesRules::microphoneItems(m_defaultName, m_model->audioInputs(), m_model->inputUID());
    // The blocker silences the picker while it is cleared and refilled, so the rebuild emits no
    // index changes to listeners.
    QSignalBlocker quiet(m_microphones);
    m_microphones->clear();
    int selected = 0;
    for (int i = 0; i < items.size(); ++i) {
        m_microphones->addItem(items[i].title, items[i].value);
        // The first item whose value equals the model's input is selected. For items with values
        // "", "a" and "b" and input "b", index 2 is chosen. With no match, index 0 stays selected.
        if (items[i].value == m_model->inputUID() && selected == 0)
            selected = i;
    }
    m_microphones->setCurrentIndex(selected);
    m_microphones->followChoice();
    m_microphones->setEnabled(PreferencesRules::microphonePickerEnabled(m_model->phase()));
}

void ControlTab::refreshRows()
{
    if (!m_model)
        return;
    m_shortcutLabel->setText(m_model->shortcutLabel());
    // The label's new text changes the button's size hint, and updateGeometry makes the layout
    // take the new size.
    m_shortcut->updateGeometry();
    m_mode->setValue(m_model->mode());
    m_language->setValue(m_model->language());
    m_appearance->setValue(m_model->appearance());
    const LocalModelChoice model = m_model->selectedModel();
    // Whether the language can be chosen, and the tooltip saying so, depend on the selected model.
    m_language->setEnabled(PreferencesRules::languagePickerEnabled(model));
    m_language->setToolTip(PreferencesRules::languageToolTip(model));
}

void ControlTab::showEvent(QShowEvent* event)
{
    // Runs before the base handler each time the tab is shown, so the device list is read again
    // for every showing.
    refreshDevices();
    QWidget::showEvent(event);
}
