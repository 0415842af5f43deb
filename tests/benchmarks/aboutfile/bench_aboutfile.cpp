// The about screen's file against the window: for each about file (text of
// 10 KB, 100 KB, 1 MB, then 100 MB, a FIFO and no file at all) a fresh
// program is started, "О приложении" is pressed in the home menu through the
// window, and the time until the window answers again is printed (the press,
// the screen or the box, and one more turn of the event loop), then the
// slowest of ten painted scroll steps of the text, with the process's peak
// memory so far. Cases run smallest first, so a rise in the
// peak belongs to the case that shows it. A real X window when DISPLAY is set.

#include "AboutTextTree.h"
#include "FmxStyles.h"
#include "HomeTestBed.h"
#include "ScreenContract.h"
#include "aboutFrame.h"
#include "sizeUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

long PeakMemoryMB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void Tap(THomeTestBed& bed, QWidget* w)
{
    QTest::mouseClick(bed.Form->windowHandle(), Qt::LeftButton, {},
                      w->mapTo(bed.Form.get(), w->rect().center()));
}

// Milliseconds from the press to the window's next free turn.
qint64 PressAbout(THomeTestBed& bed, QString& outcome)
{
    TmainFramePanel* home = bed.Home();
    Tap(bed, home->btMenu);
    QTest::qWait(50);
    QElapsedTimer timer;
    timer.start();
    Tap(bed, home->btAboutMenu);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    while (!turned)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 ms = timer.elapsed();
    outcome = FrameManager()->ActiveTag() == ScreenTag::About ? QStringLiteral("shown")
                                                              : bed.TopMessage();
    while (CloseTopModal(nullptr))
        QTest::qWait(5);
    return ms;
}

// Milliseconds of the slowest of ten scroll steps of the shown text, each
// painted before the next; -1 when the screen is not shown.
qint64 ScrollFrame(THomeTestBed& bed)
{
    auto about = qobject_cast<TaboutFramePanel*>(GetFramePanel(ScreenTag::About, false));
    if (!about || FrameManager()->ActiveTag() != ScreenTag::About)
        return -1;
    qint64 slowest = 0;
    for (int step = 1; step <= 10; ++step) {
        QElapsedTimer timer;
        timer.start();
        about->vSB->SetViewportPosition(QPointF(0, 40 * step));
        bed.Form->repaint();
        slowest = std::max(slowest, timer.elapsed());
    }
    return slowest;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    LoadAppFonts();
    out << "platform: " << QGuiApplication::platformName() << "\n";
    out << "file          window       press ms  scroll ms  peak MB  outcome\n";

    struct TCase
    {
        const char* name;
        qint64 bytes; // -1 a FIFO, -2 no file
    };
    const TCase cases[] = {{"10 KB", 10 * 1024},
                           {"100 KB", 100 * 1024},
                           {"1 MB", 1024 * 1024},
                           {"1 MB + 1", 1024 * 1024 + 1},
                           {"100 MB", 100 * 1024 * 1024},
                           {"FIFO", -1},
                           {"missing", -2}};
    for (const QSize size : {QSize(480, 760), QSize(1080, 1920)}) {
        for (const TCase& c : cases) {
            TAboutTextTree tree(QByteArray(), TAboutTextTree::Missing);
            if (c.bytes >= 0) {
                const QByteArray chunk = TextOfSize(std::min<qint64>(c.bytes, 1024 * 1024));
                QFile f(tree.AboutFile());
                if (!f.open(QIODevice::WriteOnly))
                    return 1;
                for (qint64 left = c.bytes; left > 0; left -= chunk.size())
                    f.write(chunk.left(std::min<qint64>(left, chunk.size())));
            } else if (c.bytes == -1) {
                mkfifo(QFile::encodeName(tree.AboutFile()).constData(), 0600);
            }
            ReloadStyleBooks();
            ScaleFactor = 1;
            THomeTestBed bed(QJsonObject(), size);
            if (!bed.Start()) {
                out << "the program did not start\n";
                return 1;
            }
            QString outcome;
            const qint64 ms = PressAbout(bed, outcome);
            const qint64 scroll = ScrollFrame(bed);
            out << QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                       .arg(QString::fromLatin1(c.name), -12)
                       .arg(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()), -11)
                       .arg(ms, 8)
                       .arg(scroll, 9)
                       .arg(PeakMemoryMB(), 7)
                       .arg(outcome.left(100));
            out.flush();
        }
    }
    return 0;
}
