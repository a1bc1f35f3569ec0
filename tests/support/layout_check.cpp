#include "support/layout_check.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabBar>
#include <QWidget>

namespace corvane::test {

namespace {

// Widgets whose children are Qt's own parts, not controls of the layout.
bool isLeafControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractScrollArea*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QProgressBar*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QMenuBar*>(widget) ||
           qobject_cast<const QMenu*>(widget);
}

void collect(QWidget* widget, std::span<QWidget* const> skip, std::vector<QWidget*>& controls)
{
    for (QObject* child : widget->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow() ||
            std::find(skip.begin(), skip.end(), control) != skip.end())
            continue;
        const bool inner = control->objectName().startsWith(QLatin1String("qt_"));
        // The menu bar is the window's frame, laid out by the window itself.
        if (!inner && !qobject_cast<QMenuBar*>(control))
            controls.push_back(control);
        if (!isLeafControl(control))
            collect(control, skip, controls);
    }
}

} // namespace

void expectLayout(QWidget* root, std::span<const Placement> table, std::span<QWidget* const> skip)
{
    std::vector<QWidget*> controls;
    collect(root, skip, controls);

    std::map<QString, const Placement*> placements;
    for (const Placement& placement : table) {
        const QString name = QString::fromUtf8(placement.name);
        EXPECT_TRUE(placements.emplace(name, &placement).second)
            << "twice in the table: " << placement.name;
    }

    QStringList seen;
    for (QWidget* control : controls) {
        const QString name = control->objectName();
        const std::string described =
            name.isEmpty() ? std::string("an unnamed ") + control->metaObject()->className() +
                                 " in " + control->parentWidget()->objectName().toStdString()
                           : name.toStdString();
        const auto found = placements.find(name);
        if (name.isEmpty() || found == placements.end()) {
            ADD_FAILURE() << described << " is not in the layout table (at " << control->x() << ", "
                          << control->y() << ", " << control->width() << " x " << control->height()
                          << ")";
            continue;
        }
        seen << name;
        const Placement& placement = *found->second;
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromUtf8(placement.parent))
            << described << " has another parent";
        const QRect actual = control->geometry();
        if (placement.geometry.size() == kTextSized) {
            EXPECT_EQ(actual.topLeft(), placement.geometry.topLeft()) << described;
        } else {
            EXPECT_EQ(actual, placement.geometry) << described;
        }
    }
    for (const Placement& placement : table) {
        EXPECT_TRUE(seen.contains(QString::fromUtf8(placement.name)))
            << placement.name << " of the table is not in the window";
    }
}

} // namespace corvane::test
