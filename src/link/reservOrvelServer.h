#pragma once

// Reserve host names of the maker's outside services, in six groups: entry
// points of the online services, information sites, file distribution,
// replication, messaging and short links.

#include <QStringList>

#include <array>

constexpr int ReserveServerGroupCount = 6;

// Built-in lists: 4, 3, 2, 2, 2 and 2 hosts.
extern const std::array<QStringList, ReserveServerGroupCount> DefaultReserveServers;
// Current lists; each starts as a copy of its default list.
extern std::array<QStringList, ReserveServerGroupCount> ReserveServers;
// The option keys that may override the groups, in group order.
extern const QStringList ReserveServerOptionNames;

// The first group (in group order) one of whose default hosts occurs inside
// one of the items (case-sensitive) gets the items as its current list, which
// is returned; when none matches nothing changes and the result is empty.
QStringList SetReserveServers(const QStringList& items);
