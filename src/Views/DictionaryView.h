#pragma once

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class AppModel;
class DTButton;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class ThemedLabel;
class ToggleSwitch;

// The personal dictionary page: two fields and "Добавить", then one row per rule with its
// switch and trash button. It keeps only the two input texts and the refusal message.
class DictionaryView : public QWidget {
    Q_OBJECT
public:
    explicit DictionaryView(AppModel* model, QWidget* parent = nullptr);

    QString error() const { return m_errorText; }
    ToggleSwitch* ruleSwitch(const QUuid& id) const;
    QToolButton* ruleRemoveButton(const QUuid& id) const;

    // "Добавить".
    void add();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        ToggleSwitch* toggle = nullptr;
        ThemedLabel* heard = nullptr;
        ThemedLabel* written = nullptr;
        QToolButton* remove = nullptr;
    };
    QWidget* buildInputCard();
    QWidget* field(const QString& label, const QString& placeholder, QLineEdit*& edit);
    Row buildRow(const QUuid& id);
    void refreshRules();
    void refreshInput();
    void refreshUnreadable();

    QPointer<AppModel> m_model;
    QLineEdit* m_heard = nullptr;
    QLineEdit* m_written = nullptr;
    DTButton* m_add = nullptr;
    ThemedLabel* m_error = nullptr;
    QString m_errorText;
    ThemedLabel* m_empty = nullptr;
    ThemedLabel* m_unreadable = nullptr;
    QVBoxLayout* m_rules = nullptr;
    QHash<QUuid, Row> m_rows;
};
