/*
 * Paints one lamp by reading its state from the shared Lamps model on every paint; the widget
 * keeps nothing except the model reference and the lamp id.
 */
#include "LampWidget.h"

#include <QPainter>

LampWidget::LampWidget(const Lamps &lamps, Lamp lamp, QWidget *parent)
    : QWidget(parent)
    , m_lamps(lamps)
    , m_lamp(lamp)
{}

void LampWidget::paintEvent(QPaintEvent *)
{
    const LampState now = state();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(now.opacity);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor::fromRgba(now.colour));
    // The half-pixel inset keeps the 1-pixel antialiased outline inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
