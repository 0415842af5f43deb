/*
 * Collects the addresses of every network interface that is up and keeps only the IPv4 ones as
 * dotted texts. LocalIp gathers the addresses and passes them to IPv4Texts, which does the
 * filtering.
 */
#include "IpScan.h"

#include <QNetworkInterface>

QStringList TIpScan::LocalIp()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.isEmpty())
        throw EIpScanError("Не удалось получить список сетевых адресов компьютера");

    // Entries of all up interfaces are gathered first, so the filter runs once over the whole list
    // in interface order.
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& networkInterface : interfaces) {
        // Same choice as QNetworkInterface::allAddresses: adapters that are down are left out.
        if (!networkInterface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            addresses.append(entry.ip());
    }
    return IPv4Texts(addresses);
}

QStringList TIpScan::IPv4Texts(const QList<QHostAddress>& addresses)
{
    QStringList texts;
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            texts.append(address.toString());
    }
    return texts;
}
