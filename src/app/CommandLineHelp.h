#pragma once

#include <QList>
#include <QString>

class AdminCommandLine;

// The program's own description of its command line, kept once: "--help"
// prints it as text and the manual page norvtamo-r52817(8) is rendered from
// the same items (the run modes, the administration actions with their
// options, the exit statuses, the files and the environment).
namespace CommandLineHelp {

// One entry of a list: a term ("--run-once --test", "NORVTAMO_PROGRAM_DIR")
// and what it means.
struct Item
{
    QString term;
    QString text;
};

QList<Item> RunModes(const QString &exeName);
QList<Item> Files(const QString &exeName);
QList<Item> Environment();

// The usage block of --help (before the administration actions).
QString HelpText(const QString &exeName);

// The manual page in roff (man(7)) for section 8.
QString ManualPage(const QString &exeName, const AdminCommandLine &admin);

} // namespace CommandLineHelp
