/*
 * Tests TIpScan's two address helpers under QtTest without a GUI. The first test checks that
 * LocalIp returns, in the same order, the IPv4 entries of QNetworkInterface::allAddresses. It also
 * checks that each entry is canonical dotted decimal that parses back as IPv4, and that a second
 * call returns an equal list. The second test is data-driven: each row's strings are parsed into
 * QHostAddress values, and IPv4Texts must return only the IPv4 ones, keeping their order and
 * duplicates.
 */
#include "IpScan.h"

#include <QNetworkInterface>
#include <QtTest>

class tst_TIpScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localIpIsThePlatformsIPv4List();
    void ipv4Texts_data();
    void ipv4Texts();
};

void tst_TIpScan::localIpIsThePlatformsIPv4List()
{
    const QStringList ips = TIpScan::LocalIp();

    QStringList expected;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            expected << address.toString();
    }
    QCOMPARE(ips, expected);

    for (const QString& ip : ips) {
        // Dotted decimal, four numbers, read back as the same IPv4 address.
        const QStringList parts = ip.split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 4);
        for (const QString& part : parts) {
            bool ok = false;
            const int n = part.toInt(&ok);
            // The round-trip through QString::number rejects leading zeros and signs: "010" gives
            // n 10, which prints as "10", so the check fails.
            QVERIFY2(ok && n >= 0 && n <= 255 && QString::number(n) == part, qPrintable(ip));
        }
        QHostAddress parsed;
        QVERIFY(parsed.setAddress(ip));
        QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
    }
    // A fresh list each time.
    QCOMPARE(TIpScan::LocalIp(), ips);
}

void tst_TIpScan::ipv4Texts_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("IPv6 only") << QStringList{"::1", "fe80::1%1", "2001:db8::5"} << QStringList();
    QTest::newRow("mixed, order kept")
        << QStringList{"192.168.1.20", "::1", "10.0.0.7", "fe80::2", "127.0.0.1"}
        << QStringList{"192.168.1.20", "10.0.0.7", "127.0.0.1"};
    QTest::newRow("IPv4-mapped IPv6 is IPv6")
        << QStringList{"::ffff:192.168.1.5", "172.16.0.1"} << QStringList{"172.16.0.1"};
    QTest::newRow("duplicates kept")
        << QStringList{"10.0.0.1", "10.0.0.1"} << QStringList{"10.0.0.1", "10.0.0.1"};
}

void tst_TIpScan::ipv4Texts()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, texts);
    QList<QHostAddress> hosts;
    for (const QString& a : addresses) {
        QHostAddress h;
        // A string that QHostAddress cannot parse fails the row here, before IPv4Texts is ever
        // called.
        QVERIFY2(h.setAddress(a), qPrintable(a));
        hosts << h;
    }
    QCOMPARE(TIpScan::IPv4Texts(hosts), texts);
}

QTEST_GUILESS_MAIN(tst_TIpScan)
#include "tst_tipscan.moc"
