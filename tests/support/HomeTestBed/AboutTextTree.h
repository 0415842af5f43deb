#pragma once

// A tree of a test's own for the about screen, which reads
// "../../../src/about.txt" from the working directory: the test runs in
// <tmp>/run/terminal/here beside <tmp>/src/about.txt, wherever the build
// is. Make it before the program (its options file lands there too) and let
// it go after; the previous working directory comes back.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// An about text of the given size in bytes, lines of Cyrillic (the last one
// may be cut).
inline QByteArray TextOfSize(qint64 size)
{
    QByteArray text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text += "Строка номер " + QByteArray::number(i) + " текста о приложении\n";
    text.truncate(size);
    return text;
}

class TAboutTextTree
{
public:
    // text: the about file's bytes; no file when Missing.
    enum TFile
    {
        Written,
        Missing
    };
    explicit TAboutTextTree(const QByteArray& text = QByteArray("Орвел Подпись\n"),
                            TFile file = Written)
        : FPrevious(QDir::currentPath())
    {
        const QString cwd = FRoot.filePath(QStringLiteral("run/terminal/here"));
        FValid = FRoot.isValid() && QDir().mkpath(cwd) &&
                 QDir().mkpath(FRoot.filePath(QStringLiteral("src"))) &&
                 (file == Missing || Write(text)) && QDir::setCurrent(cwd);
    }
    ~TAboutTextTree() { QDir::setCurrent(FPrevious); }
    TAboutTextTree(const TAboutTextTree&) = delete;
    TAboutTextTree& operator=(const TAboutTextTree&) = delete;

    bool IsValid() const { return FValid; }
    // The tree's top, as the system names it (no links in it).
    QString Root() const { return QDir(FRoot.path()).canonicalPath(); }
    // Where the screen looks for its text.
    QString AboutFile() const { return Root() + QStringLiteral("/src/about.txt"); }

    bool Write(const QByteArray& text) const
    {
        QFile::remove(AboutFile());
        QFile f(FRoot.filePath(QStringLiteral("src/about.txt")));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }

private:
    QTemporaryDir FRoot;
    QString FPrevious;
    bool FValid = false;
};
