/*
 * Draws the four regions outside a rounded rectangle as one triangle-list node. Each corner is a
 * fan of kSegments triangles running from the item's corner to just outside the arc. Each segment
 * also gets a quad that fades from solid at r+0.5 to transparent at r−0.5, which antialiases the
 * edge. Changes of colour, radius or size call update(). updatePaintNode rewrites every vertex of
 * a geometry whose size is fixed at creation.
 */
#include "shared/rounded_corners.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>
#include <QtMath>

#include <algorithm>
#include <array>

namespace orvo {
namespace {

constexpr int kSegments = 8;       // per quarter circle
constexpr float kFringe = 0.5f;    // half the antialiased edge's width
// 8 segments × (3 fan + 6 quad vertices) = 72 vertices per corner, 288 for the node.
constexpr int kVerticesPerCorner = kSegments * 9; // a fan triangle and a fringe quad per segment

struct Corner {
    QPointF tip;    // the item's corner
    QPointF centre; // the centre of the rounding
    // Radians in the item's y-down coordinates; the arc sweeps a quarter turn from here.
    qreal startAngle;
};

} // namespace

RoundedCorners::RoundedCorners(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void RoundedCorners::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void RoundedCorners::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    update();
    emit radiusChanged();
}

void RoundedCorners::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Vertices are in item coordinates, so only a change of size needs them rebuilt.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *RoundedCorners::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const qreal w = width(), h = height();
    // The radius is held to half the shorter side: radius 8 on a 10×40 item gives 5.
    const qreal r = std::min({m_radius, w / 2, h / 2});
    // Returning null drops the node, so nothing is drawn for a zero radius, an empty item or a
    // transparent colour.
    if (r <= 0 || m_color.alpha() == 0) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 4 * kVerticesPerCorner);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    // The material takes premultiplied colours.
    const QColor c = m_color.toRgb();
    // For red 255 at alpha 128, a ≈ 0.502, so the stored red is 128.
    const float a = float(c.alphaF());
    const auto red = uchar(qRound(c.red() * a)), green = uchar(qRound(c.green() * a)),
               blue = uchar(qRound(c.blue() * a)), alpha = uchar(c.alpha());
    const std::array<Corner, 4> corners{{
        {{0, 0}, {r, r}, M_PI},
        {{w, 0}, {w - r, r}, 1.5 * M_PI},
        {{w, h}, {w - r, h - r}, 0},
        {{0, h}, {r, h - r}, 0.5 * M_PI},
    }};
    QSGGeometry::ColoredPoint2D *v = node->geometry()->vertexDataAsColoredPoint2D();
    const auto solid = [&](QPointF p) { (v++)->set(float(p.x()), float(p.y()), red, green, blue, alpha); };
    const auto clear = [&](QPointF p) { (v++)->set(float(p.x()), float(p.y()), 0, 0, 0, 0); };
    // inner is kept at 0 or more, so a radius under half a pixel cannot pass through the centre.
    const qreal outer = r + kFringe, inner = std::max<qreal>(0, r - kFringe);
    for (const Corner &corner : corners) {
        const auto at = [&](qreal radius, int step) {
            const qreal angle = corner.startAngle + step * (M_PI / 2) / kSegments;
            return corner.centre + QPointF(radius * qCos(angle), radius * qSin(angle));
        };
        for (int i = 0; i < kSegments; ++i) {
            // From the corner to just outside the curve, in the colour...
            solid(corner.tip);
            // The solid fan reaches half a pixel beyond the curve, and the fringe fades that
            // overlap away.
            solid(at(outer, i));
            solid(at(outer, i + 1));
            // ...then fading out across the curve.
            solid(at(outer, i));
            solid(at(outer, i + 1));
            clear(at(inner, i + 1));
            solid(at(outer, i));
            clear(at(inner, i + 1));
            clear(at(inner, i));
        }
    }
    // Every vertex and the colour are rewritten on each call, so both are marked dirty.
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

} // namespace orvo
