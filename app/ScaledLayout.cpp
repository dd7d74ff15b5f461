/*
 * Scales each placed child's design rectangle and font by the ratio of this widget's current size
 * to its design size. place records a placement and applies it at once, and resizeEvent reapplies
 * every placement. Children are held through guarded pointers, so a deleted child is skipped.
 */
#include "ScaledLayout.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

ScaledLayout::ScaledLayout(QSize designSize, QWidget *parent)
    : QWidget(parent)
    , m_designSize(designSize)
{}

void ScaledLayout::place(QWidget *child, QRect design, qreal fontPixels)
{
    child->setParent(this);
    m_placements.push_back({child, design, fontPixels});
    apply(m_placements.back());
}

void ScaledLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const Placement &placement : m_placements)
        apply(placement);
}

void ScaledLayout::apply(const Placement &placement) const
{
    if (!placement.widget)
        return;
    const qreal sx = qreal(width()) / m_designSize.width();
    const qreal sy = qreal(height()) / m_designSize.height();
    const QRect &d = placement.design;
    // Each edge is rounded on its own, so controls that share an edge in design still share it: x
    // 10, width 20 at sx 1.5 gives left 15, right 45.
    const int left = int(std::lround(d.x() * sx));
    const int top = int(std::lround(d.y() * sy));
    const int right = int(std::lround((d.x() + d.width()) * sx));
    const int bottom = int(std::lround((d.y() + d.height()) * sy));
    // The floor of 1 keeps a control visible when the window becomes very small.
    placement.widget->setGeometry(left, top, std::max(1, right - left), std::max(1, bottom - top));

    // Text follows the smaller factor so that it always fits its control.
    QFont font = placement.widget->font();
    font.setPixelSize(std::max(1, int(std::lround(placement.fontPixels * std::min(sx, sy)))));
    placement.widget->setFont(font);
}
