#pragma once

#include <QWidget>

class QLabel;
class WaveMark;

// The brand line: the mark beside the display name.
class Brand : public QWidget {
    Q_OBJECT
public:
    explicit Brand(qreal size, QWidget* parent = nullptr);

private:
    WaveMark* m_mark;
    QLabel* m_name;
};
