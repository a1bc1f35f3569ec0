#pragma once

namespace corvane {

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary files of writes still under way
// before the program ends as the signal would end it (a shell then sees 128 + the signal
// number), so an interrupted save leaves no hidden copy of the whole output behind. A signal
// that was ignored when the program started (nohup, a background job) stays ignored.
// `beforeExit`, when given, runs first in the handler and must be async-signal-safe.
void removeTemporaryFilesOnFatalSignals(void (*beforeExit)() = nullptr);

} // namespace corvane
