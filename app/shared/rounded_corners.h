#pragma once
// The four corners of an item that lie outside a rounded rectangle of
// `radius`, filled with `color`: laid over a picture, they round its corners
// in the colour around it. Drawn as one node of coloured triangles (their
// curved edge antialiased by a pixel of fading colour) that the renderer
// batches with every other item's corners; a Rectangle's antialiased rounded
// border, the same look, made a grid of channel cards cost a software
// renderer several milliseconds more in every frame.
#include <QColor>
#include <QQuickItem>

namespace orvo {

class RoundedCorners : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit RoundedCorners(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

signals:
    void colorChanged();
    void radiusChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QColor m_color = Qt::black;
    qreal m_radius = 8;
};

} // namespace orvo
