/*
 * Draws an SVG scaled to fit the widget with its proportions kept and centred, and emits clicked
 * when the left button is released inside the widget.
 */
#include "PictureWidget.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>

PictureWidget::PictureWidget(const QString &svgPath, QWidget *parent)
    : QWidget(parent)
{
    // A missing picture leaves an empty space rather than a warning per window.
    if (QFile::exists(svgPath))
        m_renderer.load(svgPath);
}

void PictureWidget::paintEvent(QPaintEvent *)
{
    if (!m_renderer.isValid())
        return;
    QSizeF size = m_renderer.defaultSize();
    // For example, a 100x50 picture in a 300x300 widget scales to 300x150 and is placed 75 pixels
    // down.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    QPainter painter(this);
    m_renderer.render(&painter, target);
}

void PictureWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the widget, after dragging away, does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
