#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>

// Lays its children out at their design rectangles scaled with its own size, so
// the whole window grows and shrinks as one picture, fonts included.
class ScaledLayout : public QWidget
{
    Q_OBJECT
public:
    ScaledLayout(QSize designSize, QWidget *parent = nullptr);

    // Makes `child` a child of this layout, placed at `design` with a font of
    // `fontPixels`, both in design units.
    void place(QWidget *child, QRect design, qreal fontPixels = 12);

    QSize designSize() const { return m_designSize; }
    QSize sizeHint() const override { return m_designSize; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placement
    {
        QPointer<QWidget> widget;
        QRect design;
        qreal fontPixels;
    };

    void apply(const Placement &placement) const;

    QSize m_designSize;
    QList<Placement> m_placements;
};
