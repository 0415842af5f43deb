/*
 * Registers the about panel, builds its form from a row table and reads the about text once at
 * construction. The path is resolved against the working directory, and only a regular file within
 * MaxFileSize is read, through its descriptor into a buffer one byte past the bound. The text
 * loses its UTF-8 signature, every line gets CR LF, and it goes into the description label; each
 * showing scrolls back to the top.
 */
#include "aboutFrame.h"

#include "FormBuilder.h"
#include "RegularFile.h"
#include "guiUnit.h"
#include "optionsFrame.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {

// Runs once during static initialization.
const bool Registered = [] {
    RegisterPanel<TaboutFramePanel>(TaboutFramePanel::PanelTag);
    return true;
}();

using P = QList<QPair<QString, QVariant>>;

QList<TComponentRow> FormRows()
{
    // Each row gives a component's name, class, parent (empty for the panel) and properties;
    // handlers are named by string.
    return {
        {"lTop", "TLabel", "",
         P{{"Align", "Top"},
           {"Height", 72},
           {"StyleLookup", "lTopLabel"},
           {"Text", QString::fromUtf8("О приложении")}}},
        {"btBack", "TButton", "lTop",
         P{{"Align", "Left"},
           {"Width", 80},
           {"Height", 71},
           {"Margins.Bottom", 1},
           {"StyleLookup", "btIconWhite"},
           {"Text", QString(QChar(0xE004))},
           {"OnClick", "btBackClickDefault"}}},
        {"vSB", "TVertScrollBox", "",
         P{{"Align", "Client"},
           {"Padding.Left", 24},
           {"Padding.Top", 16},
           {"Padding.Right", 24},
           {"Padding.Bottom", 16}}},
        {"lDescription", "TLabel", "vSB",
         P{{"Align", "Top"},
           {"AutoSize", true},
           {"Margins.Bottom", 24},
           {"StyleLookup", "lLabel2"},
           {"OnResize", "lDescriptionResize"}}},
    };
}

// The file's path as the system resolves it: ".." at the root stays there,
// so a shallow working directory is not reported as "/../src/about.txt".
QString ResolvedPath(const QString& Path)
{
    QString path = QDir::cleanPath(Path);
    // A working directory of "/a" gives "/a/../../../src/about.txt"; cleaning leaves
    // "/../../src/about.txt", and the loop strips "/.." twice to reach "/src/about.txt".
    while (path.startsWith(QLatin1String("/../")))
        path.remove(0, 3);
    // A bare "/.." has no trailing slash for the loop to match.
    if (path == QLatin1String("/.."))
        path = QStringLiteral("/");
    return path;
}

[[noreturn]] void ThrowOpenError(const QString& Path, const QString& Reason)
{
    throw EFOpenError(
        QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(Path, Reason).toStdString());
}

QString TooLargeReason()
{
    // With a bound of 1024*1024 the reason reads 1 MB; the division drops any fraction.
    return QStringLiteral("файл больше %1 МБ").arg(TaboutFramePanel::MaxFileSize / (1024 * 1024));
}

// The file's bytes, or EFOpenError with the reason in Russian. Never blocks
// on what is not a regular file, and never reads past the bound.
QByteArray ReadAboutFile(const QString& Path)
{
    QFile file;
    const TRegularOpenResult opened =
        OpenRegularFile(file, Path, QIODevice::ReadOnly, TLinks::Follow);
    if (!opened.Opened())
        ThrowOpenError(Path, opened.Reason());
    // A file already too large at open is refused before any byte is read.
    if (file.size() > TaboutFramePanel::MaxFileSize)
        ThrowOpenError(Path, TooLargeReason());
    // A file that grows while it is read is bounded all the same.
    QByteArray bytes(TaboutFramePanel::MaxFileSize + 1, Qt::Uninitialized);
    qsizetype size = 0;
    // Reads until end of file or a full buffer; the byte past the bound is what shows a file too
    // large.
    while (size < bytes.size()) {
        const ssize_t n = ::read(file.handle(), bytes.data() + size, size_t(bytes.size() - size));
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFOpenError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                                  .arg(Path, SystemErrorText(errno))
                                  .toStdString());
        if (n == 0)
            break;
        size += n;
    }
    // Only a file longer than the bound fills the extra byte; exactly MaxFileSize bytes are
    // accepted.
    if (size > TaboutFramePanel::MaxFileSize)
        ThrowOpenError(Path, TooLargeReason());
    bytes.truncate(size);
    return bytes;
}

} // namespace

const QString TaboutFramePanel::AboutFileName = QStringLiteral("../../../src/about.txt");

QString AboutTextFromBytes(const QByteArray& Bytes)
{
    QByteArray bytes = Bytes;
    // The signature is dropped so it does not show as a character in the label.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text;
    for (const QString& line : SplitTextLines(QString::fromUtf8(bytes)))
        text += line + QStringLiteral("\r\n");
    return text;
}

TaboutFramePanel::TaboutFramePanel(QWidget* AOwner) : TuniFramePanel(AOwner)
{
    SetName(QStringLiteral("aboutFramePanel"));
    const QHash<QString, QObject*> c = BuildForm(this, FormRows());
    lTop = Take<TLabel>(c, QStringLiteral("lTop"));
    btBack = Take<TButton>(c, QStringLiteral("btBack"));
    vSB = Take<TVertScrollBox>(c, QStringLiteral("vSB"));
    lDescription = Take<TLabel>(c, QStringLiteral("lDescription"));

    // The constructor throws EFOpenError from here, after the form is built.
    const QByteArray bytes = ReadAboutFile(ResolvedPath(QDir::current().filePath(AboutFileName)));
    lDescription->SetText(AboutTextFromBytes(bytes));
}

void TaboutFramePanel::InitFrameStyles()
{
    TuniFramePanel::InitFrameStyles();
    SetScrollBoxAnimation(vSB);
}

void TaboutFramePanel::OnShow(TuniFramePanel* PrevFrame)
{
    TuniFramePanel::OnShow(PrevFrame);
    // Each showing starts at the top, wherever the text was scrolled before.
    vSB->SetViewportPosition(QPointF(0, 0));
}

void TaboutFramePanel::lDescriptionResize(QObject*)
{
    // The label is sized while the form is still being built.
    if (vSB)
        vSB->Realign();
}
