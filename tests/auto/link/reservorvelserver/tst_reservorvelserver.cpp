/*
 * Checks how SetReserveServers picks a reserve-server group for a list of hosts, and how
 * TLocalOptions feeds stored option values into it. ReserveServers is a global table of
 * ReserveServerGroupCount lists seeded from DefaultReserveServers. A list replaces the group whose
 * default host it mentions, and init restores the defaults before each test. The last test writes
 * LocalOptions.json in a temporary working directory and checks the table after loading it.
 */
#include "localOptionsUnit.h"
#include "reservOrvelServer.h"

#include <QtTest>

class tst_ReservOrvelServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void defaultGroups();
    void setReserveServers_data();
    void setReserveServers();
    void laterValueReplacesAgain();
    void optionsStoreAppliesValuesInKeyOrder();
};

void tst_ReservOrvelServer::init()
{
    // Tests change the global table, so each one starts from the defaults.
    ReserveServers = DefaultReserveServers;
}

void tst_ReservOrvelServer::defaultGroups()
{
    // Six groups, with 15 default hosts in all.
    const QList<int> counts = {4, 3, 2, 2, 2, 2};
    QStringList all;
    for (int g = 0; g < ReserveServerGroupCount; ++g) {
        QCOMPARE(DefaultReserveServers[g].size(), counts[g]);
        all += DefaultReserveServers[g];
    }
    // No default host names another one, so each names exactly its own group.
    for (const QString& host : all) {
        // Selection works by substring, so a host contained in another host would let one group's
        // host select a second group as well.
        for (const QString& other : all)
            QVERIFY(host == other || !other.contains(host));
    }
    QCOMPARE(ReserveServerOptionNames, QStringList({"relay-hub", "privacy-site", "files-mirror",
                                                    "sync-node", "notify-route", "short_url"}));
}

void tst_ReservOrvelServer::setReserveServers_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("group"); // -1: nothing replaced

    const QString hub1 = DefaultReserveServers[0].at(0);
    const QString files2 = DefaultReserveServers[2].at(1);
    const QString short1 = DefaultReserveServers[5].at(0);
    const QString notify2 = DefaultReserveServers[4].at(1);

    // Neither item contains a default host, so every group keeps its default and the result is
    // empty.
    QTest::newRow("no default host") << QStringList{"mirror.example.net", "10.0.0.1"} << -1;
    // Matching is case-sensitive: an upper-cased default host selects nothing.
    QTest::newRow("other letter case") << QStringList{hub1.toUpper()} << -1;
    QTest::newRow("empty list") << QStringList{} << -1;
    QTest::newRow("exact host") << QStringList{short1} << 5;
    // A default host still counts when it appears inside a longer item.
    QTest::newRow("longer host name") << QStringList{"eu." + notify2 + ".net"} << 4;
    // Any item may carry the host, and the scheme, port and path around it do not matter.
    QTest::newRow("URL with port, second item")
        << QStringList{"first.example.net", "https://" + files2 + ":8443/path"} << 2;
    // Groups are tried in index order, not item order. Group 0 wins even though its host is listed
    // last, and the whole list goes there.
    QTest::newRow("hosts of several groups: the first group wins")
        << QStringList{short1, files2, hub1} << 0;
}

void tst_ReservOrvelServer::setReserveServers()
{
    QFETCH(QStringList, items);
    QFETCH(int, group);

    const QStringList result = SetReserveServers(items);
    for (int g = 0; g < ReserveServerGroupCount; ++g)
        QCOMPARE(ReserveServers[g], g == group ? items : DefaultReserveServers[g]);
    // The return value is the applied list, or empty when no group was chosen.
    QCOMPARE(result, group < 0 ? QStringList() : items);
}

void tst_ReservOrvelServer::laterValueReplacesAgain()
{
    const QString sync1 = DefaultReserveServers[3].at(0);
    SetReserveServers({sync1, QStringLiteral("a")});
    // The new list need not name a default host again to be kept...
    QCOMPARE(ReserveServers[3], QStringList({sync1, "a"}));
    // ...but only a default host selects the group.
    QVERIFY(SetReserveServers({QStringLiteral("a")}).isEmpty());
    // Group 3 is found again through its second default host, and its list is replaced as a whole.
    SetReserveServers({QStringLiteral("b"), DefaultReserveServers[3].at(1)});
    QCOMPARE(ReserveServers[3], QStringList({"b", DefaultReserveServers[3].at(1)}));
}

void tst_ReservOrvelServer::optionsStoreAppliesValuesInKeyOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString oldDir = QDir::currentPath();
    // TLocalOptions reads LocalOptions.json from the working directory.
    QVERIFY(QDir::setCurrent(dir.path()));

    const QString hub3 = DefaultReserveServers[0].at(2);
    const QString files1 = DefaultReserveServers[2].at(0);
    const QString info = DefaultReserveServers[1].at(0);
    // "short_url" comes last in key order and names a host of group 0, so it
    // replaces what "relay-hub" put there.
    const QByteArray json = "{\"short_url\":\"\\\"" + hub3.toUtf8() +
                            "\\\" extra\",\"relay-hub\":\"" + info.toUtf8() + " " +
                            files1.toUtf8() + "\",\"sync-node\":\"nothing.example.net\"," +
                            "\"files-mirror\":\"" + hub3.toUtf8() + "/old\"}";
    {
        // Keys apply in order. files-mirror first puts hub3 + "/old" into group 0. relay-hub's
        // pair goes to group 1, because info is a group-1 host and group 1 comes before group 2.
        // short_url then replaces group 0 with the unquoted host and "extra", and sync-node's
        // value names no default host.
        QFile f(QStringLiteral("LocalOptions.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    {
        // Loading values from the file does not count as a change.
        TLocalOptions options(0);
        QVERIFY(!options.Changed());
    }
    QDir::setCurrent(oldDir);

    QCOMPARE(ReserveServers[0], QStringList({hub3, "extra"}));
    QCOMPARE(ReserveServers[1], QStringList({info, files1}));
    // Group 2 keeps its defaults even though files1 appears in relay-hub's value, because that
    // list already went to group 1.
    QCOMPARE(ReserveServers[2], DefaultReserveServers[2]);
    QCOMPARE(ReserveServers[3], DefaultReserveServers[3]);
}

QTEST_GUILESS_MAIN(tst_ReservOrvelServer)
#include "tst_reservorvelserver.moc"
