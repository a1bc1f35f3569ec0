/*
 * Wraps the construction of QApplication so that every Qt message sent meanwhile goes to
 * holdMessage. holdMessage reaches a HeldBack on openWindowSystem's stack through g_heldBack.
 * Non-fatal messages are stored; a fatal one prints a Chinese explanation and exits at once. After
 * construction, the previous handler is restored and the stored messages are printed in order.
 */
#include "platform/window_system.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QString>

namespace corvane {
namespace {

// What the message handler needs while the application object is being made.
struct HeldBack
{
    std::string program;
    std::string advice;
    std::vector<std::string> messages; // Qt's, formatted as its own handler would print them
};

HeldBack* g_heldBack = nullptr;

bool variableSet(const char* name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    std::string line = qFormatLogMessage(type, context, text).toStdString();
    if (type != QtFatalMsg) {
        g_heldBack->messages.push_back(std::move(line));
        return;
    }
    // Qt could not start its window system: it would abort next.
    bool displayMissing = !variableSet("DISPLAY") && !variableSet("WAYLAND_DISPLAY");
    for (const std::string& held : g_heldBack->messages)
        displayMissing =
            displayMissing || held.find("could not connect to display") != std::string::npos;
    if (displayMissing) {
        std::fprintf(stderr, "%s: 没有找到图形显示，无法打开窗口；%s。\n",
                     g_heldBack->program.c_str(), g_heldBack->advice.c_str());
    } else {
        for (const std::string& held : g_heldBack->messages)
            std::fprintf(stderr, "%s\n", held.c_str());
        std::fprintf(stderr, "%s\n%s: 图形界面无法启动，无法打开窗口；%s。\n", line.c_str(),
                     g_heldBack->program.c_str(), g_heldBack->advice.c_str());
    }
    // Flushed by hand because std::_Exit skips destructors and atexit handlers, and need not flush
    // streams. It ends the process before Qt can abort.
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

std::unique_ptr<QApplication> openWindowSystem(int& argc, char** argv, std::string_view program,
                                               std::string_view terminalAdvice)
{
    HeldBack heldBack{std::string(program), std::string(terminalAdvice), {}};
    g_heldBack = &heldBack;
    const QtMessageHandler previous = qInstallMessageHandler(holdMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    // The handler dereferences g_heldBack, so it is uninstalled before the pointer is cleared and
    // before heldBack goes out of scope.
    qInstallMessageHandler(previous);
    g_heldBack = nullptr;
    for (const std::string& held : heldBack.messages)
        std::fprintf(stderr, "%s\n", held.c_str());
    return application;
}

} // namespace corvane
