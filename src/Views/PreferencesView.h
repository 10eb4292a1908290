#pragma once

#include "Views/ModelNoticesSheet.h"
#include "Views/ShortcutEditor.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AppModel;
class DTButton;
class QScrollArea;
class QVBoxLayout;
class SegmentedPicker;
class ThemedLabel;

// The settings window's content: header, the four tabs and the readiness bar. The selected
// tab follows AppModel.settingsTab and writes it back, so other windows can open the settings
// on a given tab.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(AppModel* model, QWidget* parent = nullptr);

    QString tab() const { return m_tab; }
    void setTab(const QString& title);

    // The sheets and the alert, each window-modal over the settings window.
    void openShortcutEditor();
    void openModelNotices();
    void confirmRemoval();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildReadiness();
    void showPage();
    void refreshReadiness();
    void shortcutSheetClosed();

    QPointer<AppModel> m_model;
    QString m_tab = QStringLiteral("Модели");
    SegmentedPicker* m_picker = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_readiness = nullptr;
    ThemedLabel* m_readinessIcon = nullptr;
    ThemedLabel* m_readinessText = nullptr;
    DTButton* m_test = nullptr;
    bool m_showShortcut = false;
    QPointer<ShortcutEditor> m_shortcutEditor;
    QPointer<ModelNoticesSheet> m_notices;
    QPointer<QMessageBox> m_removal;
};
