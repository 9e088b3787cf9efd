#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

// The logo: an orange rounded square with a white pulse line, drawn from shapes.
class TarnwickLogo : public QWidget {
    Q_OBJECT

public:
    explicit TarnwickLogo(qreal size, QWidget* parent = nullptr);

    static void paint(QPainter& painter, const QRectF& square);
    // The pulse line in `rect`: stretched to the box, not scaled uniformly; open.
    static QPainterPath line(const QRectF& rect);
    // max(0.09 × side, 1)
    static qreal lineWidth(qreal side);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};
