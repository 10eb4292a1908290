/*
 * Declares the model card, a widget built over AppModel. Through state() it reports which of its
 * three pages it shows, and through removalRequested it leaves the removal confirmation to its
 * owner. The fields are the three pages and the controls on each that refresh rewrites.
 */
#pragma once

#include "Views/ModelTabRules.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class Card;
class DTButton;
class LinkButton;
class ModelProgress;
class ThemedLabel;

// The card under the model picker: the selected model downloading, installed or not installed.
class ModelCard : public QWidget {
    Q_OBJECT
public:
    explicit ModelCard(AppModel* model, QWidget* parent = nullptr);

    ModelTabRules::CardState state() const { return m_state; }

signals:
    // "Удалить модель": the window asks for confirmation first.
    void removalRequested();

private:
    QWidget* buildDownloading();
    QWidget* buildInstalled();
    QWidget* buildNotInstalled();
    void refresh();

    // Checked by refresh and by the button handlers that use it before each use.
    QPointer<AppModel> m_model;
    // Starts as notInstalled and is overwritten by the constructor's refresh.
    ModelTabRules::CardState m_state = ModelTabRules::CardState::notInstalled;
    QWidget* m_downloading = nullptr;
    QWidget* m_installed = nullptr;
    QWidget* m_notInstalled = nullptr;
    ThemedLabel* m_downloadName = nullptr;
    LinkButton* m_cancel = nullptr;
    ThemedLabel* m_stage = nullptr;
    ModelProgress* m_progress = nullptr;
    QWidget* m_summaryRow = nullptr;
    ThemedLabel* m_summary = nullptr;
    ThemedLabel* m_percent = nullptr;
    ThemedLabel* m_readyTitle = nullptr;
    ThemedLabel* m_readyDetail = nullptr;
    LinkButton* m_remove = nullptr;
    ThemedLabel* m_missingIcon = nullptr;
    ThemedLabel* m_missingTitle = nullptr;
    ThemedLabel* m_missingDetail = nullptr;
    DTButton* m_install = nullptr;
};
