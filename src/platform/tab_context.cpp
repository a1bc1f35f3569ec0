/*
 * Ends the program with a fatal message that names the root object and the control it lacks.
 */
#include "platform/tab_context.h"

namespace corvane {

void missingControl(const QObject& root, const char* name)
{
    qFatal("%s has no control named %s", qPrintable(root.objectName()), name);
}

} // namespace corvane
