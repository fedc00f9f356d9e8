// Writes one PNG per window of the program, each in a realistic state, for
// people to look at (scripts/screenshots runs it under Xvfb against a
// throwaway target). Usage:
//
//     nt_screenshots --dir PROGRAM_FOLDER --out FOLDER [--only NAME[,NAME...]]
//
// PROGRAM_FOLDER holds norvtamo-r52817.xml, the configuration the windows
// read; the log goes to its folder "log". Exit status 0 when every window
// was written.
#include "ShotContext.h"
#include "Shots.h"

#include "runcontrol/RunStartup.h"
#include "ui/CommonUI.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption dirOption(
        QStringLiteral("dir"), QStringLiteral("The program folder."), QStringLiteral("folder"));
    const QCommandLineOption outOption(
        QStringLiteral("out"), QStringLiteral("Where the PNG files go."), QStringLiteral("folder"));
    const QCommandLineOption onlyOption(
        QStringLiteral("only"), QStringLiteral("Only these windows."), QStringLiteral("names"));
    parser.addOptions({dirOption, outOption, onlyOption});
    parser.process(app);
    if (!parser.isSet(dirOption) || !parser.isSet(outOption)) {
        std::fputs("nt_screenshots: --dir and --out are needed\n", stderr);
        return 2;
    }
    const QString out = QDir(parser.value(outOption)).absolutePath();
    QDir().mkpath(out);
    const QStringList only = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);

    ShotContext::Ui ui;
    CommandLineRequest request;
    if (!RunStartup(
            request, QDir(parser.value(dirOption)).absolutePath(), QStringLiteral("norvtamo-r52817"), &ui)) {
        std::fputs("nt_screenshots: the configuration could not be read\n", stderr);
        return 1;
    }
    CommonUI window;
    window.setWindowTitle(InteractiveCaption());
    ui.setMainWindow(&window);
    window.resize(1100, 640);
    window.loadWindow();
    window.show();

    ShotContext context(out, ui, window);
    for (const Shot &shot : AllShots()) {
        if (only.isEmpty() || only.contains(shot.name))
            shot.take(context);
    }
    for (const QString &path : context.written())
        std::printf("%s\n", qPrintable(path));
    for (const QString &name : context.failures())
        std::fprintf(stderr, "nt_screenshots: no picture of %s\n", qPrintable(name));
    return context.failures().isEmpty() ? 0 : 1;
}
