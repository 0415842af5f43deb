/*
 * Tests TmainFormLink's global accessors. MainFormLink returns the first live window; later
 * instances don't replace it, and it becomes null once that window is destroyed. The second test
 * writes an address and port through ServerIP, destroys the form, then rereads LocalOptions.json
 * with a fresh TLocalOptions to confirm they were saved.
 */
#include "connectServer.h"
#include "localOptionsUnit.h"
#include "mainFormLink.h"

#include <QFile>
#include <QtTest>

#include <memory>

class tst_TmainFormLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstInstanceIsTheMainWindow();
    void addressBookIsPublishedAndSavedOnFree();
};

void tst_TmainFormLink::firstInstanceIsTheMainWindow()
{
    // Requires that no TmainFormLink is alive when this test starts.
    QCOMPARE(MainFormLink(), nullptr);
    auto first = std::make_unique<TmainFormLink>();
    {
        TmainFormLink second;
        QCOMPARE(MainFormLink(), first.get());
    }
    QCOMPARE(MainFormLink(), first.get());
    QCOMPARE(first->fileSize, 0);
    first.reset();
    QCOMPARE(MainFormLink(), nullptr);
}

void tst_TmainFormLink::addressBookIsPublishedAndSavedOnFree()
{
    // Deleting the file first makes sure any ServerAddr read back was written during this run.
    QFile::remove(QStringLiteral("LocalOptions.json"));
    TLocalOptions options(0);
    {
        TmainFormLink form;
        form.CreateServerIP(&options);
        QVERIFY(ServerIP());
        QCOMPARE(MainFormLink(), &form);
        ServerIP()->SetManualAddres(QStringLiteral("10.0.0.7"));
        ServerIP()->SetPort(QStringLiteral("8080"));
    }
    // The window's end frees the book, which writes its final state.
    QCOMPARE(ServerIP(), nullptr);
    // A new TLocalOptions reads the file from disk, so this checks what was saved, not what is
    // still in memory.
    TLocalOptions reread(0);
    QCOMPARE(reread.GetOptionValue(QStringLiteral("ServerAddr"), QString()),
             QStringLiteral("10.0.0.7"));
    QCOMPARE(reread.GetOptionValue(QStringLiteral("ServerPort"), QString()),
             QStringLiteral("8080"));
}

QTEST_GUILESS_MAIN(tst_TmainFormLink)
#include "tst_tmainformlink.moc"
