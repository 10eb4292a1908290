#pragma once

#include <QPushButton>
#include <QStringList>
#include <QWidget>

class QButtonGroup;

// A segmented picker: one checkable segment per value, exactly one checked. Each segment's
// visible title is also the value it stands for. The picker's own label is not drawn; it is
// the accessible name of the row of segments.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QString& label, const QStringList& values, QWidget* parent = nullptr);

    QString value() const;
    // Checks the segment of `value`, or none when no segment has it; emits nothing.
    void setValue(const QString& value);
    QPushButton* segment(const QString& value) const;
    QStringList values() const { return m_values; }

signals:
    // The user picked another segment.
    void picked(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_values;
    QButtonGroup* m_group;
    bool m_setting = false;
};

// One segment, painted by the picker's look.
class PickerSegment : public QPushButton {
    Q_OBJECT
public:
    explicit PickerSegment(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
