/*
 * Saves a PNG of each of the batch tool's three windows into the folder named by
 * CORVANE_SCREENSHOT_DIR. The main window is built over a fake desktop and a temporary program
 * folder, then parents the default-password and help windows.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "batch/batch_help_window.h"
#include "batch/batch_main_window.h"
#include "batch/default_password_window.h"
#include "support/fake_desktop.h"

namespace corvane {
namespace {

// Not a check: scripts/screenshots runs it to save a picture of each window of the batch tool.
TEST(Screenshots, DISABLED_SaveEveryWindow)
{
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // An unset or empty variable stops the test before anything is written.
    ASSERT_FALSE(folder.isEmpty()) << "set CORVANE_SCREENSHOT_DIR";
    // mkpath also creates missing parents and succeeds when the folder already exists.
    ASSERT_TRUE(QDir().mkpath(folder));

    test::FakeDesktop desktop;
    const QTemporaryDir programFolder;
    BatchMainWindow main(desktop, programFolder.path());
    main.show();
    // Grabbing only after the window is exposed means it has been shown on screen before its
    // picture is taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(main.grab().save(folder + QStringLiteral("/vanfold-1-main.png")));

    DefaultPasswordWindow passwordWindow(desktop, std::filesystem::path("DA.qpwdx"), &main);
    passwordWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&passwordWindow));
    EXPECT_TRUE(
        passwordWindow.grab().save(folder + QStringLiteral("/vanfold-2-default-password.png")));

    BatchHelpWindow helpWindow(&main);
    helpWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&helpWindow));
    EXPECT_TRUE(helpWindow.grab().save(folder + QStringLiteral("/vanfold-3-help.png")));
}

} // namespace
} // namespace corvane
