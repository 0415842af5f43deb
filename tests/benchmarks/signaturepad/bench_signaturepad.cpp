// The signature pad under a long signature: the time one pointer move takes,
// painting included, when 500, 5,000 and 10,000 points are drawn already, and
// the moves kept out of 1,000 queued at 1 kHz. A real X window when DISPLAY
// is set.

#include "HomeTestBed.h"
#include "ScreenContract.h"
#include "Signatures.h"
#include "signatureFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

// A point of a long scribble, inside the pad.
QPoint Scribble(int i, const QSize& area)
{
    const double t = i / 40.0;
    return QPoint(int(area.width() / 2 + (area.width() / 2 - 20) * std::sin(t * 1.3)),
                  int(area.height() / 2 + (area.height() / 2 - 20) * std::sin(t * 0.7 + 1)));
}

void PostMove(QWindow* window, const QPointF& at)
{
    QCoreApplication::postEvent(window,
                                new QMouseEvent(QEvent::MouseMove, at, at, window->mapToGlobal(at),
                                                Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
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

    THomeTestBed bed;
    if (!bed.Start()) {
        out << "the program did not start\n";
        return 1;
    }
    ShowUniForm(ScreenTag::Signature, ScreenTag::Home, SignTypeParam(SignType::Customer));
    auto* pad = qobject_cast<TsignatureFramePanel*>(GetFramePanel(ScreenTag::Signature, false));
    if (!pad) {
        out << "no pad\n";
        return 1;
    }
    QWindow* window = bed.Form->windowHandle();
    const QSize area = pad->im->size();
    const auto at = [&](int i) {
        return QPointF(pad->im->mapTo(bed.Form.get(), Scribble(i, area)));
    };

    // Each move delivered and painted before the next, as a pointer slower
    // than the pad would be.
    QTest::mousePress(window, Qt::LeftButton, {}, at(0).toPoint());
    int drawn = 0;
    for (const int upTo : {500, 5000, 10000}) {
        constexpr int Measured = 200;
        while (drawn < upTo - Measured) {
            ++drawn;
            PostMove(window, at(drawn));
        }
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < Measured; ++k) {
            ++drawn;
            PostMove(window, at(drawn));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        const double perMove = timer.nsecsElapsed() / 1e6 / Measured;
        out << QStringLiteral("%1 points drawn: %2 ms per move, painting included\n")
                   .arg(upTo)
                   .arg(perMove, 0, 'f', 3);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(drawn).toPoint());
    {
        // For comparison: drawing all of it again, as a pad without its own
        // picture would on every move.
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < 20; ++k)
            (void)TsignatureFramePanel::DrawStrokes(Signatures().Pad(), area);
        out << QStringLiteral("drawing all %1 points again: %2 ms\n")
                   .arg(drawn)
                   .arg(timer.nsecsElapsed() / 1e6 / 20, 0, 'f', 3);
    }

    // 1,000 moves queued at 1 kHz on a fresh stroke, the pad painting as it goes.
    const qsizetype strokes = Signatures().Pad().size();
    QTest::mousePress(window, Qt::LeftButton, {}, at(0).toPoint());
    int sent = 0;
    QTimer source;
    source.setTimerType(Qt::PreciseTimer);
    source.setInterval(1);
    QObject::connect(&source, &QTimer::timeout, [&] {
        if (sent == 1000) {
            source.stop();
            return;
        }
        ++sent;
        PostMove(window, at(sent));
    });
    QElapsedTimer timer;
    timer.start();
    source.start();
    while (source.isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    const QPointF end = at(sent);
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, end, end,
                                                        window->mapToGlobal(end), Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
    QCoreApplication::processEvents();
    const qsizetype kept =
        Signatures().Pad().size() > strokes ? Signatures().Pad().last().size() : 0;
    out << QStringLiteral("1000 moves queued at 1 kHz over %1 ms: %2 kept\n")
               .arg(ms, 0, 'f', 0)
               .arg(kept);
    out.flush();
    return 0;
}
