// Where every control of the batch tool's three windows sits. Each table holds every control
// of its window, so a control can be neither moved nor added without the table saying where.

#include <memory>
#include <span>
#include <string_view>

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
using test::Checked;
using test::Masked;
using test::Placement;

// Positions in the main window's client area, below its menu bar; nearly everything sits on
// the picture box 图片框1.
const Placement kMainWindow[] = {
    {"图片框1", "中心区", {2, 3, 550, 510}},
    {"分组框1", "图片框1", {14, 16, 232, 61}, " 文件夹加密强化模式分目录版："},
    {"单选标准模式", "分组框1", {18, 23, 90, 22}, "强化模式", Checked},
    {"标签安全版", "分组框1", {128, 23, 64, 22}, "安全版"},
    {"标签进度", "图片框1", {240, 47, 118, 22}, "当前文件进度："},
    {"进度条1", "图片框1", {366, 50, 152, 16}},
    {"图片框4", "图片框1", {384, 4, 128, 40}, "", test::Pictured},
    {"标准模式", "图片框1", {90, 99, 128, 160}, "已解密文件夹"},
    {"极速模式", "图片框1", {336, 99, 128, 160}, "已加密文件夹"},
    {"超级标签2WJ", "图片框1", {248, 120, 56, 128}},
    {"标签文件夹位置", "图片框1", {5, 264, 540, 16}}, // where the folders are (installed copies)
    {"超级标签1WJ", "图片框1", {5, 288, 438, 24}, "文件放入对应文件夹，单个大于200M不会被加密。"},
    {"超级标签3WJ", "图片框1", {5, 312, 540, 16}}, // the run summary, under the status line
    {"标签密码", "图片框1", {29, 335, 65, 25}, "密码："},
    {"密码编辑框WJ", "图片框1", {102, 335, 210, 25}, "", Masked, 15},
    {"超级默认加密", "图片框1", {358, 328, 136, 18}, "用默认密码加密"},
    {"超级加密", "图片框1", {387, 352, 80, 30}},
    {"标签解密提示", "图片框1", {70, 368, 208, 16}, "解密时不需要输入确认密码"},
    {"标签确认", "图片框1", {29, 390, 65, 25}, "确认："},
    {"密码确认框WJ", "图片框1", {102, 390, 210, 25}, "", Masked, 15},
    {"标签强度", "图片框1", {102, 418, 280, 16}},
    {"超级解密", "图片框1", {387, 389, 80, 30}},
    {"分隔线1", "图片框1", {-16, 448, 666, 1}},
    {"面板1", "图片框1", {0, 450, 550, 60}},
    {"网页1", "面板1", {-2, -2, 590, 90}}, // its page is set from the resources, not loaded
    {"公益", "中心区", {520, 456, 24, 50}, "公益"},
};

const Placement kDefaultPasswordWindow[] = {
    {"标签1", "DefaultPasswordWindow", {8, 10, 152, 22}, "原默认密码:(初始为空)"},
    {"原密码", "DefaultPasswordWindow", {8, 35, 150, 22}, "", Masked, 15},
    {"标签2", "DefaultPasswordWindow", {8, 72, 120, 22}, "输入新的默认密码:"},
    {"密码框", "DefaultPasswordWindow", {8, 96, 150, 22}, "", Masked, 15},
    {"标签3", "DefaultPasswordWindow", {8, 128, 120, 22}, "确认密码:"},
    {"确认框", "DefaultPasswordWindow", {8, 152, 150, 22}, "", Masked, 15},
    {"按钮1", "DefaultPasswordWindow", {16, 192, 136, 24}, "保存"},
};

const Placement kHelpWindow[] = {
    {"标签1", "BatchHelpWindow", {8, 16, 568, 448}, "免责声明：…"},
};

// One case per window: the window's fixed size and its table. The controls come from the
// window's form, so a form edited out of place, or with another caption or initial state,
// fails here.
struct WindowCase
{
    const char* window;
    QSize size;
    std::span<const Placement> table;
};

void PrintTo(const WindowCase& window, std::ostream* out)
{
    *out << window.window;
}

const WindowCase kWindows[] = {
    {"BatchMainWindow", {560, 570}, kMainWindow},
    {"DefaultPasswordWindow", {174, 249}, kDefaultPasswordWindow},
    {"BatchHelpWindow", {596, 485}, kHelpWindow},
};

class BatchLayout : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(BatchLayout, EveryControlWhereItsTableSays)
{
    const WindowCase& window = GetParam();
    test::FakeDesktop desktop;
    const QTemporaryDir programFolder;
    BatchMainWindow main(desktop, programFolder.path());
    std::unique_ptr<QWidget> dialog;
    QWidget* root = &main;
    if (window.window == std::string_view("DefaultPasswordWindow")) {
        dialog = std::make_unique<DefaultPasswordWindow>(desktop, "DA.qpwdx", &main);
    } else if (window.window == std::string_view("BatchHelpWindow")) {
        dialog = std::make_unique<BatchHelpWindow>(&main);
    }
    if (dialog) {
        root = dialog.get();
    }
    root->show();
    EXPECT_EQ(root->objectName(), QString::fromUtf8(window.window));
    EXPECT_EQ(root->size(), window.size);
    EXPECT_EQ(root->minimumSize(), root->maximumSize()) << "a window of fixed size";
    if (root == &main) {
        // Nearly everything sits on the central area, under the menu bar.
        ASSERT_NE(main.centralWidget(), nullptr);
        EXPECT_EQ(main.centralWidget()->objectName(), QStringLiteral("中心区"));
        root = main.centralWidget();
    }
    test::expectLayout(root, window.table, {}, test::LayoutCheck::Full);
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, BatchLayout, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.window); });

} // namespace
} // namespace corvane
