/*
 * Holds the built-in reserve host lists, one per group, and a current list for each group that can
 * be overridden. SetReserveServers checks the groups in order, each default host in turn against
 * every item. The first item that contains one of those hosts as a substring hands all the items
 * to that group. During static initialisation, the registration at the end passes the option names
 * and the setter to the options store.
 */
#include "reservOrvelServer.h"

#include "localOptionsUnit.h"

const std::array<QStringList, ReserveServerGroupCount> DefaultReserveServers = {
    QStringList{
        QStringLiteral("hub1.orvel-online.example"), QStringLiteral("hub2.orvel-online.example"),
        QStringLiteral("hub3.orvel-online.example"), QStringLiteral("hub4.orvel-online.example")},
    QStringList{QStringLiteral("info.orvel-online.example"),
                QStringLiteral("privacy.orvel-online.example"),
                QStringLiteral("help.orvel-online.example")},
    QStringList{QStringLiteral("files1.orvel-online.example"),
                QStringLiteral("files2.orvel-online.example")},
    QStringList{QStringLiteral("sync1.orvel-online.example"),
                QStringLiteral("sync2.orvel-online.example")},
    QStringList{QStringLiteral("notify1.orvel-online.example"),
                QStringLiteral("notify2.orvel-online.example")},
    QStringList{QStringLiteral("short1.orvel-online.example"),
                QStringLiteral("short2.orvel-online.example")},
};

// Copied at static initialisation; this is defined after the defaults in the same unit, so the
// copy sees them filled.
std::array<QStringList, ReserveServerGroupCount> ReserveServers = DefaultReserveServers;

// Defined before the registration below in this unit, so the names exist when they are handed
// over.
const QStringList ReserveServerOptionNames = {
    QStringLiteral("relay-hub"), QStringLiteral("privacy-site"), QStringLiteral("files-mirror"),
    QStringLiteral("sync-node"), QStringLiteral("notify-route"), QStringLiteral("short_url"),
};

QStringList SetReserveServers(const QStringList& items)
{
    for (int group = 0; group < ReserveServerGroupCount; ++group) {
        for (const QString& host : DefaultReserveServers[group]) {
            for (const QString& item : items) {
                if (item.contains(host, Qt::CaseSensitive)) {
                    ReserveServers[group] = items;
                    return items;
                }
            }
        }
    }
    // Covers an empty items list as well; the current lists stay as they were.
    return {};
}

namespace {
// The options store reads the override values when it is created.
[[maybe_unused]] const bool registered =
    (RegisterReserveServers(ReserveServerOptionNames, &SetReserveServers), true);
} // namespace
