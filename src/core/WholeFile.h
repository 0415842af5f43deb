#pragma once

#include <QByteArray>
#include <QString>

// A file written whole or not at all: the bytes go to a temporary file in the
// same folder, which replaces Path only once everything is on disk. Whatever
// stops it, Path keeps what it held before, and Reason says why, in the
// interface's language.
[[nodiscard]] bool SaveWholeFile(const QString& Path, const QByteArray& Bytes, QString& Reason);
