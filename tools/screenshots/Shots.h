#pragma once

#include <QList>
#include <QString>

#include <functional>

class ShotContext;

// One window of the screenshots: its file name (without ".png") and how to
// bring it into a realistic state and write it.
struct Shot
{
    QString name;
    std::function<void(ShotContext &)> take;
};

// Every window, in the order they are taken. A new window is one entry.
const QList<Shot> &AllShots();
