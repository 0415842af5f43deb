// Peak resident memory while the pairing call refuses a zip bomb: an answer of
// about 250 KB that inflates to 250 MB.

#include "DeflatedRun.h"
#include "FakeBackOffice.h"
#include "LinkTestBed.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Megabytes of blanks the answer inflates to; the reported goal is a peak under 300 MB, so
// refusing the answer must cost less memory than the inflated text.
constexpr qint64 BombMegabytes = 250;

// A record answer whose "ServerParamsNG" is BombMegabytes of blanks.
QByteArray Bomb()
{
    // Shifting by 20 turns megabytes into bytes: 250 << 20 = 262,144,000.
    const qint64 size = BombMegabytes << 20;
    // The prefix announces the same byte count as the run of blanks handed to DeflatedRun, which
    // sits between the opening quote and the closing "\";".
    return DeflatedRun("RE=1;ServerParamsNG:BS=" + QByteArray::number(size) + "\"", ' ', size,
                       "\";");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    // Files the program writes by relative path land in the temporary directory, which is removed
    // at exit.
    QDir::setCurrent(dir.path());

    TFakeBackOffice server;
    if (!server.listen()) {
        out << "cannot listen on 127.0.0.1\n";
        return 1;
    }
    const QByteArray bomb = Bomb();
    // Every SignModule call to the fake server gets the bomb as raw bytes.
    server.setAnswer(TFakeBackOffice::SignModule, TFakeAnswer::raw(bomb));

    TLinkTestBed bed;
    // When the reset fails, VmHWM below is the peak since the process started, and the report says
    // so.
    const bool peakReset = ResetPeak();
    const double before = StatusMegabytes("VmRSS");
    QElapsedTimer timer;
    timer.start();
    bed.Form->TrySendAndConnec(QStringLiteral("127.0.0.1"), server.portText(), QString(), false);
    const QString failed = QStringLiteral("Отключились от 127.0.0.1");
    // Waits at most 60 s for the disconnect line; on timeout the answer counts as not refused.
    QDeadlineTimer deadline(60000);
    while (!TLinkTestBed::Log().contains(failed) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 ms = timer.elapsed();
    const double peak = StatusMegabytes("VmHWM");
    // Refused only when the log shows the disconnect and no panel was put in place.
    const bool refused = TLinkTestBed::Log().contains(failed) && bed.PanelsInPlace.isEmpty();
    bed.Stop();

    out << QStringLiteral("answer of %1 KB inflating to %2 MB: %3 after %4 ms\n")
               .arg(bomb.size() / 1024)
               .arg(BombMegabytes)
               .arg(refused ? QStringLiteral("refused as a failed call")
                            : QStringLiteral("NOT refused"))
               .arg(ms);
    out << QStringLiteral(
               "resident before the call %1 MB, peak while refusing %2 MB%3 (goal < 300 MB)\n")
               .arg(before, 0, 'f', 1)
               .arg(peak, 0, 'f', 1)
               .arg(peakReset ? QString()
                              : QStringLiteral(" (peak since start: clear_refs refused)"));
    // The exit status rests on the refusal alone; the memory peak is only printed.
    return refused ? 0 : 1;
}
