#pragma once

#include <QDialog>

class AppModel;
class SetupGuide;

// The main window's sheet around the setup guide: the guide in a scroll view and "Готово".
class SetupSheet : public QDialog {
    Q_OBJECT
public:
    explicit SetupSheet(AppModel* model, QWidget* parent = nullptr);

    SetupGuide* guide() const { return m_guide; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetupGuide* m_guide;
};
