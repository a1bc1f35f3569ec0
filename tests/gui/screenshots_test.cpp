// Not a test: scripts/screenshots runs it to save a picture of every tab, with the window's
// hidden panels shown as well, so that a person can look at the layout.

#include <QDir>
#include <QTabWidget>

#include "window_test.h"

namespace corvane::test {
namespace {

using Screenshots = WindowTest;

TEST_F(Screenshots, DISABLED_SaveEveryTab)
{
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    ASSERT_FALSE(folder.isEmpty()) << "set CORVANE_SCREENSHOT_DIR";
    ASSERT_TRUE(QDir().mkpath(folder));

    auto* tabs = control<QTabWidget>("高级选择夹1");
    const char* const names[] = {"1-file", "2-mail", "3-folder", "4-key", "5-help"};
    for (int i = 0; i < tabs->count(); ++i) {
        showTab(i);
        EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/corvane-%1.png").arg(names[i])));
    }

    // The same tabs with everything the handlers can show.
    for (const char* name :
         {"进度条wj", "图片框提示1", "图片框提示2", "图片框提示3", "外形框1内容显示", "外形框11",
          "外形框12", "打开密文公钥文档", "明文公钥文档打开"})
        control(name)->show();
    const int shownTabs[] = {0, 1, 3};
    for (const int i : shownTabs) {
        showTab(i);
        EXPECT_TRUE(
            window.grab().save(folder + QStringLiteral("/corvane-%1-all-shown.png").arg(names[i])));
    }
}

} // namespace
} // namespace corvane::test
