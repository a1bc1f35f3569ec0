/*
 * Implements the WindowTest fixture. The constructor shows the window on the fake desktop and
 * settles it. The click, press, tab and drop helpers each end with settle(), so a test reads the
 * window only after its handlers have run. Input arrives as QTest mouse and key events or as
 * hand-built drag events, the way a person's would. File helpers work relative to the current
 * directory, which work() returns, and sampleBytes gives repeatable content.
 */
#include "window_test.h"

#include <fstream>
#include <iterator>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include "platform/qt_paths.h"

namespace corvane::test {

WindowTest::WindowTest()
    : window(desktop, cipher)
{
    window.show();
    // Settling here lets anything the window posted while showing run before a test begins.
    settle();
}

WindowTest::~WindowTest()
{
    window.close();
}

void WindowTest::click(const char* name)
{
    auto* widget = control(name);
    // The click lands at the centre of the widget's own rectangle, so its position and size on
    // screen do not matter.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    settle();
}

void WindowTest::press(const char* name)
{
    auto* widget = control(name);
    // A press and a release are sent as separate events, and the window settles only once both
    // have gone.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    settle();
}

void WindowTest::type(const char* name, const QString& text)
{
    auto* box = control(name);
    // The key events go to the box directly, but setting the focus first leaves the window as a
    // person's typing would.
    box->setFocus();
    // One key event per character, carrying the character itself (Chinese included).
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void WindowTest::showTab(int index)
{
    // The index counts from 0 in the tab control's order. Settling lets the page change and its
    // show handlers run.
    control<QTabWidget>("高级选择夹1")->setCurrentIndex(index);
    settle();
}

void WindowTest::drop(const QStringList& paths, QWidget* target)
{
    QList<QUrl> urls;
    for (const QString& file : paths)
        urls << QUrl::fromLocalFile(file);
    dropUrls(urls, target);
}

void WindowTest::dropUrls(const QList<QUrl>& urls, QWidget* target)
{
    // A null target means the whole window, the place a file dropped from a file manager lands.
    if (!target)
        target = &window;
    // The mime data lives on this stack frame and outlasts all three synchronous sends that point
    // at it.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    // Enter, move and drop go in the order a real drag delivers them, each at the target's centre.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    settle();
}

void WindowTest::settle()
{
    // Posted events are delivered first, then processEvents handles whatever they in turn queued
    // or what the window system holds.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString WindowTest::path(const std::string& name)
{
    return QString::fromStdString((work() / name).string());
}

void WindowTest::writeFile(const std::string& name, ByteView bytes)
{
    // trunc replaces any earlier file with the same name. The name is relative to the working
    // directory.
    std::ofstream out(work() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

ByteSet WindowTest::readFile(const QString& file)
{
    // A missing or unreadable file leaves the stream failed, so both iterators meet at once and an
    // empty ByteSet comes back.
    std::ifstream in(toFsPath(file), std::ios::binary);
    return ByteSet(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WindowTest::makeSparseFile(const std::string& name, std::uint64_t size)
{
    // ftruncate below sets the length without writing data, so a file of many kMiB takes next to
    // no disk space.
    const int fd = ::open((work() / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

QStringList WindowTest::listing()
{
    // Hidden entries are included and "." and ".." are left out. Sorting makes the list
    // independent of the order the file system returns.
    QStringList names =
        QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

ByteSet sampleBytes(std::size_t size, unsigned seed)
{
    ByteSet bytes(size);
    // A xorshift generator with shifts 13, 17 and 5. The same size and seed always give the same
    // bytes, and each byte takes the low eight bits of the state after one step.
    std::uint32_t state = 2463534242U ^ seed;
    for (Byte& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<Byte>(state);
    }
    return bytes;
}

} // namespace corvane::test
