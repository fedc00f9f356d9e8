#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the About dialog lists: the program's version, description, build
// numbers and product number, and the two web addresses it links to.
namespace CommonHelpAboutLogic {

struct Row
{
    QString label;
    QString value;
};

QList<Row> Rows();
// Each link shows its address and opens it.
QStringList Links();

} // namespace CommonHelpAboutLogic
