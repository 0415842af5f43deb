#pragma once

// The options store's file in the test's working directory, written and read
// byte for byte, past the store.

#include <QByteArray>
#include <QFile>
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
