#pragma once

#include <QSvgRenderer>
#include <QWidget>

// A picture that fills its rectangle at any size, keeping its proportions.
class PictureWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PictureWidget(const QString &svgPath, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QSvgRenderer m_renderer;
};
