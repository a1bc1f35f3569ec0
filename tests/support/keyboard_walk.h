#pragma once

#include <map>
#include <string>

#include <QString>
#include <QStringList>

class QWidget;

namespace corvane::test {

// The controls the Tab key visits, starting with the focus on `start`: the layout names of
// the focused widgets in turn, until the focus comes back to `start` (at most `limit` keys).
// Keys go through the application as a person's do, to whichever widget has the focus.
QStringList tabCycle(QWidget* start, int limit = 60);

// What a screen reader hears for every control a person can use in a window (buttons,
// picture buttons, radio buttons, check boxes, edit boxes, tabs, menu entries, and any view
// that Tab reaches), found by
// walking the window's accessibility tree: the control's layout name (a tab: its tab bar's
// name, "/" and its index) with the trimmed accessible name it reports. Qt's own inner
// parts (a tab strip's scroll arrows, a scroll area's bars) are left out.
std::map<QString, QString> accessibleNames(QWidget* window);

// For a failing comparison of two such maps: each entry in which they differ, one a line, as
// "layout name: heard / expected".
std::string nameDifferences(const std::map<QString, QString>& heard,
                            const std::map<QString, QString>& expected);

} // namespace corvane::test
