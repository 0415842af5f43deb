// Ten log sends in a row while the support service is unreachable, then one
// to a reachable service: the "Logs" folder's size after each send (it stops
// growing once the kept archives reach their bound), the peak resident
// memory, and whether the reachable service gets every kept archive as it
// was.

#include "FakeSupport.h"
#include "ProcessMemory.h"
#include "SupportLogSend.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// Sends made to the unreachable host before the single one to the reachable service.
constexpr int FailedSends = 10;
// Foreign files in the folder, as a shop's other programs leave them; random
// bytes, so the archive is as large as they are.
constexpr qint64 ForeignMegabytes = 6;

// Sums the sizes of every file, hidden ones and those in subfolders included, in MiB.
double FolderMegabytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return double(bytes) / (1 << 20);
}

QByteArray FileHash(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Returns an empty array when the file cannot be opened or read.
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// Runs a send to its end: ok, error text and milliseconds.
struct TResult
{
    bool Ok = false;
    QString Text;
    qint64 Ms = 0;
};

// Builds a fresh sender for each call, points both hosts at the same origin and pumps the event
// loop until Finished fires or ten minutes pass.
TResult Run(const QString& folder, const QString& host, const QString& caFile,
            const QStringList& lines)
{
    TSupportLogSend send;
    send.SetFolder(folder);
    send.SetFilesHost(host);
    send.SetCrmHost(host);
    send.SetExtraCaFile(caFile);
    // The placeholder text and Ok false remain when Finished never comes before the deadline.
    TResult result{false, QStringLiteral("<не закончена>"), 0};
    bool done = false;
    QObject::connect(&send, &TSupportLogSend::Finished, [&](bool ok, const QString& text) {
        result.Ok = ok;
        result.Text = text;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    send.Start(lines, QStringLiteral("Приложение:=Терминал\r\n"));
    QDeadlineTimer deadline(600000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    result.Ms = timer.elapsed();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Logs"));
    const QString caFile = dir.filePath(QStringLiteral("support-ca.pem"));
    if (!TFakeSupport::WriteCertificate(caFile)) {
        out << "cannot write the certificate\n";
        return 1;
    }
    QDir().mkpath(folder);
    {
        QFile foreign(folder + QStringLiteral("/other-program.log"));
        if (!foreign.open(QIODevice::WriteOnly))
            return 1;
        // One MiB buffer refilled on each of the six passes; fillRange counts quint32 words, so
        // size / 4 = 262,144 words.
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < ForeignMegabytes; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                                  chunk.size() / 4);
            foreign.write(chunk);
        }
    }
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines << QStringLiteral("13.12.2026 10:00:%1 строка журнала номер %2").arg(i % 60).arg(i);

    // The server listens on a free loopback port and is destroyed at the end of the block, so
    // nothing listens there and each send to it fails to connect.
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        if (!closed.listen(QHostAddress::LocalHost))
            return 1;
        closedPort = closed.serverPort();
    }
    const QString unreachable = QStringLiteral("https://127.0.0.1:%1").arg(closedPort);

    // The peak is reset before the failed sends; if that fails, the later peak lines are marked as
    // counting since start.
    const bool peakReset = ResetPeak();
    out << QStringLiteral("folder before: %1 MB, resident %2 MB\n")
               .arg(FolderMegabytes(folder), 0, 'f', 1)
               .arg(StatusMegabytes("VmRSS"), 0, 'f', 1);
    bool allFailed = true;
    for (int i = 1; i <= FailedSends; ++i) {
        const TResult r = Run(folder, unreachable, caFile, lines);
        // Stays true only if every one of the ten sends failed.
        allFailed = allFailed && !r.Ok;
        out << QStringLiteral("send %1 (unreachable): %2 ms, folder %3 MB, peak %4 MB\n")
                   .arg(i, 2)
                   .arg(r.Ms)
                   .arg(FolderMegabytes(folder), 0, 'f', 1)
                   .arg(StatusMegabytes("VmHWM"), 0, 'f', 1);
        out.flush();
    }
    out << QStringLiteral("peak resident over the %1 failed sends: %2 MB%3\n")
               .arg(FailedSends)
               .arg(StatusMegabytes("VmHWM"), 0, 'f', 1)
               .arg(peakReset ? QString() : QStringLiteral(" (since start)"));

    // Hashes, by name, of the archives the failed sends left in the folder; these are what the
    // reachable send must deliver unchanged.
    QMap<QString, QByteArray> kept;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (TSupportLogSend::IsArchiveName(name))
            kept[name] = FileHash(folder + QLatin1Char('/') + name);

    TFakeSupport server;
    if (!server.listen()) {
        out << "cannot listen on 127.0.0.1\n";
        return 1;
    }
    // Each body is checked as it arrives and then dropped, so that the peak
    // below is the sender's.
    int intact = 0;
    qint64 received = 0;
    // Takes the body out of the server at once, skips any request whose target is not the upload
    // path with a query, and reads the file name after the first '=', so "<path>?name=a.zip" gives
    // "a.zip".
    QObject::connect(&server, &TFakeSupport::requestReceived, [&](int index) {
        const QByteArray target = server.requests().at(index).Target;
        const QByteArray body = server.takeBody(index);
        if (!target.startsWith(QByteArray(TFakeSupport::UploadPath) + '?'))
            return;
        received += body.size();
        const QString name = QString::fromLatin1(target.mid(target.indexOf('=') + 1));
        // A name missing from kept yields an empty value, which a SHA-256 digest never equals, so
        // only delivered kept archives count.
        if (kept.value(name) == QCryptographicHash::hash(body, QCryptographicHash::Sha256))
            ++intact;
    });
    // Reset again so the next peak belongs to the reachable send alone.
    ResetPeak();
    const TResult r = Run(folder, server.origin(), caFile, lines);
    out << QStringLiteral("send %1 (reachable): %2 in %3 ms; %4 uploads, %5 MB; %6 of %7 kept "
                          "archives received byte for byte; %8 chat message(s); folder %9 MB\n")
               .arg(FailedSends + 1)
               .arg(r.Ok ? QStringLiteral("sent") : QStringLiteral("FAILED: ") + r.Text)
               .arg(r.Ms)
               .arg(server.uploads().size())
               .arg(double(received) / (1 << 20), 0, 'f', 1)
               .arg(intact)
               .arg(kept.size())
               .arg(server.chats().size())
               .arg(FolderMegabytes(folder), 0, 'f', 1);
    out << QStringLiteral("peak resident during the reachable send: %1 MB (the fake service in "
                          "this process holds one body at a time)\n")
               .arg(StatusMegabytes("VmHWM"), 0, 'f', 1);
    // The reachable send's own archive counts in the bound: the oldest kept
    // one goes as it is made.
    const int bound = std::min<int>(FailedSends, TSupportLogSend::MaxKeptArchives);
    // With a bound of 5 and ten failed sends, five archives are kept but only four can arrive,
    // because the reachable send's own archive pushes out the oldest.
    const int sendable = std::min<int>(FailedSends, TSupportLogSend::MaxKeptArchives - 1);
    // Success needs all four: every failed send failed, the reachable one succeeded, the intact
    // count equals what can be sent, and the kept count equals the bound.
    return allFailed && r.Ok && intact == sendable && kept.size() == bound ? 0 : 1;
}
