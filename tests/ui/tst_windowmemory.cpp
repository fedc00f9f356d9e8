#include "support/TestApp.h"
#include "ui/CommonConfigNTSvc.h"
#include "ui/CommonUI.h"
#include "ui/CommonUIDatePicker.h"
#include "ui/WindowMemory.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>

// The windows remember their size and position per user, outside the
// program's configuration, and come back within the screen.
class tst_WindowMemory : public QObject
{
    Q_OBJECT

private slots:
    void sizeComesBack_data();
    void sizeComesBack();
    void offScreenPlaceComesBackOnScreen();
};

namespace {

using Maker = std::function<std::unique_ptr<QWidget>()>;

Maker MakerFor(const QString &name)
{
    if (name == QLatin1String("main window"))
        return [] { return std::make_unique<CommonUI>(); };
    if (name == QLatin1String("date picker"))
        return [] { return std::make_unique<CommonUIDatePicker>(); };
    return [] { return std::make_unique<CommonConfigNTSvc>(); };
}

} // namespace

void tst_WindowMemory::sizeComesBack_data()
{
    QTest::addColumn<QString>("window");
    for (const char *name : {"main window", "date picker", "schedule window"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_WindowMemory::sizeComesBack()
{
    QFETCH(QString, window);
    TestApp app;
    const Maker make = MakerFor(window);
    QSize chosen;
    {
        std::unique_ptr<QWidget> first = make();
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        // Within the test screen, and a size the window would not take by itself.
        chosen = QSize(613, 437).expandedTo(first->minimumSize());
        first->resize(chosen);
        QTRY_COMPARE(first->size(), chosen);
        first->close();
    }
    // Kept in the user's configuration folder, not in the program's file.
    QVERIFY(WindowMemoryFile().startsWith(app.programDir() + QStringLiteral("/user-config/")));
    QVERIFY(QFile::exists(WindowMemoryFile()));
    QFile config(app.configPath());
    QVERIFY(config.open(QIODevice::ReadOnly));
    QVERIFY(!config.readAll().contains("geometry"));

    std::unique_ptr<QWidget> second = make();
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(second.get()));
    QCOMPARE(second->size(), chosen);
}

// A place saved on a screen that is gone is brought onto the screen there is.
void tst_WindowMemory::offScreenPlaceComesBackOnScreen()
{
    TestApp app;
    {
        CommonUIDatePicker first;
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.move(5000, 4000);
        first.close();
    }
    CommonUIDatePicker second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.intersects(second.frameGeometry()),
        qPrintable(QStringLiteral("%1,%2").arg(second.x()).arg(second.y())));
}

QTEST_MAIN(tst_WindowMemory)
#include "tst_windowmemory.moc"
