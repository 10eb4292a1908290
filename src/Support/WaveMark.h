#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>
#include <optional>

class QSvgRenderer;

// The brand mark, drawn from the BrandWave resource. In the dark appearance the parts written
// in the light ink colour turn to the dark ink colour. A missing resource leaves an empty
// square of the same size.
class WaveMark : public QWidget {
    Q_OBJECT
public:
    explicit WaveMark(qreal size, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    struct Images {
        std::shared_ptr<QSvgRenderer> light;
        std::shared_ptr<QSvgRenderer> dark;
    };
    // Reads both images from one SVG file; either is absent when it cannot be made.
    static Images load(const QString& path);
    // The dark variant's source: the file's text with "#344F5D" replaced, or nothing when the
    // bytes are not valid UTF-8.
    static std::optional<QByteArray> darkSource(const QByteArray& source);
    // The images of the application's own resource, loaded once.
    static const Images& images();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};
