#pragma once

#include "adminlogic/CommonTestSourceLogic.h"

#include <QWidget>

// The small plot of the source read test: the readings over the tested
// window as a line with points, the minutes a filter tag kept as shaded
// bands, and the computed value as a dashed horizontal line.
class ReadingsPlot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadingsPlot)

public:
    explicit ReadingsPlot(QWidget *parent = nullptr);

    void setPlot(const ReadTestPlot &plot);
    const ReadTestPlot &plot() const { return m_plot; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ReadTestPlot m_plot;
};
