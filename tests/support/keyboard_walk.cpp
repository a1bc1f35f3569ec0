/*
 * Drives and inspects a window the way a keyboard user and a screen reader meet it. tabCycle
 * presses Tab through the application and records which widget holds the focus after each key.
 * accessibleNames walks the accessibility tree and keys each usable control's spoken name by its
 * object name, or by its parent's name and index. nameDifferences merges two such maps into
 * failure lines, in key order because std::map is sorted.
 */
#include "support/keyboard_walk.h"

#include <QAccessible>
#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QWidget>

namespace corvane::test {
namespace {

// Roles that count as controls whatever their focus policy; a node of any other role counts only
// when Tab reaches its widget.
bool personUses(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::RadioButton:
    case QAccessible::CheckBox:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Depth-first. An early return also skips the node's whole subtree. A control met twice under one
// key overwrites the earlier name.
void walk(QAccessibleInterface* node, std::map<QString, QString>& names)
{
    QObject* const object = node->object();
    if (object && qobject_cast<QTabBar*>(object->parent()))
        return; // the strip's scroll arrows
    if (object && object->objectName().startsWith(QLatin1String("qt_scrollarea")))
        return;
    // A view that Tab reaches (a read-only page) is used as well, whatever its role; a tab
    // strip is heard through its tabs, and a widget that hands its focus on through the
    // widget it hands it to.
    const auto* widget = qobject_cast<const QWidget*>(object);
    // A tab bar is left out because its tabs are heard as PageTab children. A widget with a focus
    // proxy is left out because the proxy is reached in its place.
    const bool tabReaches = widget && (widget->focusPolicy() & Qt::TabFocus) &&
                            !widget->focusProxy() && !qobject_cast<const QTabBar*>(widget);
    if (personUses(node->role()) || tabReaches) {
        // With no object name the key is built from the parent, e.g. the third tab of a bar named
        // "pages" gives "pages/2". A node with neither a name nor a parent is stored under the
        // empty key.
        QString key;
        if (object && !object->objectName().isEmpty()) {
            key = object->objectName();
        } else if (QAccessibleInterface* parent = node->parent()) {
            const QObject* owner = parent->object();
            key = (owner ? owner->objectName() : QString()) + QLatin1Char('/') +
                  QString::number(parent->indexOfChild(node));
        }
        names[key] = node->text(QAccessible::Name).trimmed();
    }
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i))
            walk(child, names);
    }
}

} // namespace

QStringList tabCycle(QWidget* start, int limit)
{
    // The list never holds `start` itself. A widget without an object name adds an empty string.
    start->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < limit; ++i) {
        QWidget* const focused = QApplication::focusWidget();
        if (!focused)
            break;
        QTest::keyClick(focused, Qt::Key_Tab);
        QWidget* const next = QApplication::focusWidget();
        // Only `start` ends the cycle. A focus loop among other widgets runs until `limit` keys
        // are pressed.
        if (!next || next == start)
            break;
        visited << next->objectName();
    }
    return visited;
}

std::map<QString, QString> accessibleNames(QWidget* window)
{
    std::map<QString, QString> names;
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window))
        walk(root, names);
    return names;
}

std::string nameDifferences(const std::map<QString, QString>& heard,
                            const std::map<QString, QString>& expected)
{
    std::map<QString, std::pair<QString, QString>> both;
    for (const auto& [name, text] : heard)
        both[name].first = text;
    for (const auto& [name, text] : expected)
        both[name].second = text;
    QString lines;
    for (const auto& [name, texts] : both) {
        // The contains checks are needed because a missing entry and an empty name both read as
        // "". E.g. heard {"ok": ""} against expected {} still prints "ok:  / ".
        if (texts.first != texts.second || !heard.contains(name) || !expected.contains(name))
            lines += name + QStringLiteral(": ") + texts.first + QStringLiteral(" / ") +
                     texts.second + QLatin1Char('\n');
    }
    return lines.toStdString();
}

} // namespace corvane::test
