/*
 * Checks that an exception thrown from a TTimer's OnTimer handler is written to the in-memory log
 * and shown once as a message box, while the timer keeps ticking. init clears the log before
 * showing the main form, and cleanup closes all boxes and waits until none remain before freeing
 * the form. Logged and OpenMessages read the log and the open message texts for the checks.
 */
#include "FmxStyles.h"
#include "GuiTestBed.h"
#include "ModalFrame.h"
#include "main.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

bool Logged(const QString& text)
{
    // A match only needs the line to end with the text, whatever comes before it.
    const QStringList lines = LogLines().Snapshot();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.endsWith(text); });
}

QStringList OpenMessages()
{
    QStringList out;
    for (TModalFrame* f : GetModalFrames()) {
        if (auto* box = qobject_cast<TShowMessageSimple*>(f))
            out << box->Msg();
    }
    return out;
}

// Picks the kind of throw: a std::exception carrying the text, or a bare int.
enum class TFailure
{
    StdException,
    Other
};

} // namespace

Q_DECLARE_METATYPE(TFailure)

class tst_TTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void throwingHandlerIsLoggedAndShown_data();
    void throwingHandlerIsLoggedAndShown();

private:
    std::unique_ptr<TForm> FForm;
};

void tst_TTimer::initTestCase()
{
    QVERIFY(LoadAppFonts());
}

void tst_TTimer::init()
{
    LogLines().Clear();
    // Also installs the in-memory log as the boundary's log.
    FForm = ShowMainForm();
}

void tst_TTimer::cleanup()
{
    CloseModalFrames();
    QTRY_VERIFY(!HasModalFrames());
    FreeMainForm(FForm);
}

void tst_TTimer::throwingHandlerIsLoggedAndShown_data()
{
    QTest::addColumn<TFailure>("failure");
    QTest::addColumn<QString>("text");

    QTest::newRow("std::exception") << TFailure::StdException << "Не удалось обновить экран";
    QTest::newRow("a second one in the same process")
        << TFailure::StdException << "Нет связи с сервером";
    // For a throw that is not a std::exception, the shown text is this fixed message.
    QTest::newRow("not a std::exception") << TFailure::Other << "Неизвестная ошибка";
}

void tst_TTimer::throwingHandlerIsLoggedAndShown()
{
    QFETCH(TFailure, failure);
    QFETCH(QString, text);

    TTimer timer;
    // An interval of 1 ms keeps the ticks coming quickly for the waits below.
    timer.SetInterval(1);
    int ticks = 0;
    timer.OnTimer = [&](TObject* sender) {
        QCOMPARE(sender, &timer);
        ++ticks;
        if (failure == TFailure::StdException)
            throw std::runtime_error(text.toStdString());
        // An int, not a std::exception, for the TFailure::Other rows.
        throw 42;
    };
    timer.SetEnabled(true);

    QTRY_COMPARE(OpenMessages(), QStringList{text});
    QVERIFY(Logged(QStringLiteral(" TTimer.OnTimer: ") + text));
    // The timer keeps running after a failing tick; the box is not repeated.
    const int seen = ticks;
    QTRY_VERIFY(ticks > seen);
    // More ticks have thrown since, yet the box list still holds one copy of the text.
    QCOMPARE(OpenMessages(), QStringList{text});
    timer.SetEnabled(false);
}

QTEST_MAIN(tst_TTimer)
#include "tst_ttimer.moc"
