#include "platform/busy_guard.h"

#include <QApplication>
#include <QDropEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace corvane {
namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// A dialog or message box that the run opened is modal; its pop-ups (a completer, a combo
// box's list) are pop-up windows. Both take input; every other window of the program does not.
bool takesInputDuringRun(const QObject* receiver)
{
    if (const auto* widget = qobject_cast<const QWidget*>(receiver)) {
        const QWidget* window = widget->window();
        return window->isModal() || window->windowType() == Qt::Popup;
    }
    if (const auto* window = qobject_cast<const QWindow*>(receiver))
        return window->modality() != Qt::NonModal || window->type() == Qt::Popup;
    // A shortcut or an action: taken only while a dialog or pop-up is open, where Qt matches
    // shortcuts of that window alone.
    return QApplication::activeModalWidget() != nullptr ||
           QApplication::activePopupWidget() != nullptr;
}

class InputDiscarder final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (!isUserInput(type) || takesInputDuringRun(watched))
            return false;
        // A drag is refused, so the source knows nothing was taken.
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)
            static_cast<QDropEvent*>(event)->ignore();
        else
            event->accept();
        return true;
    }
};

// Runs in progress (guards of every window of the program) and the discarder they share.
int g_runs = 0;
QPointer<InputDiscarder> g_discarder;

void beginRun()
{
    if (g_runs++ > 0)
        return;
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app)
        return;
    if (!g_discarder)
        g_discarder = new InputDiscarder(app); // owned by the application
    app->installEventFilter(g_discarder);
}

void endRun()
{
    if (g_runs == 1) {
        // Input made during the run may still wait in the window system's queue: take it now,
        // while it is still discarded, so that none of it reaches the window afterwards.
        QCoreApplication::processEvents();
    }
    if (--g_runs == 0 && g_discarder)
        QCoreApplication::instance()->removeEventFilter(g_discarder);
}

} // namespace

BusyGuard::BusyGuard(BusyFlag& flag)
    : m_flag(flag)
    , m_acquired(!flag.m_busy)
{
    if (!m_acquired)
        return;
    m_flag.m_busy = true;
    beginRun();
}

BusyGuard::~BusyGuard()
{
    if (!m_acquired)
        return;
    m_flag.m_busy = false;
    endRun();
}

void keepPainting()
{
    QCoreApplication::processEvents();
}

} // namespace corvane
