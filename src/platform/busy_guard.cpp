#include "platform/busy_guard.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace corvane {

void keepPainting()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace corvane
