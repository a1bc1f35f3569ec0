// Where every control of the batch tool's three windows sits. Each table holds every control
// of its window, so a control can be neither moved nor added without the table saying where.

#include <filesystem>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "batch/batch_help_window.h"
#include "batch/batch_main_window.h"
#include "batch/default_password_window.h"
#include "support/fake_desktop.h"
#include "support/layout_check.h"

namespace corvane {
namespace {

using test::at;
using test::Placement;

// Positions in the main window's client area, below its menu bar; nearly everything sits on
// the picture box 图片框1.
const Placement kMainWindow[] = {
    {"图片框1", "中心区", {2, 3, 550, 510}},
    {"分组框1", "图片框1", {14, 16, 232, 61}},
    {"单选标准模式", "分组框1", {18, 23, 90, 22}},
    {"标签安全版", "分组框1", {128, 23, 64, 22}},
    {"标签进度", "图片框1", {240, 47, 118, 22}},
    {"进度条1", "图片框1", {366, 50, 152, 16}},
    {"图片框4", "图片框1", {384, 4, 128, 40}},
    {"标准模式", "图片框1", {90, 99, 128, 160}},
    {"极速模式", "图片框1", {336, 99, 128, 160}},
    {"超级标签2WJ", "图片框1", {248, 120, 56, 128}},
    {"超级标签1WJ", "图片框1", {5, 288, 438, 24}},
    {"超级标签3WJ", "图片框1", {5, 312, 540, 16}}, // the run summary, under the status line
    {"标签密码", "图片框1", {29, 335, 65, 25}},
    {"密码编辑框WJ", "图片框1", {102, 335, 210, 25}},
    {"超级默认加密", "图片框1", {358, 328, 136, 18}},
    {"超级加密", "图片框1", {387, 352, 80, 30}},
    {"标签解密提示", "图片框1", {70, 368, 208, 16}},
    {"标签确认", "图片框1", {29, 390, 65, 25}},
    {"密码确认框WJ", "图片框1", {102, 390, 210, 25}},
    {"超级解密", "图片框1", {387, 389, 80, 30}},
    {"分隔线1", "图片框1", {-16, 448, 666, 1}},
    {"面板1", "图片框1", {0, 450, 550, 60}},
    {"网页1", "面板1", {-2, -2, 590, 90}},
    {"公益", "中心区", {520, 456, 24, 50}},
};

const Placement kDefaultPasswordWindow[] = {
    {"标签1", "DefaultPasswordWindow", {8, 10, 152, 22}},
    {"原密码", "DefaultPasswordWindow", {8, 35, 150, 22}},
    {"标签2", "DefaultPasswordWindow", {8, 72, 120, 22}},
    {"密码框", "DefaultPasswordWindow", {8, 96, 150, 22}},
    {"标签3", "DefaultPasswordWindow", {8, 128, 120, 22}},
    {"确认框", "DefaultPasswordWindow", {8, 152, 150, 22}},
    {"按钮1", "DefaultPasswordWindow", {16, 192, 136, 24}},
};

const Placement kHelpWindow[] = {
    {"标签1", "BatchHelpWindow", {8, 16, 568, 448}},
};

TEST(BatchLayout, EveryWindow)
{
    test::FakeDesktop desktop;
    const QTemporaryDir programFolder;
    BatchMainWindow main(desktop, programFolder.path());
    main.show();
    EXPECT_EQ(main.size(), QSize(560, 570));
    ASSERT_NE(main.centralWidget(), nullptr);
    EXPECT_EQ(main.centralWidget()->objectName(), QStringLiteral("中心区"));
    test::expectLayout(main.centralWidget(), kMainWindow);

    DefaultPasswordWindow passwordWindow(desktop, std::filesystem::path("DA.qpwdx"), &main);
    EXPECT_EQ(passwordWindow.size(), QSize(174, 249));
    test::expectLayout(&passwordWindow, kDefaultPasswordWindow);

    BatchHelpWindow helpWindow(&main);
    EXPECT_EQ(helpWindow.size(), QSize(596, 485));
    test::expectLayout(&helpWindow, kHelpWindow);
}

} // namespace
} // namespace corvane
