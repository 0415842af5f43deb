#pragma once

// The options store's file in the test's working directory, written and read
// byte for byte, past the store.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QString>
#include <QtTest>

inline const QString OptionsFileName = QStringLiteral("LocalOptions.json");

inline void WriteOptionsFile(const QByteArray& bytes)
{
    QFile f(OptionsFileName);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadOptionsFile()
{
    QFile f(OptionsFileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// "LocalOptions.json" replaced by a directory, so that no save can replace
// it; the place is free again when the returned guard goes.
[[nodiscard]] inline auto UnwritableOptionsFile()
{
    QFile::remove(OptionsFileName);
    QDir().mkdir(OptionsFileName);
    return qScopeGuard([] { QDir(OptionsFileName).removeRecursively(); });
}

// What the user is told (and the log says first) after a failed save.
inline QString OptionsNotSavedText()
{
    return QStringLiteral("Не удалось сохранить настройки: файл \"%1\" не записан.")
        .arg(QDir::toNativeSeparators(QFileInfo(OptionsFileName).absoluteFilePath()));
}
