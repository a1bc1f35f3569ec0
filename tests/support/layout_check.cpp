/*
 * Compares a window's widget tree with a table of Placement rows, in both directions. collect
 * gathers the layout's controls depth-first, stopping below leaf controls and at anything in
 * `skip`. expectLayout indexes the table by name, then checks each collected control's parent and
 * geometry against its row. With LayoutCheck::Full it also hands each control to
 * expectCaptionAndState, which reads the caption through captionOf, compares flags from stateOf
 * and applies the rules of the control's kind. Every mismatch is a non-fatal gtest failure, so one
 * run reports all of them.
 */
#include "support/layout_check.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QWidget>

namespace corvane::test {

namespace {

// Widgets whose children are Qt's own parts, not controls of the layout.
bool isLeafControl(const QWidget* widget)
{
    // Scroll areas include text edits and views, whose viewport and scroll bars are internals.
    return qobject_cast<const QAbstractScrollArea*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QProgressBar*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QMenuBar*>(widget) ||
           qobject_cast<const QMenu*>(widget);
}

// Separate windows and `skip` members are passed over together with their subtrees. A "qt_" child
// is not recorded but is still descended into, so named controls inside it are collected. The menu
// bar is not recorded, and being a leaf its menus are not visited.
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

// Any other kind gives an empty caption, so its row must keep the default "". A text browser's
// caption is its source URL, not its text.
QString captionOf(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (const auto* box = qobject_cast<const QLineEdit*>(widget))
        return box->text();
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(widget))
        return box->toPlainText();
    if (const auto* view = qobject_cast<const QTextBrowser*>(widget))
        return view->source().toString();
    return {};
}

// WA_WState_ExplicitShowHide tells hide() apart from "never shown yet". E.g. a button on a page
// not yet displayed is hidden without the attribute, so it reads as Shown.
unsigned stateOf(const QWidget* widget)
{
    unsigned state = Shown;
    // Hidden by the form or the code, not merely inside a page or panel not shown yet.
    if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        state |= Hidden;
    if (widget->testAttribute(Qt::WA_Disabled))
        state |= Disabled;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
        button && button->isChecked())
        state |= Checked;
    if (const auto* box = qobject_cast<const QLineEdit*>(widget)) {
        if (box->isReadOnly())
            state |= ReadOnly;
        if (box->echoMode() != QLineEdit::Normal)
            state |= Masked;
    }
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(widget); box && box->isReadOnly())
        state |= ReadOnly;
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->pixmap().isNull())
        state |= Pictured;
    // An exact match; a nearby shade of blue does not set the flag.
    if (widget->palette().color(QPalette::WindowText) == QColor(0, 136, 255))
        state |= Blue;
    return state;
}

// A caption with "…" in it: the parts between the marks, in that order; the text may go on
// after a final mark.
bool matchesOutline(const QString& actual, const QString& outline)
{
    // Trace of "a…b…" on "axbyz": the parts are ["a","b",""]; the text starts with "a" (from=1);
    // "b" is found at 2 (from=3); the empty last part matches at 3, so the result is true.
    const QStringList parts = outline.split(QChar(0x2026));
    if (!actual.startsWith(parts.front()))
        return false;
    qsizetype from = parts.front().size();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        if (last && !parts[i].isEmpty())
            return actual.size() - parts[i].size() >= from && actual.endsWith(parts[i]);
        const qsizetype at = actual.indexOf(parts[i], from);
        if (at < 0)
            return false;
        from = at + parts[i].size();
    }
    return true;
}

// The rules every control of a kind keeps, whatever its table says.
void expectRulesOfItsKind(const QWidget* control, const std::string& described)
{
    // Checked only under LayoutCheck::Full, since it is reached through expectCaptionAndState.
    if (const auto* bar = qobject_cast<const QProgressBar*>(control)) {
        EXPECT_EQ(bar->minimum(), 0) << described << " counts percent";
        EXPECT_EQ(bar->maximum(), 100) << described << " counts percent";
    }
    if (const auto* view = qobject_cast<const QTextBrowser*>(control)) {
        EXPECT_FALSE(view->openLinks()) << described << " follows a link itself";
        EXPECT_FALSE(view->toPlainText().isEmpty()) << described << " shows no page";
    }
}

void expectCaptionAndState(const QWidget* control, const Placement& placement,
                           const std::string& described)
{
    const QString expected = QString::fromUtf8(placement.caption);
    const QString actual = captionOf(control);
    if (expected.contains(QChar(0x2026)))
        EXPECT_TRUE(matchesOutline(actual, expected))
            << described << " has the caption " << actual.toStdString();
    else
        EXPECT_EQ(actual.toStdString(), expected.toStdString()) << described << "'s caption";
    EXPECT_EQ(stateOf(control), placement.state) << described << "'s state (see ControlState)";
    if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
        // A row's 0 means the form set no limit, which Qt reports as 32767.
        EXPECT_EQ(box->maxLength(), placement.maxLength == 0 ? 32767 : placement.maxLength)
            << described << "'s limit of characters";
    }
    expectRulesOfItsKind(control, described);
}

} // namespace

void expectLayout(QWidget* root, std::span<const Placement> table, std::span<QWidget* const> skip,
                  LayoutCheck check)
{
    std::vector<QWidget*> controls;
    collect(root, skip, controls);

    // On a duplicate name emplace keeps the first row; later rows with that name are never used.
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
        // An unnamed control always fails, even when the table has a row with an empty name. Two
        // controls with one name both match the same row.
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
        // For kTextSized rows only the top-left corner is compared, since the size follows the
        // text.
        if (placement.geometry.size() == kTextSized) {
            EXPECT_EQ(actual.topLeft(), placement.geometry.topLeft()) << described;
        } else {
            EXPECT_EQ(actual, placement.geometry) << described;
        }
        if (check == LayoutCheck::Full)
            expectCaptionAndState(control, placement, described);
    }
    // A row whose control lies under `skip` is reported here as absent.
    for (const Placement& placement : table) {
        EXPECT_TRUE(seen.contains(QString::fromUtf8(placement.name)))
            << placement.name << " of the table is not in the window";
    }
}

} // namespace corvane::test
