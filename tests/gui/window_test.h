#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QUrl>

#include "cipher/block_cipher.h"
#include "common/byte_set.h"
#include "shell/main_window.h"
#include "support/fake_desktop.h"

namespace corvane::test {

inline constexpr std::uint64_t kMiB = 1048576;

// The main window on the fake Desktop, driven the way a person drives it. Each test runs in
// its own temporary working directory (see gui_test_main), where its files are made.
class WindowTest : public ::testing::Test
{
public:
    WindowTest();
    ~WindowTest() override;

    template <class T = QWidget> T* control(const char* name) { return window.control<T>(name); }

    QString text(const char* name) { return control<QLabel>(name)->text(); }
    QString boxText(const char* name) { return control<QLineEdit>(name)->text(); }

    void click(const char* name);                     // a left click in the middle of a button
    void press(const char* name);                     // a left press on a picture box or label
    void type(const char* name, const QString& text); // focus the box and type the text
    void showTab(int index);

    // Drags the files over `target` (default: the window) and drops them there, as the
    // desktop does, then lets the window take the drop.
    void drop(const QStringList& paths, QWidget* target = nullptr);
    void dropUrls(const QList<QUrl>& urls, QWidget* target = nullptr);

    // Lets the window handle what has been posted to it.
    static void settle();

    // Files in the working directory.
    static std::filesystem::path work() { return std::filesystem::current_path(); }
    static QString path(const std::string& name);
    static void writeFile(const std::string& name, ByteView bytes);
    static ByteSet readFile(const QString& path);
    static void makeSparseFile(const std::string& name, std::uint64_t size);
    static QStringList listing(); // names in the working directory, sorted

    FakeDesktop desktop;
    BlockCipher cipher;
    MainWindow window;
};

// Deterministic bytes of a given length (not all zero, with no frame marker in them).
ByteSet sampleBytes(std::size_t size, unsigned seed = 1);

} // namespace corvane::test

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
