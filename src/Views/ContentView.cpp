/*
 * Assembles the main window's content and routes between its pages and sheets. A top bar, a
 * one-pixel rule and a page stack with the mode choice page and the dashboard fill the layout. A
 * notice capsule floats over the bottom edge, sized and placed by hand. showPage picks the page
 * from the model's localSelected. The setup and shortcut sheets are created on first use and
 * opened or closed through the two boolean setters, and their finished signals clear the flags
 * again. Showing the window registers the shortcuts unless the process was started with the
 * offline quality flag.
 */
#include "Views/ContentView.h"

#include "Stores/AppModel.h"
#include "Support/Brand.h"
#include "Support/DTButton.h"
#include "Support/Contrast.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Views/Dashboard.h"
#include "Views/ModeChoiceView.h"
#include "Views/NoticeCapsule.h"
#include "Views/SetupGuide.h"
#include "Views/SetupSheet.h"
#include "Views/ShortcutEditor.h"
#include "Support/ScreenFit.h"
#include "Support/SymbolButton.h"
#include "Views/WindowIdentity.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The rule under the top bar.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::line()); }
};

} // namespace

ContentView::ContentView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    new WindowIdentity(QStringLiteral("main"), QStringLiteral("Диктаро"), this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeTopBar());
    stack->addWidget(new Rule(this));
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));
    m_modeChoice = new ModeChoiceView(model, m_pages);
    m_dashboard = new Dashboard(model, m_pages);
    m_pages->addWidget(m_modeChoice);
    m_pages->addWidget(m_dashboard);
    stack->addWidget(m_pages, 1);
    ScreenFit::install(this, QSize(640, 600));

    // The capsule is a direct child outside the layout, so only placeNotice gives it a geometry.
    m_notice = new NoticeCapsule(this);
    m_notice->hide();

    connect(m_dashboard, &Dashboard::openSettings, this, &ContentView::openSettings);
    connect(m_dashboard, &Dashboard::showSetupHelp, this, [this] { setShowSetupHelp(true); });
    connect(m_dashboard, &Dashboard::showShortcut, this, [this] { setShowShortcut(true); });
    connect(model, &AppModel::noticeChanged, this, &ContentView::refreshNotice);
    connect(model, &AppModel::localSelectedChanged, this, [this] {
        // The page switches first. The guide then opens only when localSelected is now true and at
        // least one of installation, microphone and accessibility is still missing.
        showPage();
        // The first-run choice was just confirmed: what is still missing opens the guide.
        if (m_model->localSelected() && !(m_model->installed() && m_model->microphone() && m_model->accessibility()))
            setShowSetupHelp(true);
    });
    // Each time the application becomes active again, activationRefresh asks the model to reread
    // its permissions.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ContentView::activationRefresh);
    // Escape cancels a dictation whatever the phase, while this window has the keyboard.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut: the key works anywhere inside this window, but not while another window,
    // such as one of the sheet dialogs, is the active one.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_model->cancelDictation(); });

    // Initial sync, because the model's signals only announce later changes.
    showPage();
    refreshNotice();
}

QWidget* ContentView::makeTopBar()
{
    auto* bar = new QWidget(this);
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(22, 2, 22, 2);
    // The ochre, deepened where it would read too faint on the light background.
    const auto gear = [] { return Contrast::legibleOn(Palette::ochre(), Palette::background()); };
    // The colour is handed over as a callable, so each call reads the palette in force at that
    // moment.
    m_settings = new SymbolButton(QStringLiteral("gearshape"), 21, gear, QStringLiteral("Настройки"),
        QStringLiteral("Настройки…"), bar);
    m_settings->setFixedSize(34, 34);
    connect(m_settings, &QToolButton::clicked, this, &ContentView::openSettings);
    // The gear and the brand share cell (0, 0): the brand is centred across the bar and the gear
    // sits at its right edge. The brand ignores the mouse and raise() puts the gear on top, so
    // clicks where they overlap reach the gear.
    grid->addWidget(m_settings, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    auto* brand = new Brand(22, bar);
    brand->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(brand, 0, 0, Qt::AlignCenter);
    m_settings->raise();
    return bar;
}

void ContentView::showPage()
{
    // The cast gives both branches of the conditional one pointer type.
    m_pages->setCurrentWidget(m_model->localSelected() ? static_cast<QWidget*>(m_dashboard) : m_modeChoice);
}

void ContentView::refreshNotice()
{
    // Placing the capsule is left to the callback, placeNotice, instead of being done here.
    m_notice->setNotice(m_model->notice(), [this] { placeNotice(); });
}

void ContentView::placeNotice()
{
    // With no text there is nothing to measure, and the capsule keeps its last geometry.
    if (m_notice->text().isEmpty())
        return;
    // For a 640-pixel view, widest is 600 and the text wraps within 564. A text measuring 300 by
    // 17 gives a capsule of 338 by 39, placed at x 151 with its bottom 16 pixels above the view's
    // bottom edge.
    const int widest = width() - 40;
    const QFontMetrics metrics(m_notice->font());
    const QRect textBox = metrics.boundingRect(QRect(0, 0, widest - 36, 1000), Qt::TextWordWrap, m_notice->text());
    const QSize size(std::min(widest, textBox.width() + 36 + 2), textBox.height() + 22);
    m_notice->setGeometry((width() - size.width()) / 2, height() - 16 - size.height(), size.width(), size.height());
    m_notice->raise();
}

void ContentView::setShowSetupHelp(bool show)
{
    // Repeated values return here. This also ends the round trip when the sheet's finished handler
    // calls back with false after the flag is already cleared.
    if (m_showSetupHelp == show)
        return;
    m_showSetupHelp = show;
    if (!show) {
        if (m_setupSheet)
            m_setupSheet->close();
        return;
    }
    // Created once and reused; later calls reopen the same dialog with its signals already
    // connected.
    if (!m_setupSheet) {
        m_setupSheet = new SetupSheet(m_model, this);
        connect(m_setupSheet->guide(), &SetupGuide::openSettings, this, &ContentView::openSettings);
        // Closed by "Готово", Escape or the window manager alike.
        connect(m_setupSheet, &QDialog::finished, this, [this] { setShowSetupHelp(false); });
    }
    // open() shows the dialog window-modal and returns at once; the flag is cleared through
    // finished.
    m_setupSheet->open();
}

void ContentView::setShowShortcut(bool show)
{
    if (m_showShortcut == show)
        return;
    m_showShortcut = show;
    if (!show) {
        if (m_shortcutSheet)
            m_shortcutSheet->close();
        return;
    }
    if (!m_shortcutSheet) {
        m_shortcutSheet = new ShortcutEditor(m_model, this);
        connect(m_shortcutSheet, &QDialog::finished, this, [this] { setShowShortcut(false); });
    }
    m_shortcutSheet->open();
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show event, not only the first, so registerShortcuts may be called more than
    // once.
    if (registersShortcuts(QCoreApplication::arguments()))
        m_model->registerShortcuts();
}

bool ContentView::registersShortcuts(const QStringList& arguments)
{
    // Started for an offline quality run, the window leaves the shortcuts alone.
    return !arguments.contains(QStringLiteral("--offline-quality"));
}

void ContentView::activationRefresh(Qt::ApplicationState state)
{
    // m_model is a QPointer, so a destroyed model is skipped.
    if (state == Qt::ApplicationActive && m_model)
        m_model->refreshPermissions();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The capsule's width and position depend on the view's size, so every resize places it again.
    placeNotice();
}

void ContentView::paintEvent(QPaintEvent*)
{
    // The view paints its own background over the whole rectangle.
    QPainter(this).fillRect(rect(), Palette::background());
}
