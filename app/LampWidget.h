#pragma once

#include "Lamps.h"

#include <QWidget>

// One status lamp: a square in the lamp's colour and opacity with a black
// outline. It only paints what the lamp model holds.
class LampWidget : public QWidget
{
    Q_OBJECT
public:
    LampWidget(const Lamps &lamps, Lamp lamp, QWidget *parent = nullptr);

    LampState state() const { return m_lamps.state(m_lamp); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const Lamps &m_lamps;
    Lamp m_lamp;
};
