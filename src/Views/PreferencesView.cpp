/*
 * Builds the settings page: a header, a segmented picker of tab titles, a scroll area holding one
 * tab page at a time, and a readiness bar with a test button. The selected title lives in m_tab
 * and is mirrored both ways with the model's settingsTab. The picker, the model's signal and
 * showEvent all funnel into setTab, which returns early on an equal title, so each round trip
 * settles after one pass. showPage replaces the page widget on each change and wires that page's
 * requests to the sheet and alert openers. The readiness bar is rebuilt from the model on each
 * relevant model signal.
 */
#include "Views/PreferencesView.h"

#include "Stores/AppModel.h"
#include "Support/AlertTitle.h"
#include "Support/DTButton.h"
#include "Support/PageHeader.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Views/ControlTab.h"
#include "Views/DictionaryView.h"
#include "Views/ModelNoticesSheet.h"
#include "Views/ModelTabRules.h"
#include "Views/ModelsTab.h"
#include "Views/PermissionsTab.h"
#include "Views/PreferencesRules.h"
#include "Views/SegmentedPicker.h"
#include "Views/ShortcutEditor.h"
#include "Support/ThemedLabel.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using PreferencesRules::SettingsPage;

PreferencesView::PreferencesView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(18);
    root->addWidget(new PageHeader(QStringLiteral("Настройки"),
        QStringLiteral("Ваш голос. Ваш компьютер. Ваш привычный ритм."), this));

    m_picker = new SegmentedPicker(QStringLiteral("Раздел настроек"), PreferencesRules::tabTitles(), this);
    // The picker emits picked only for a user's choice; its setValue emits nothing, so calls to
    // setValue below never re-enter setTab.
    connect(m_picker, &SegmentedPicker::picked, this, &PreferencesView::setTab);
    root->addWidget(m_picker, 0, Qt::AlignLeft);

    m_scroll = new QScrollArea(this);
    // Resizable, so the content widget takes the viewport's width; with horizontal scrolling off,
    // a page has to fit that width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tab's controls take the focus, and the page follows it; the area itself is no stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    m_pageLayout = new QVBoxLayout(content);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(18);
    // This trailing stretch keeps a short page at the top. showPage inserts each page at index 0,
    // above it.
    m_pageLayout->addStretch(1);
    m_scroll->setWidget(content);
    // The window's own background shows through the scroll area.
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Stretch factor 1 gives all spare height to the scroll area; the header, picker and readiness
    // bar keep their own heights.
    root->addWidget(m_scroll, 1);

    // The readiness bar has to exist before the first showPage, because showPage links the page's
    // Tab order to m_test.
    root->addWidget(buildReadiness());

    // m_tab is assigned directly rather than through setTab. Its default title may equal the
    // model's, and setTab would then return before any page is built.
    m_tab = model->settingsTab();
    m_picker->setValue(m_tab);
    showPage();
    // The mirror: a change on either side is copied to the other, which then compares equal.
    connect(model, &AppModel::settingsTabChanged, this, [this] {
        // m_model is a QPointer, so it reads null once the model is destroyed.
        if (m_model)
            setTab(m_model->settingsTab());
    });
    // The bar is recomputed whole on any of these changes.
    for (auto signal : {&AppModel::installedChanged, &AppModel::microphoneChanged, &AppModel::downloadingChanged,
             &AppModel::finishingChanged, &AppModel::phaseChanged, &AppModel::accessibilityChanged})
        connect(model, signal, this, &PreferencesView::refreshReadiness);
    // Fills the bar once for the state at construction.
    refreshReadiness();
}

void PreferencesView::setTab(const QString& title)
{
    // An equal title ends the mirror's round trip and keeps the current page, along with its
    // scroll position.
    if (title == m_tab)
        return;
    m_tab = title;
    m_picker->setValue(title);
    showPage();
    // If the model announces this change, the connected lambda calls setTab again, now with an
    // equal title, and returns.
    if (m_model)
        m_model->setSettingsTab(title);
}

void PreferencesView::showEvent(QShowEvent* event)
{
    // Picks up the model's current tab each time the view is shown; an equal title leaves the page
    // untouched.
    if (m_model)
        setTab(m_model->settingsTab());
    QWidget::showEvent(event);
}

void PreferencesView::showPage()
{
    if (m_page) {
        // Taken out of the layout first, so index 0 and the trailing stretch stay correct for the
        // new page.
        m_pageLayout->removeWidget(m_page);
        // Hidden now, because deletion waits for the event loop.
        m_page->hide();
        m_page->deleteLater(); // a control of the old page may be the sender right now
        m_page = nullptr;
    }
    // With the model gone, the page area stays empty.
    if (!m_model)
        return;
    switch (PreferencesRules::settingsPage(m_tab)) {
    case SettingsPage::models: {
        // Pages are created without a parent; insertWidget below reparents each of them to the
        // scroll content.
        auto* tab = new ModelsTab(m_model);
        connect(tab, &ModelsTab::noticesRequested, this, &PreferencesView::openModelNotices);
        connect(tab, &ModelsTab::removalRequested, this, &PreferencesView::confirmRemoval);
        m_page = tab;
        break;
    }
    case SettingsPage::dictionary:
        m_page = new DictionaryView(m_model);
        break;
    case SettingsPage::permissions:
        m_page = new PermissionsTab(m_model);
        break;
    case SettingsPage::control: {
        auto* tab = new ControlTab(m_model);
        connect(tab, &ControlTab::shortcutRequested, this, &PreferencesView::openShortcutEditor);
        m_page = tab;
        break;
    }
    }
    // Index 0 keeps the page above the stretch that was added in the constructor.
    m_pageLayout->insertWidget(0, m_page);
    // Each newly shown page starts scrolled to the top.
    m_scroll->verticalScrollBar()->setValue(0);
    // A page made now joins the end of the window's Tab order; the readiness bar under it
    // comes after it, as it does on screen.
    QWidget* last = nullptr;
    // Walks the focus chain from the page while it stays inside the page, remembering the last
    // Tab-focusable descendant. With buttons A then B inside, last ends as B and Tab from B goes
    // to m_test. A page with no such child leaves the order unchanged.
    for (QWidget* next = m_page->nextInFocusChain(); m_page->isAncestorOf(next); next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus)
            last = next;
    if (last)
        QWidget::setTabOrder(last, m_test);
}

QWidget* PreferencesView::buildReadiness()
{
    m_readiness = new QWidget(this);
    m_readiness->setObjectName(QStringLiteral("readiness"));
    auto* row = new QHBoxLayout(m_readiness);
    row->setContentsMargins(0, 0, 0, 0);
    m_readinessIcon = ThemedLabel::symbol(QStringLiteral("info.circle"), 13, &Palette::secondary);
    m_readinessText = new ThemedLabel(QString(), 12, QFont::Normal, &Palette::secondary);
    row->addWidget(m_readinessIcon);
    row->addWidget(m_readinessText);
    row->addStretch(1);
    m_test = new DTButton(QStringLiteral("Проверить диктовку"), true);
    m_test->setAutoDefault(false);
    connect(m_test, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->beginTest();
    });
    row->addWidget(m_test);
    return m_readiness;
}

void PreferencesView::refreshReadiness()
{
    if (!m_model)
        return;
    // An empty optional hides the whole bar, test button included.
    const auto bar = PreferencesRules::readinessBar(m_model->canDictate(), m_model->phase(), m_model->accessibility());
    m_readiness->setVisible(bar.has_value());
    if (!bar)
        return;
    // Icon and text share one colour: green when the bar says so, secondary otherwise.
    const ThemedLabel::Color color = bar->green ? ThemedLabel::Color(&Theme::green) : ThemedLabel::Color(&Palette::secondary);
    m_readinessIcon->setColor(color);
    m_readinessIcon->setSymbol(bar->symbol);
    m_readinessText->setColor(color);
    m_readinessText->setText(bar->text);
}

void PreferencesView::openShortcutEditor()
{
    // One editor at a time. The QPointer turns null when the editor deletes itself on close, which
    // allows it to open again.
    if (!m_model || m_shortcutEditor)
        return;
    // A running dictation is cancelled first. The model is then flagged as editing the shortcut
    // until the sheet finishes.
    m_model->cancelDictation();
    m_showShortcut = true;
    m_model->setEditingShortcut(true);
    m_shortcutEditor = new ShortcutEditor(m_model, this);
    m_shortcutEditor->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal: it blocks only the settings window. open() below returns at once, unlike
    // exec().
    m_shortcutEditor->setWindowModality(Qt::WindowModal);
    // Whichever way the sheet goes away: its button, Escape or the window manager's close.
    connect(m_shortcutEditor, &QDialog::finished, this, &PreferencesView::shortcutSheetClosed);
    m_shortcutEditor->open();
}

void PreferencesView::shortcutSheetClosed()
{
    // Cleared even when the model is already gone.
    m_showShortcut = false;
    if (!m_model)
        return;
    m_model->setEditingShortcut(false);
}

void PreferencesView::openModelNotices()
{
    // A second request while the sheet is open is ignored; the pointer resets when the sheet
    // deletes itself on close.
    if (m_notices)
        return;
    m_notices = new ModelNoticesSheet(this);
    m_notices->setAttribute(Qt::WA_DeleteOnClose);
    m_notices->open();
}

void PreferencesView::confirmRemoval()
{
    // Only one alert is shown; the QPointer resets when the box deletes itself on close.
    if (m_removal)
        return;
    m_removal = new QMessageBox(this);
    m_removal->setAttribute(Qt::WA_DeleteOnClose);
    m_removal->setWindowModality(Qt::WindowModal);
    m_removal->setIcon(QMessageBox::Warning);
    m_removal->setWindowTitle(QStringLiteral("Удалить локальную модель?"));
    m_removal->setText(QStringLiteral("Удалить локальную модель?"));
    QPushButton* cancel = m_removal->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    QPushButton* remove = m_removal->addButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
    // Cancel is both the default and the escape button, so neither Enter nor Escape removes the
    // model.
    m_removal->setDefaultButton(cancel);
    m_removal->setEscapeButton(cancel);
    // Removal runs only from the destructive button's click.
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->removeModel();
    });
    // A dictation may start while the alert is open (the shortcut works everywhere); the model
    // then refuses the removal, so "Удалить" waits and the alert says why.
    auto follow = [this, remove] {
        if (!m_model || !m_removal)
            return;
        // The model's answer decides both the button's state and the extra explanation line.
        const bool removable = m_model->canChangeModel();
        const QString message = QStringLiteral("Файлы модели будут удалены с компьютера. Для следующей диктовки понадобится скачать их снова.");
        const QString text = removable ? message : message + QStringLiteral("\n\n") + ModelTabRules::removalBlockedText();
        // Each new text lays the box out anew, so only a changed one is set.
        if (m_removal->informativeText() != text)
            m_removal->setInformativeText(text);
        remove->setEnabled(removable);
        AlertTitle::fit(m_removal);
    };
    // Run once before opening, so the alert's first look already matches the model.
    follow();
    // m_removal is the connection context, so these connections end when the box is deleted on
    // close.
    for (auto signal : {&AppModel::phaseChanged, &AppModel::downloadingChanged, &AppModel::finishingChanged})
        connect(m_model, signal, m_removal, follow);
    // Non-blocking: the result arrives through the button's clicked signal.
    m_removal->open();
}
