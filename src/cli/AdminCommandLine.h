#pragma once

#include "cli/AdminAction.h"

#include <QList>
#include <QString>
#include <QStringList>

// The administration actions of the command line and their dispatch. The
// actions are registered in one list (AdminActions.cpp): adding an action is
// one registration there.
class AdminCommandLine final
{
public:
    explicit AdminCommandLine(QList<AdminAction> actions);
    // Every action of the program.
    static AdminCommandLine standard();

    // True when the first word names an action (e.g. "definition"): the
    // command line is then an administration command, right or wrong. Any
    // other first word keeps the start-up's own rules. The common options
    // (--yes, --password-file FILE) may come first.
    bool isAdminCommand(const QStringList &arguments) const;

    struct Parsed
    {
        const AdminAction *action = nullptr; // nullptr: usage error (see error)
        QStringList arguments;
        QMultiMap<QString, QString> options; // the action's own options
        bool yes = false;
        QString passwordFile; // --password-file FILE
        bool help = false; // "--help" after the action's words
        QString error;
    };
    // Finds the action and checks its arguments and options. The common
    // options may stand anywhere; the action's own ones after its words, as
    // "--name value" or "--name=value"; "--" ends the options.
    Parsed parse(const QStringList &arguments) const;

    // The "Administration actions" block of --help.
    QString helpText(const QString &exeName) const;

    // Parses, runs the start-up in administration mode and the action, and
    // returns the exit status (AdminExit).
    int run(const QStringList &arguments, const QString &exeName) const;

    const QList<AdminAction> &actions() const { return m_actions; }

private:
    QList<AdminAction> m_actions;
};

// The actions of this program, in the order --help lists them.
QList<AdminAction> StandardAdminActions();
