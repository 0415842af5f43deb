#pragma once

// The machine's own IPv4 addresses, for matching a server list against the
// terminal's networks.

#include <QHostAddress>
#include <QList>
#include <QStringList>

#include <stdexcept>

// The operating system could not list the network interfaces.
class EIpScanError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TIpScan
{
public:
    // Dotted texts of the local IPv4 addresses of every interface that is up,
    // in the order the platform reports them (QNetworkInterface::allAddresses
    // order), loopback included; IPv6 entries, IPv4-mapped ones among them,
    // are skipped. Built afresh on each call; empty when there is no IPv4
    // address. Throws EIpScanError when the platform reports no interface at
    // all, which on every supported system means the query itself failed
    // (even an isolated machine has its loopback interface).
    static QStringList LocalIp();

    // The IPv4 entries of addresses as dotted texts, in their order.
    static QStringList IPv4Texts(const QList<QHostAddress>& addresses);
};
