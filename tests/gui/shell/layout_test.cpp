// The window's frame (title strip, tab control and what stands in its strip) and the help page
// (help_page.ui), control by control: where each sits, what it says, how it starts. Each tab's
// page has its own table beside the tab's tests (tests/gui/<tab folder>/*_page_layout_test.cpp).

#include <QStackedWidget>
#include <QTabWidget>

#include "page_layout.h"

namespace corvane::test {
namespace {

using LayoutTest = WindowTest;

// The window's frame: title strip, tab control, and the two parts of the file tab that sit
// in the tab control itself.
const Placement kFrame[] = {
    {"图片框2", "MainWindow", {9, 3, 29, 28}, "", Pictured},
    {"透明标签1", "MainWindow", {52, 3, 160, 30}, "Corvane加密  2.3"},
    {"图片框关闭", "MainWindow", {726, 6, 28, 18}},
    {"X", "图片框关闭", {0, 0, 28, 18}, "X"},
    {"高级选择夹1", "MainWindow", {1, 33, 760, 470}},
    {"超级批量加密", "高级选择夹1", {351, 2, 72, 25}, "批量加密⊙"},
    {"分隔线主界面", "高级选择夹1", {571, 23, 1, 496}},
};

const Placement kHelpPage[] = {
    {"超级链接框1",
     "帮助信息页",
     {319, 50, 400, 25},
     "Corvane加密软件系列  https://corvane.example/",
     Blue},
    {"标签6",
     "帮助信息页",
     {23, 87, 704, 328},
     "免责声明：\n加密有风险…\n\n文件加密：\n…\n\n邮件加密：\n…"},
};

TEST_F(LayoutTest, WindowFrame)
{
    EXPECT_EQ(window.size(), QSize(762, 504));
    QWidget* const pages[] = {control<QTabWidget>("高级选择夹1")->findChild<QStackedWidget*>()};
    expectLayout(&window, kFrame, pages, LayoutCheck::Full);
}

// The list of pages, in the order of the tabs.
TEST_F(LayoutTest, PagesInTabOrder)
{
    auto* tabControl = control<QTabWidget>("高级选择夹1");
    const char* const pages[] = {"外形框主界面", "外形框主界面1", "图片框6", "外形框主界面2",
                                 "帮助信息页"};
    ASSERT_EQ(tabControl->count(), static_cast<int>(std::size(pages)));
    for (int i = 0; i < tabControl->count(); ++i)
        EXPECT_EQ(tabControl->widget(i), control(pages[i])) << pages[i];
}

TEST_F(LayoutTest, HelpPage)
{
    expectPageLayout(*this, 4, "帮助信息页", kHelpPage);
}

// The file tab's splitter line stands in the tab control and shows only with the file tab.
TEST_F(LayoutTest, FileTabSplitterShowsWithTheFileTabOnly)
{
    for (int tab : {0, 1, 2, 3, 4, 0}) {
        showTab(tab);
        EXPECT_EQ(control("分隔线主界面")->isVisible(), tab == 0) << tab;
    }
}

} // namespace
} // namespace corvane::test
