/*
 * Builds a card with three alternative pages (downloading, installed and not installed) and shows
 * the one ModelTabRules::cardState picks from the model's downloading and installed flags. Each
 * build function creates its page's labels and buttons once and keeps pointers to them. On every
 * AppModel signal the card listens to, refresh rewrites all of them, visible or not, so a page
 * shows current values the moment it appears. The buttons call into AppModel through the guarded
 * pointer, except removal, which only emits removalRequested.
 */
#include "Views/ModelCard.h"

#include "Stores/AppModel.h"
#include "Support/Card.h"
#include "Support/DTButton.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/LinkButton.h"
#include "Views/ModelProgress.h"
#include "Support/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ModelCard::ModelCard(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(false, this);
    outer->addWidget(card);
    // The widgets are created without parents; each is adopted by the page whose layout it is
    // added to, and each page by the card.
    m_downloading = buildDownloading();
    m_installed = buildInstalled();
    m_notInstalled = buildNotInstalled();
    for (QWidget* state : {m_downloading, m_installed, m_notInstalled})
        card->contentLayout()->addWidget(state);

    // Every value the card shows.
    for (auto signal : {&AppModel::downloadingChanged, &AppModel::installedChanged, &AppModel::preparingChanged,
             &AppModel::downloadStageChanged, &AppModel::progressChanged, &AppModel::downloadedBytesChanged,
             &AppModel::totalBytesChanged, &AppModel::bytesPerSecondChanged, &AppModel::downloadErrorChanged,
             &AppModel::selectedModelChanged, &AppModel::canCancelDownloadChanged, &AppModel::phaseChanged,
             &AppModel::finishingChanged})
        connect(model, signal, this, &ModelCard::refresh);
    // Fills every page and picks the visible one before the card is first shown.
    refresh();
}

QWidget* ModelCard::buildDownloading()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    m_downloadName = new ThemedLabel(QString(), 22, QFont::DemiBold, &Palette::ink);
    m_cancel = new LinkButton(QStringLiteral("Отменить"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The model is held through a QPointer, so a click after it is gone does nothing.
        if (m_model)
            m_model->cancelDownload();
    });
    header->addWidget(m_downloadName);
    header->addStretch(1);
    header->addWidget(m_cancel);
    column->addLayout(header);
    m_stage = new ThemedLabel(QString(), 12, QFont::Normal, &Palette::secondary);
    column->addWidget(m_stage);
    m_progress = new ModelProgress;
    column->addWidget(m_progress);
    m_summaryRow = new QWidget;
    auto* summary = new QHBoxLayout(m_summaryRow);
    summary->setContentsMargins(0, 0, 0, 0);
    m_summary = new ThemedLabel(QString(), 11, QFont::Normal, &Palette::secondary);
    m_percent = new ThemedLabel(QString(), 11, QFont::Normal, &Palette::ink);
    summary->addWidget(m_summary);
    summary->addStretch(1);
    summary->addWidget(m_percent);
    column->addWidget(m_summaryRow);
    return page;
}

QWidget* ModelCard::buildInstalled()
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    row->addWidget(ThemedLabel::symbol(QStringLiteral("checkmark.circle.fill"), 25, &Theme::green));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    m_readyTitle = new ThemedLabel(QString(), 15, QFont::Medium, &Palette::ink);
    m_readyDetail = new ThemedLabel(QString(), 11, QFont::Normal, &Palette::secondary);
    lines->addWidget(m_readyTitle);
    lines->addWidget(m_readyDetail);
    row->addLayout(lines);
    row->addStretch(1);
    m_remove = new LinkButton(QStringLiteral("Удалить модель"), 12);
    // Removal is not started here: the click only emits the signal.
    connect(m_remove, &QPushButton::clicked, this, &ModelCard::removalRequested);
    row->addWidget(m_remove);
    return page;
}

QWidget* ModelCard::buildNotInstalled()
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_missingIcon = ThemedLabel::symbol(QStringLiteral("arrow.down.circle"), 28, &Theme::mark);
    row->addWidget(m_missingIcon);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    m_missingTitle = new ThemedLabel(QString(), 15, QFont::Medium, &Palette::ink);
    m_missingDetail = new ThemedLabel(QString(), 11, QFont::Normal, &Palette::secondary);
    lines->addWidget(m_missingTitle);
    lines->addWidget(m_missingDetail);
    row->addLayout(lines);
    row->addStretch(1);
    m_install = new DTButton(QString(), true);
    // Keeps the button from becoming the default button that Enter presses when it has the focus.
    m_install->setAutoDefault(false);
    connect(m_install, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->startDownload();
    });
    row->addWidget(m_install);
    return page;
}

void ModelCard::refresh()
{
    if (!m_model)
        return;
    const AppModel& model = *m_model;
    const LocalModelChoice choice = model.selectedModel();
    const ModelTabRules::ModelTexts texts = ModelTabRules::modelTexts(choice);
    m_state = ModelTabRules::cardState(model.downloading(), model.installed());
    // Each page is visible only when the state equals its own value, so at most one of the three
    // shows.
    m_downloading->setVisible(m_state == ModelTabRules::CardState::downloading);
    m_installed->setVisible(m_state == ModelTabRules::CardState::installed);
    m_notInstalled->setVisible(m_state == ModelTabRules::CardState::notInstalled);

    // The downloading page names the model by its short name from ModelTabRules::modelTexts.
    m_downloadName->setText(texts.shortName);
    m_cancel->setVisible(model.canCancelDownload());
    m_stage->setText(model.downloadStage());
    // While preparing, the bar runs without a fraction and the byte summary and percentage are
    // hidden; the summary row itself stays in place.
    m_progress->setIndeterminate(model.preparing());
    m_progress->setFraction(model.progress());
    m_progress->setAccessibleName(model.downloadStage());
    const bool bytes = !model.preparing();
    m_summary->setVisible(bytes);
    m_percent->setVisible(bytes);
    m_summary->setText(model.downloadSummary());
    m_percent->setText(ModelTabRules::percentText(model.progress()));

    m_readyTitle->setText(texts.shortName + QStringLiteral(" готов"));
    m_readyDetail->setText(ModelTabRules::installedDetail(choice));
    // The model refuses a removal during a dictation; the link says why instead of asking
    // for a confirmation that would change nothing.
    const bool removable = model.canChangeModel();
    m_remove->setEnabled(removable);
    // The tooltip is empty when removal is allowed, and the same text becomes the accessible
    // description, so both are cleared together.
    m_remove->setToolTip(removable ? QString() : ModelTabRules::removalBlockedText());
    m_remove->setAccessibleDescription(m_remove->toolTip());

    // The not-installed page's icon, colour, texts and button label all come from one call on the
    // choice and the last download error.
    const ModelTabRules::NotInstalledLook look = ModelTabRules::notInstalledLook(choice, model.downloadError());
    m_missingIcon->setSymbol(look.symbol);
    // look.orange picks Theme::orange for the icon; otherwise it keeps the Theme::mark it was
    // built with.
    m_missingIcon->setColor(look.orange ? ThemedLabel::Color(&Theme::orange) : ThemedLabel::Color(&Theme::mark));
    m_missingTitle->setText(look.title);
    m_missingDetail->setText(look.detail);
    m_install->setText(look.button);
    // Asks the layout to measure the install button again for its new label.
    m_install->updateGeometry();
}
