// The parts of the real Desktop that need no person at the screen.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "platform/qt_desktop.h"

namespace corvane::test {
namespace {

// The pause keeps the event loop turning (so the window repaints), then returns.
TEST(QtDesktop, PauseKeepsTheEventLoopTurning)
{
    QtDesktop desktop;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    desktop.pause(40);
    EXPECT_GT(ticks, 0);
}

TEST(QtDesktop, ProgramFolderAndShortcutsOfMissingFiles)
{
    QtDesktop desktop;
    EXPECT_EQ(desktop.programDirectory(), QCoreApplication::applicationDirPath());
    EXPECT_FALSE(desktop.specialFolder(SpecialFolder::Documents).isEmpty());
    EXPECT_EQ(desktop.resolveShortcut(QStringLiteral("no-such.lnk")), QString());
}

} // namespace
} // namespace corvane::test
