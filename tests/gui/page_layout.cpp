/*
 * Checks that the page named by `page` is the tab control's widget at `tab`, filling the rectangle
 * from (0, 28) at 760×433. Its controls must match the placement table exactly, extra ones
 * included.
 */
#include "page_layout.h"

#include <QTabWidget>

namespace corvane::test {

void expectPageLayout(WindowTest& test, int tab, const char* page, std::span<const Placement> table)
{
    SCOPED_TRACE(page);
    test.showTab(tab);
    auto* tabControl = test.control<QTabWidget>("高级选择夹1");
    QWidget* const pageWidget = test.control(page);
    ASSERT_EQ(tabControl->widget(tab), pageWidget);
    EXPECT_EQ(QRect(pageWidget->mapTo(tabControl, QPoint(0, 0)), pageWidget->size()),
              QRect(0, 28, 760, 433));
    expectLayout(pageWidget, table, {}, LayoutCheck::Full);
}

} // namespace corvane::test
