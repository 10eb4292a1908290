#pragma once

#include <QDialog>

class DTButton;
class QLabel;

// The sheet with the models' authors and licences, the notices document shown verbatim.
class ModelNoticesSheet : public QDialog {
    Q_OBJECT
public:
    explicit ModelNoticesSheet(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_body;
    DTButton* m_done;
};
