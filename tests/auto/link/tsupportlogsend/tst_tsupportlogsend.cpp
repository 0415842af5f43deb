/*
 * Tests TSupportLogSend. A send writes the given memo lines into DOviza.log, zips the log folder,
 * uploads the archive to a files service and then posts a chat message that links it. Each test
 * starts from a missing log folder under one temporary directory. A TFakeSupport server on
 * loopback answers both services over TLS and records each request. The checks cover the Finished
 * signal's ok flag and text, the recorded requests, the zip entries, the files left in the folder
 * and the shared in-memory log (LogLines). A send to a closed port fails and leaves its archive
 * behind, and several tests use that to set up kept archives that a later send must upload and
 * announce.
 */
#include "FakeSupport.h"
#include "FileFaults.h"
#include "RegularFile.h"
#include "SupportLogSend.h"
#include "main.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Full archive name: the prefix, an uppercase hyphenated UUID, then ".zip". For example
// "LogZAzuz_01234567-89AB-CDEF-0123-456789ABCDEF.zip" matches. success anchors the pattern behind
// the upload path.
const QString ArchivePattern =
    QStringLiteral("LogZAzuz_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.zip");

// Newest first. success expects DOviza.log to hold them in this same list order, each ended by CR
// LF, so the send writes them as given without sorting.
const QStringList MemoLines = {QStringLiteral("12.12.2026 18:00:02 третья строка"),
                               QStringLiteral("12.12.2026 18:00:01 second line"),
                               QStringLiteral("12.12.2026 18:00:00 first line")};

// The address book's description: CR LF line breaks, a trailing blank.
const QString Info = QStringLiteral("Приложение:=Терминал \"Приёмка\"\r\n"
                                    "Пользователь:=C:\\Users\\Анна\tсмена 2\r\n"
                                    "Адрес подключения:=127.0.0.1:8080 \r\n"
                                    "Время старта приложения:=12.12.2026 18:00");

// Every file under folder by its "/" relative path.
QStringList FilesUnder(const QString& folder)
{
    // QDir::Files leaves folders out and QDir::Hidden keeps dot files. A missing folder yields an
    // empty list.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Sorted, so tests compare against sorted lists. For example, a prepended "LogZAzuz_…" name
    // still precedes "sub/foreign.txt" because 'L' sorts before 's'.
    files.sort();
    return files;
}

// Sorted entry names, so that zip order does not matter to the comparisons.
QStringList Names(const QList<TZipEntry>& entries)
{
    QStringList names;
    for (const TZipEntry& e : entries)
        names << e.Name;
    names.sort();
    return names;
}

// Data of the first entry with that name. The "<missing>" marker keeps an absent entry apart from
// an empty one, which clearedLogSendsEmptyFile expects as an empty QByteArray.
QByteArray EntryData(const QList<TZipEntry>& entries, const QString& name)
{
    for (const TZipEntry& e : entries)
        if (e.Name == name)
            return e.Data;
    return "<missing>";
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    // Parent folders are made first, so a path inside the not yet created log folder can be
    // written. WriteOnly truncates, which lets the damage tests overwrite an archive.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // True only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QString ArchiveName(const TSupportRequest& upload)
{
    // Text after the first '='. For example, "/10435/UploadFileGlobal?filename=LogZAzuz_X.zip"
    // gives "LogZAzuz_X.zip". Without an '=', indexOf gives -1, and -1 + 1 = 0 returns the whole
    // target.
    return QString::fromLatin1(upload.Target.mid(upload.Target.indexOf('=') + 1));
}

// The chat form's "MESSAGE".
QString PayloadMessage(const TSupportRequest& chat)
{
    // Looks up the decoded PAYLOAD field and reads MESSAGE from its JSON. A payload that is not a
    // JSON object gives an empty string, and an absent field gives a marker that fails any
    // contains or compare.
    for (const auto& [name, value] : chat.formFields())
        if (name == QLatin1String("PAYLOAD"))
            return QJsonDocument::fromJson(value.toUtf8())
                .object()
                .value(QStringLiteral("MESSAGE"))
                .toString();
    return QStringLiteral("<no PAYLOAD>");
}

// Bytes that do not compress.
QByteArray Noise(qsizetype size, unsigned seed)
{
    // Seeded mt19937, so the same seed gives the same bytes. brokenArchiveNotSent relies on this
    // when it regenerates Noise(53 * 1024, 3) to compare the uploaded entry. Each byte is the low
    // 8 bits of one 32-bit draw.
    std::mt19937 random(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& c : data)
        c = char(random());
    return data;
}

// Whether a line of the in-memory log holds every one of parts.
bool Logged(const QStringList& parts)
{
    // Checks under the log's lock. All parts must occur in one single line, and parts spread over
    // several lines do not match. An empty log gives false.
    return LogLines().WithLock([&](const QStringList& lines) {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return std::all_of(parts.cbegin(), parts.cend(),
                               [&](const QString& part) { return line.contains(part); });
        });
    });
}

QString UploadText(int status)
{
    // The box's text for an upload answered with status, shared by the tests that expect an upload
    // refusal.
    return QStringLiteral("Ошибка отправки архива на демостенд. Статус отправке=%1").arg(status);
}

// A loopback port nobody listens on.
quint16 ClosedPort()
{
    // Binds a free loopback port chosen by the system, reads it and closes the listener, so a
    // connection to it is refused. If listening fails, port 1 is returned instead.
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return 1;
    const quint16 port = closed.serverPort();
    closed.close();
    return port;
}

} // namespace

// QtTest runs the private slots in declaration order, with init before and cleanup after each test
// function, and each data row counted as its own run.
class tst_TSupportLogSend : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object. It holds the CA file for the whole run and the per-test
    // "app" tree.
    QTemporaryDir FDir;
    // Reset by init to app/Logs, which does not exist yet, so each send must create it with its
    // parents.
    QString FFolder;
    // PEM written once by initTestCase. MakeSend passes it as an extra CA so that sends accept the
    // fake server's certificate.
    QString FCaFile;

    // A file's bytes; a name without a folder is in the send's folder.
    QByteArray ReadFile(const QString& path) const
    {
        // A name without '/' is taken as relative to the log folder, which suits the top-level
        // archive names from FilesUnder. Any path with a '/' is opened as given.
        QFile file(path.contains(QLatin1Char('/')) ? path : FFolder + QLatin1Char('/') + path);
        // The "<unreadable>" marker makes a failed read show up in comparisons.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // A send to host for both services, trusting the fake's certificate.
    std::unique_ptr<TSupportLogSend> MakeSend(const QString& host)
    {
        // Each call builds a fresh send, so only the files in the folder carry over from one send
        // to the next. Files and chat share one host, so one fake answers both.
        auto send = std::make_unique<TSupportLogSend>();
        send->SetFolder(FFolder);
        send->SetFilesHost(host);
        send->SetCrmHost(host);
        send->SetExtraCaFile(FCaFile);
        return send;
    }

    // Runs a send to its end: ok and the error text.
    QPair<bool, QString> Run(TSupportLogSend& send, const QStringList& lines = MemoLines,
                             const QString& info = Info)
    {
        // The spy is attached before Start so that an emission during Start is still caught.
        QSignalSpy finished(&send, &TSupportLogSend::Finished);
        send.Start(lines, info);
        // QTRY_COMPARE and QCOMPARE return from the enclosing function on failure, which must then
        // return void. The immediately invoked lambda keeps that return inside itself. The failure
        // is still recorded, and the size check below gives Run its own result.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000); }();
        if (finished.size() != 1)
            return {false, QStringLiteral("<not finished>")};
        // After the first emission, pending events are processed and the count is checked again,
        // so a second Finished would fail the test.
        QCoreApplication::processEvents();
        [&] { QCOMPARE(finished.size(), 1); }();
        // Finished carries the ok flag first and the error text second.
        return {finished.at(0).at(0).toBool(), finished.at(0).at(1).toString()};
    }

    // A send that reaches no service: its archive stays in the folder.
    bool FailedSend()
    {
        // The closed port gives a refused connection, so the send fails after making its archive,
        // and the archive stays.
        auto failed = MakeSend(QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort()));
        return !Run(*failed).first;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Once for the whole run: the temporary directory must exist before the certificate can be
        // written into it.
        QVERIFY(FDir.isValid());
        FCaFile = FDir.filePath(QStringLiteral("support-ca.pem"));
        QVERIFY(TFakeSupport::WriteCertificate(FCaFile));
    }

    void init()
    {
        // Missing, parents included: the send creates it.
        FFolder = FDir.filePath(QStringLiteral("app/Logs"));
        // Removing "app" also removes the app/outside and app/file trees that other tests create
        // beside the log folder.
        QDir(FDir.filePath(QStringLiteral("app"))).removeRecursively();
    }

    // Names that are no UTF-8 and paths too long for one call are beyond
    // QDir: rm walks the tree by descriptors.
    void cleanup()
    {
        // Runs synchronously. Its exit code is not checked, and init removes "app" again before
        // the next test anyway.
        QProcess::execute(QStringLiteral("rm"),
                          {QStringLiteral("-rf"), FDir.filePath(QStringLiteral("app"))});
    }

    void success()
    {
        TFakeSupport server;
        QVERIFY(server.listen());
        // A file the send did not make, in a Cyrillic subfolder. It must be zipped under its "/"
        // relative path and left in place.
        QVERIFY(WriteFile(FFolder + QStringLiteral("/отчёты/foreign.txt"), "чужой файл\n"));

        QStringList names;
        // Both rounds use one server whose request list grows. Each round adds an upload and then
        // a chat, so round r's are at 2r and 2r + 1, giving indices 2 and 3 and four requests in
        // round 1.
        for (int round = 0; round < 2; ++round) {
            auto send = MakeSend(server.origin());
            const auto [ok, text] = Run(*send);
            QVERIFY2(ok, qPrintable(text));
            QCOMPARE(text, QString());
            QCOMPARE(server.requests().size(), 2 * (round + 1));

            const TSupportRequest upload = server.requests().at(2 * round);
            const TSupportRequest chat = server.requests().at(2 * round + 1);
            QCOMPARE(upload.Method, QByteArray("POST"));
            // Anchored at both ends, so the target must be the upload path with the archive name
            // and nothing else.
            QVERIFY2(QRegularExpression(QStringLiteral("^/10435/UploadFileGlobal\\?filename=") +
                                        ArchivePattern + QLatin1Char('$'))
                         .match(QString::fromLatin1(upload.Target))
                         .hasMatch(),
                     upload.Target.constData());
            const QString name = ArchiveName(upload);
            names << name;

            QString error;
            const QList<TZipEntry> entries = TFakeSupport::ZipEntries(upload.Body, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(Names(entries), QStringList({QStringLiteral("DOviza.log"),
                                                  QStringLiteral("отчёты/foreign.txt")}));
            // Method 8 is deflate in the zip format: each entry must be compressed.
            for (const TZipEntry& e : entries)
                QCOMPARE(e.Method, 8);
            // The memo lines in list order, joined by CR LF and with a trailing CR LF, all UTF-8.
            QCOMPARE(EntryData(entries, QStringLiteral("DOviza.log")),
                     QStringLiteral("12.12.2026 18:00:02 третья строка\r\n"
                                    "12.12.2026 18:00:01 second line\r\n"
                                    "12.12.2026 18:00:00 first line\r\n")
                         .toUtf8());
            QCOMPARE(EntryData(entries, QStringLiteral("отчёты/foreign.txt")),
                     QStringLiteral("чужой файл\n").toUtf8());

            QCOMPARE(chat.Method, QByteArray("POST"));
            QCOMPARE(chat.Target, QByteArray("/bitrix/tolive/utils/restcenter/"));
            QVERIFY(chat.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
            // The fields come in a fixed order. PAYLOAD is percent-encoded JSON that starts with
            // the CHAT number and the opening of MESSAGE.
            QVERIFY(chat.Body.startsWith("SECRET=20613857qwrt09&COMMAND=SEND_CHAT_MESSAGE_V3&"
                                         "PAYLOAD=%7B%22CHAT%22%3A14426%2C%22MESSAGE%22%3A%22"));
            // Form encoding turns spaces into '+', so no raw space may remain in the body.
            QVERIFY(!chat.Body.contains(' '));
            QVERIFY(chat.Body.contains("%D0%9B%D0%BE%D0%B3%D0%B8+%D0%9E")); // "Логи О"
            // Expected JSON text. Info's quotes, backslashes, tab and CR LF appear as JSON
            // escapes. The message is a heading, [br], Info, [br], and a [URL=…] link to the
            // download path for this round's archive on the same origin.
            const QString payload =
                QStringLiteral(
                    "{\"CHAT\":14426,\"MESSAGE\":\"Логи Орвел Подпись[br]"
                    "Приложение:=Терминал \\\"Приёмка\\\"\\r\\n"
                    "Пользователь:=C:\\\\Users\\\\Анна\\tсмена 2\\r\\n"
                    "Адрес подключения:=127.0.0.1:8080 \\r\\n"
                    "Время старта приложения:=12.12.2026 18:00"
                    "[br][URL=%1/10435/DownloadFileGlobal?filename=%2]Логи программы[/URL]\"}")
                    .arg(server.origin(), name);
            const QList<QPair<QString, QString>> expected = {
                {QStringLiteral("SECRET"), QStringLiteral("20613857qwrt09")},
                {QStringLiteral("COMMAND"), QStringLiteral("SEND_CHAT_MESSAGE_V3")},
                {QStringLiteral("PAYLOAD"), payload}};
            // formFields yields decoded pairs, so this checks the exact three fields, their order
            // and the full payload.
            QCOMPARE(chat.formFields(), expected);

            // Nothing the send made is left.
            QCOMPARE(FilesUnder(FFolder), QStringList{QStringLiteral("отчёты/foreign.txt")});
        }
        // Each send names its archive afresh, so two sends never share a name.
        QVERIFY(names[0] != names[1]);
    }

    // An upload refused for good takes its archive with it; a failing or busy
    // service, and a chat that did not announce the archive, leave it for a
    // later send.
    void answeredStatus_data()
    {
        // uploadStatus and chatStatus are what the fake answers. text is the expected box text,
        // requests is how many requests reach the server, and kept says whether the archive stays
        // in the folder.
        QTest::addColumn<int>("uploadStatus");
        QTest::addColumn<int>("chatStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("kept");
        const QString chat =
            QStringLiteral("Ошибка отправки сообщения в Битрикс. Статус отправки=%1");
        // The services refuse for good, or may take the archive later.
        // 204 and 304 have no body whatever Content-Length they name.
        for (const int status :
             {201, 204, 400, 401, 403, 404, 405, 407, 409, 410, 413, 418, 422, 451})
            QTest::addRow("upload %d", status) << status << 200 << UploadText(status) << 1 << false;
        for (const int status :
             {301, 302, 303, 304, 307, 308, 408, 429, 500, 501, 502, 503, 504, 599})
            QTest::addRow("upload %d", status) << status << 200 << UploadText(status) << 1 << true;
        // Nobody learnt of the archive: it stays, whatever the chat said.
        for (const int status : {204, 302, 304, 400, 401, 403, 404, 407, 409, 413, 429, 500, 503})
            QTest::addRow("chat %d", status) << 200 << status << chat.arg(status) << 2 << true;
    }

    void answeredStatus()
    {
        QFETCH(int, uploadStatus);
        QFETCH(int, chatStatus);
        QFETCH(QString, text);
        QFETCH(int, requests);
        QFETCH(bool, kept);
        TFakeSupport server;
        QVERIFY(server.listen());
        server.setUploadStatus(uploadStatus);
        server.setChatStatus(chatStatus);
        // Every answer whole, with a body of its own: the status is the answer.
        server.setUploadBody(TFakeSupport::TBody::Text);
        server.setChatBody(TFakeSupport::TBody::Text);
        // A file in a subfolder checks that only the archive is removed or kept.
        QVERIFY(WriteFile(FFolder + QStringLiteral("/sub/foreign.txt"), "x"));

        auto send = MakeSend(server.origin());
        const auto [ok, shown] = Run(*send);
        QVERIFY(!ok);
        QCOMPARE(shown, text);
        QCOMPARE(server.requests().size(), requests);
        // The upload happens exactly once. A chat happens only after a 200 upload, so chats is
        // requests − 1.
        QCOMPARE(server.uploads().size(), 1);
        QCOMPARE(server.chats().size(), requests - 1);
        const QString name = ArchiveName(server.uploads()[0]);
        QStringList expected{QStringLiteral("sub/foreign.txt")};
        // A kept archive sorts before "sub/foreign.txt", so prepending it matches FilesUnder's
        // order.
        if (kept)
            expected.prepend(name);
        QCOMPARE(FilesUnder(FFolder), expected);
        // A deleted archive is logged on one line that names it and its status.
        if (!kept)
            QVERIFY(Logged({name, QString::number(uploadStatus)}));

        // Once the services answer, a kept archive goes again and is announced.
        server.setUploadStatus(200);
        server.setChatStatus(200);
        auto again = MakeSend(server.origin());
        const auto [ok2, shown2] = Run(*again);
        QVERIFY2(ok2, qPrintable(shown2));
        // The second send uploads its own archive first. When the old one was kept it goes next,
        // as index 2 after the failed first upload, so there are three uploads; otherwise there
        // are two.
        QCOMPARE(server.uploads().size(), kept ? 3 : 2);
        if (kept) {
            QCOMPARE(ArchiveName(server.uploads()[2]), name);
            QVERIFY(PayloadMessage(server.chats().last()).contains(name));
        }
        // After a successful announce, every archive is gone, whether it was new or kept.
        QCOMPARE(FilesUnder(FFolder), QStringList{QStringLiteral("sub/foreign.txt")});
    }

    // An upload without an answer keeps its archive; the next send uploads
    // it as it is, after its own, and links both. No archive is ever zipped
    // into another, so the folder grows by one archive of the current files
    // per failed send.
    void noServerKeepsArchive()
    {
        const QByteArray foreign(200 * 1024, 'f');
        QVERIFY(WriteFile(FFolder + QStringLiteral("/foreign.txt"), foreign));
        // One closed port for all three failing rounds.
        const QString refused = QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort());

        QStringList kept;
        for (int round = 0; round < 3; ++round) {
            auto failed = MakeSend(refused);
            // Each round's one memo line names the round, so its archive's DOviza.log shows which
            // send made it.
            const auto [ok, text] = Run(*failed, {QStringLiteral("сбой %1").arg(round)});
            QVERIFY(!ok);
            QCOMPARE(
                text,
                QStringLiteral("Архив не отправлен: сервер %1 отказал в соединении").arg(refused));
            // The foreign file is removed from the list, leaving round + 1 archives. Removing
            // those already known must leave exactly one, the archive of this round.
            QStringList archives = FilesUnder(FFolder);
            QVERIFY(archives.removeOne(QStringLiteral("foreign.txt")));
            QCOMPARE(archives.size(), round + 1);
            for (const QString& name : std::as_const(kept))
                QVERIFY(archives.removeOne(name));
            QCOMPARE(archives.size(), 1);
            QVERIFY(TSupportLogSend::IsArchiveName(archives[0]));
            kept << archives[0];
            // Each holds the current files only: never an archive.
            const QList<TZipEntry> entries = TFakeSupport::ZipEntries(ReadFile(archives[0]));
            QCOMPARE(Names(entries),
                     QStringList({QStringLiteral("DOviza.log"), QStringLiteral("foreign.txt")}));
            QCOMPARE(EntryData(entries, QStringLiteral("DOviza.log")),
                     QStringLiteral("сбой %1\r\n").arg(round).toUtf8());
            QCOMPARE(EntryData(entries, QStringLiteral("foreign.txt")), foreign);
            // Kept in order of their making.
            QFile(FFolder + QLatin1Char('/') + archives[0])
                .setFileTime(QDateTime::currentDateTime().addSecs(round - 10),
                             QFileDevice::FileModificationTime);
        }
        // The kept archives' bytes are read now, because the successful send below deletes them.
        QMap<QString, QByteArray> keptBytes;
        for (const QString& name : std::as_const(kept))
            keptBytes[name] = ReadFile(name);

        TFakeSupport server;
        QVERIFY(server.listen());
        auto second = MakeSend(server.origin());
        const auto [ok2, text2] = Run(*second, {QStringLiteral("после сбоя")});
        QVERIFY2(ok2, qPrintable(text2));
        const QList<TSupportRequest> uploads = server.uploads();
        // Four uploads: this send's own, then the three kept archives. They go oldest first by the
        // modification times set in the loop, where round 0 got now − 10 s and round 2 got now − 8
        // s.
        QCOMPARE(uploads.size(), 4);
        // This send's own archive first.
        const QList<TZipEntry> entries = TFakeSupport::ZipEntries(uploads[0].Body);
        QCOMPARE(Names(entries),
                 QStringList({QStringLiteral("DOviza.log"), QStringLiteral("foreign.txt")}));
        QCOMPARE(EntryData(entries, QStringLiteral("DOviza.log")), QByteArray("после сбоя\r\n"));
        // Then the kept ones, oldest first, byte for byte.
        QStringList links{server.origin() + QStringLiteral("/10435/DownloadFileGlobal?filename=") +
                          ArchiveName(uploads[0])};
        // Each kept archive is uploaded under its own name, in order and unchanged byte for byte.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ArchiveName(uploads[i + 1]), kept[i]);
            QVERIFY(uploads[i + 1].Body == keptBytes[kept[i]]);
            links << server.origin() + QStringLiteral("/10435/DownloadFileGlobal?filename=") +
                         kept[i];
        }
        // A single chat links all four archives, in upload order, each after a [br].
        QCOMPARE(server.chats().size(), 1);
        const QString message = PayloadMessage(server.chats()[0]);
        QString expected = QStringLiteral("Логи Орвел Подпись[br]") + Info;
        for (const QString& link : links)
            expected += QStringLiteral("[br][URL=%1]Логи программы[/URL]").arg(link);
        QCOMPARE(message, expected);
        // Once announced, every kept archive is removed and only the foreign file stays.
        QCOMPARE(FilesUnder(FFolder), QStringList{QStringLiteral("foreign.txt")});
    }

    // The new archive goes, a kept one is refused: the chat still links what
    // went, the box says what went and what stays, and the refused archive
    // stays for a later send unless it was refused for good.
    void keptArchiveRefusedAfterOwnWent_data()
    {
        // Only 404 of these rows refuses for good, so its kept archive is deleted. The others keep
        // it.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("302") << 302 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503") << 503 << true;
        QTest::newRow("429") << 429 << true;
        QTest::newRow("408") << 408 << true;
        QTest::newRow("404") << 404 << false;
    }

    void keptArchiveRefusedAfterOwnWent()
    {
        QFETCH(int, status);
        QFETCH(bool, kept);
        // Leaves exactly one archive, which this send must try to upload after its own.
        QVERIFY(FailedSend());
        const QStringList old = FilesUnder(FFolder);
        QCOMPARE(old.size(), 1);

        TFakeSupport server;
        QVERIFY(server.listen());
        // Gives the 302 row a Location to point at. The request count checked below shows that it
        // is not followed.
        server.setRedirectLocation(server.origin().toLatin1() + "/elsewhere");
        // Runs on each recorded request. The status changes once the second upload, the kept
        // archive, has been recorded, so the own upload is answered 200 and the kept one with
        // status, as the expectations below require.
        connect(&server, &TFakeSupport::requestReceived, this, [&server, status] {
            if (server.uploads().size() == 2)
                server.setUploadStatus(status);
        });
        auto send = MakeSend(server.origin());
        const auto [ok, text] = Run(*send);
        QVERIFY(!ok);
        QCOMPARE(server.uploads().size(), 2);
        const QString own = ArchiveName(server.uploads()[0]);
        QCOMPARE(ArchiveName(server.uploads()[1]), old[0]);
        // The box names the archive that went, then the reason the old one failed. For a kept
        // archive it adds the cleaned native folder path and the archive's name.
        QString expected = QStringLiteral("Лог отправлен: «%1».\nНе отправлен архив прошлой "
                                          "отправки: %2")
                               .arg(own, UploadText(status));
        if (kept)
            expected += QStringLiteral("\nОстаются в папке «%1» до следующей отправки: «%2».")
                            .arg(QDir::toNativeSeparators(QDir::cleanPath(FFolder)), old[0]);
        QCOMPARE(text, expected);
        QCOMPARE(server.chats().size(), 1);
        // Two uploads and one chat: the chat still goes after the kept archive's upload failed.
        QCOMPARE(server.requests().size(), 3);
        const QString message = PayloadMessage(server.chats()[0]);
        // The chat links only the archive that went.
        QCOMPARE(message.count(QStringLiteral("[URL=")), 1);
        QVERIFY(message.contains(own));
        QCOMPARE(FilesUnder(FFolder), kept ? old : QStringList());
    }

    // However often the service fails, the folder keeps a bounded number and
    // size of archives: the oldest go, each with a line in the log.
    void keptArchivesBounded_data()
    {
        // The "by number" row uses the defaults. The "by size" row allows 100 archives but only
        // 450 KiB, and each archive holds 200 KiB of incompressible noise, so two fit (about 400
        // KiB) and a third would not.
        QTest::addColumn<int>("maxArchives");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("kept");
        QTest::newRow("by number")
            << int(TSupportLogSend::MaxKeptArchives) << TSupportLogSend::MaxKeptBytes
            << int(TSupportLogSend::MaxKeptArchives);
        QTest::newRow("by size") << 100 << qint64(450 * 1024) << 2;
    }

    void keptArchivesBounded()
    {
        QFETCH(int, maxArchives);
        QFETCH(qint64, maxBytes);
        QFETCH(int, kept);
        QVERIFY(WriteFile(FFolder + QStringLiteral("/foreign.bin"), Noise(200 * 1024, 7)));
        const QString refused = QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort());
        QStringList made;
        // kept + 3 rounds, so the oldest archive is pushed out three times.
        for (int round = 0; round < kept + 3; ++round) {
            auto failed = MakeSend(refused);
            // Only the "by size" row changes the bounds.
            if (maxArchives != TSupportLogSend::MaxKeptArchives)
                failed->SetMaxKept(maxArchives, maxBytes);
            QVERIFY(!Run(*failed).first);
            QStringList archives = FilesUnder(FFolder);
            QVERIFY(archives.removeOne(QStringLiteral("foreign.bin")));
            // Evicted names are no longer in the list, and removeOne then just returns false.
            for (const QString& name : std::as_const(made))
                archives.removeOne(name);
            QCOMPARE(archives.size(), 1);
            made << archives[0];
            // Modification times one second apart, in the order the archives were made.
            QFile(FFolder + QLatin1Char('/') + archives[0])
                .setFileTime(QDateTime::currentDateTime().addSecs(round - 100),
                             QFileDevice::FileModificationTime);
            // The newest stay.
            QStringList expected = made.mid(std::max<qsizetype>(0, made.size() - kept));
            expected << QStringLiteral("foreign.bin");
            expected.sort();
            QCOMPARE(FilesUnder(FFolder), expected);
            // The archive just pushed out sits at made.size() − kept − 1. For example, three made
            // with kept 2 gives made[0], which must be logged as deleted.
            if (made.size() > kept)
                QVERIFY(Logged({made[made.size() - kept - 1], QStringLiteral("удалён")}));
        }
    }

    // A kept archive that is no longer a whole archive is left out, deleted
    // and logged: only this send's own goes and is linked.
    void damagedKeptArchiveLeftOut_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut to half") << "half";
        QTest::newRow("emptied") << "empty";
        QTest::newRow("random bytes") << "random";
        QTest::newRow("random bytes behind a zip header") << "header";
    }

    void damagedKeptArchiveLeftOut()
    {
        QFETCH(QString, damage);
        QVERIFY(WriteFile(FFolder + QStringLiteral("/foreign.bin"), Noise(100 * 1024, 3)));
        QVERIFY(FailedSend());
        QStringList old = FilesUnder(FFolder);
        QVERIFY(old.removeOne(QStringLiteral("foreign.bin")));
        QCOMPARE(old.size(), 1);
        const QString path = FFolder + QLatin1Char('/') + old[0];
        const QByteArray whole = ReadFile(path);
        // The "empty" row leaves damaged empty, so the archive is written as an empty file.
        QByteArray damaged;
        if (damage == QLatin1String("half"))
            damaged = whole.left(whole.size() / 2);
        else if (damage == QLatin1String("random"))
            damaged = Noise(whole.size(), 11);
        else if (damage == QLatin1String("header"))
            damaged = whole.left(30) + Noise(whole.size() - 30, 12);
        QVERIFY(WriteFile(path, damaged));

        TFakeSupport server;
        QVERIFY(server.listen());
        // A second round shows that the damaged archive was deleted and does not come back.
        for (int round = 0; round < 2; ++round) {
            auto send = MakeSend(server.origin());
            const auto [ok, text] = Run(*send);
            QVERIFY2(ok, qPrintable(text));
            QCOMPARE(server.uploads().size(), round + 1);
            // The last upload never carries the damaged archive's name.
            QVERIFY(ArchiveName(server.uploads().last()) != old[0]);
            QCOMPARE(PayloadMessage(server.chats().last()).count(QStringLiteral("[URL=")), 1);
            QVERIFY(!PayloadMessage(server.chats().last()).contains(old[0]));
            QCOMPARE(FilesUnder(FFolder), QStringList{QStringLiteral("foreign.bin")});
        }
        // The deletion is logged with the archive's name and the reason.
        QVERIFY(Logged({old[0], QStringLiteral("не целый zip-архив")}));
    }

    // What goes is what was checked, through the descriptor it was checked
    // by: a kept archive replaced or grown once the send has checked it goes
    // as it was checked, no byte more.
    void keptArchiveChangedAfterCheck_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("replaced by a bigger file") << true;
        QTest::newRow("grown in place") << false;
    }

    void keptArchiveChangedAfterCheck()
    {
        QFETCH(bool, replaced);
        QVERIFY(FailedSend());
        const QStringList old = FilesUnder(FFolder);
        QCOMPARE(old.size(), 1);
        const QString path = FFolder + QLatin1Char('/') + old[0];
        const QByteArray checked = ReadFile(path);
        // 24 MiB (24 << 20 = 25165824 bytes), far larger than the checked archive.
        const qint64 huge = qint64(24) << 20;

        TFakeSupport server;
        QVERIFY(server.listen());
        // The change is made only once, on the first recorded request.
        bool changed = false;
        // The own archive's upload comes after every check.
        connect(&server, &TFakeSupport::requestReceived, this, [&] {
            if (changed)
                return;
            changed = true;
            if (replaced) {
                // Replacing by rename gives the name a new file, while the send still holds the
                // one it checked.
                const QString other = path + QStringLiteral(".new");
                QFile file(other);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(huge));
                file.close();
                // rename replaces the target in one step, so the name never points to nothing.
                QCOMPARE(::rename(QFile::encodeName(other).constData(),
                                  QFile::encodeName(path).constData()),
                         0);
            } else {
                // Growing in place keeps the same file, so only the checked length may be read.
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(huge));
            }
        });
        auto send = MakeSend(server.origin());
        const auto [ok, text] = Run(*send);
        QVERIFY2(ok, qPrintable(text));
        QVERIFY(changed);
        QCOMPARE(server.uploads().size(), 2);
        QCOMPARE(ArchiveName(server.uploads()[1]), old[0]);
        // The body has exactly the checked size and bytes, not 24 MiB.
        QCOMPARE(server.uploads()[1].Body.size(), checked.size());
        QVERIFY(server.uploads()[1].Body == checked);
    }

    // An archive that went up but was never announced is announced by the
    // next send, also when the store refuses its second upload as a name it
    // already holds.
    void uploadedArchiveAnnouncedAfterConflict()
    {
        TFakeSupport server;
        QVERIFY(server.listen());
        // The upload gets 200 but the chat fails, so the uploaded archive stays unannounced.
        server.setChatStatus(500);
        {
            // The first send is destroyed at the end of the block, before the second one starts.
            auto first = MakeSend(server.origin());
            QVERIFY(!Run(*first).first);
        }
        const QStringList went = FilesUnder(FFolder);
        QCOMPARE(went.size(), 1);
        // The archive left in the folder is the one the first send uploaded.
        QCOMPARE(ArchiveName(server.uploads()[0]), went[0]);

        server.setChatStatus(200);
        // Evaluated on each request. The third upload, the old archive going again, gets 409, and
        // any other request resets the status to 200.
        connect(&server, &TFakeSupport::requestReceived, this,
                [&server] { server.setUploadStatus(server.uploads().size() == 3 ? 409 : 200); });
        auto second = MakeSend(server.origin());
        const auto [ok, text] = Run(*second);
        QVERIFY2(ok, qPrintable(text));
        QCOMPARE(server.uploads().size(), 3);
        QCOMPARE(ArchiveName(server.uploads()[2]), went[0]);
        const QString message = PayloadMessage(server.chats().last());
        // Two links: the new archive and the old one whose upload met 409, taken as already held
        // by the store.
        QCOMPARE(message.count(QStringLiteral("[URL=")), 2);
        QVERIFY(message.contains(ArchiveName(server.uploads()[1])));
        QVERIFY(message.contains(QStringLiteral("DownloadFileGlobal?filename=") + went[0]));
        QCOMPARE(FilesUnder(FFolder), QStringList());
        // The conflict is logged with the archive's name and 409.
        QVERIFY(Logged({went[0], QStringLiteral("409")}));
    }

    // A log file that a run as root left in the terminal user's own folder,
    // which that user cannot write, is replaced rather than written into:
    // the send goes. The send runs as an ordinary user in a child process.
    void logFileOfAnotherUserReplaced()
    {
        // In the child process the environment carries the log folder and host. The child runs one
        // send and returns, and a failed check ends it with a nonzero exit code.
        if (const QByteArray folder = qgetenv("ORVEL_TEST_LOGS_AS_USER"); !folder.isEmpty()) {
            auto send = MakeSend(QString::fromUtf8(qgetenv("ORVEL_TEST_SUPPORT_HOST")));
            send->SetFolder(QString::fromUtf8(folder));
            const auto [ok, text] = Run(*send);
            QVERIFY2(ok, qPrintable(text));
            return;
        }
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        // Leaving a file of another user needs root, and setpriv is used to drop to that user.
        if (::geteuid() != 0 || setpriv.isEmpty())
            QSKIP("needs root and setpriv to leave a file of another user");
        const uid_t user = 65534;
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // QTemporaryDir is made private to its owner, so it is opened up for the unprivileged
        // child to reach Logs.
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString logs = base.filePath(QStringLiteral("Logs"));
        QVERIFY(QDir().mkpath(logs));
        // Logs belongs to the child's user, but the log file written below belongs to root with
        // mode 0600. The child can neither read nor write it, yet it may replace it in its own
        // folder.
        QCOMPARE(::chown(QFile::encodeName(logs).constData(), user, user), 0);
        const QString log = logs + QStringLiteral("/DOviza.log");
        QVERIFY(WriteFile(log, "строка прошлого запуска\r\n"));
        QCOMPARE(::chmod(QFile::encodeName(log).constData(), 0600), 0);

        TFakeSupport server;
        QVERIFY(server.listen());
        for (int round = 0; round < 2; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ORVEL_TEST_LOGS_AS_USER"), logs);
            env.insert(QStringLiteral("ORVEL_TEST_SUPPORT_HOST"), server.origin());
            // HOME points into the temporary tree, so nothing from the real home is used.
            env.insert(QStringLiteral("HOME"), base.path());
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // setpriv switches the real and effective uid and gid and drops groups, then reruns
            // this test binary with this test function only.
            child.start(setpriv,
                        {QStringLiteral("--reuid=%1").arg(user),
                         QStringLiteral("--regid=%1").arg(user), QStringLiteral("--clear-groups"),
                         QCoreApplication::applicationFilePath(),
                         QStringLiteral("logFileOfAnotherUserReplaced")});
            QVERIFY(child.waitForStarted());
            // The services answer from this process: its loop runs meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     output.constData());
            QCOMPARE(server.uploads().size(), round + 1);
            const QList<TZipEntry> entries = TFakeSupport::ZipEntries(server.uploads().last().Body);
            QCOMPARE(Names(entries), QStringList{QStringLiteral("DOviza.log")});
            // The sent log holds only the memo lines, so root's old line was not carried over.
            QCOMPARE(EntryData(entries, QStringLiteral("DOviza.log")),
                     (MemoLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
            // Both the replaced log and the archive are gone after the send.
            QCOMPARE(FilesUnder(logs), QStringList());
            // Left by the second round as the first would have: root's again.
            QVERIFY(WriteFile(log, "строка прошлого запуска\r\n"));
            QCOMPARE(::chmod(QFile::encodeName(log).constData(), 0600), 0);
        }
    }

    // Thousands of archives left over take one line of the log, not the log;
    // when none reads back whole, only those that might have stayed are read.
    void manyLeftoverArchivesOneLine_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole archives") << true;
        QTest::newRow("random bytes") << false;
    }

    void manyLeftoverArchivesOneLine()
    {
        QFETCH(bool, whole);
        QVERIFY(FailedSend());
        const QStringList first = FilesUnder(FFolder);
        QCOMPARE(first.size(), 1);
        // The "whole" row copies the real archive. The "random bytes" row uses 2000 noise bytes
        // and also overwrites the first archive with them.
        const QByteArray archive = whole ? ReadFile(first[0]) : Noise(2000, 5);
        if (!whole)
            QVERIFY(WriteFile(FFolder + QLatin1Char('/') + first[0], archive));
        const int leftOver = 3000;
        // 2999 more names with fresh uppercase UUIDs, so 3000 archive-like files in all.
        for (int i = 1; i < leftOver; ++i) {
            const QString name =
                QStringLiteral("LogZAzuz_%1.zip")
                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            QVERIFY(WriteFile(FFolder + QLatin1Char('/') + name, archive));
        }
        QCOMPARE(FilesUnder(FFolder).size(), leftOver);

        // Cleared so that only the lines of the next send are counted.
        LogLines().Clear();
        // This failing send adds its own archive, giving 3001 candidates.
        QVERIFY(FailedSend());
        const int kept = TSupportLogSend::MaxKeptArchives;
        // With whole archives, MaxKeptArchives stay. With noise, only the new one stays, because
        // every old one is broken.
        QCOMPARE(FilesUnder(FFolder).size(), whole ? kept : 1);
        const QStringList lines = LogLines().WithLock([](const QStringList& l) { return l; });
        qsizetype deletions = 0;
        for (const QString& line : lines)
            deletions += line.contains(QStringLiteral("удал")) ? 1 : 0;
        // The broken ones among those that might have stayed, one line each.
        QCOMPARE(deletions, whole ? 1 : kept);
        // One summary line gives the count deleted. With K kept archives that is 3001 − K, the
        // same in both rows.
        QVERIFY2(
            Logged(
                {QStringLiteral("удалено %1 архивов прошлых отправок").arg(leftOver + 1 - kept)}),
            qPrintable(lines.join(u'\n')));
    }

    // Thousands of files left out are all named in the log file sent, but
    // take only a few lines of the in-memory log: what was logged before the
    // send stays there.
    void manyLeftOutFilesFewLines()
    {
        const int leftOut = 600;
        QVERIFY(QDir().mkpath(FFolder));
        for (int i = 0; i < leftOut; ++i) {
            // FIFOs, and links, which are never followed.
            const QByteArray path = QFile::encodeName(FFolder + QStringLiteral("/канал-%1").arg(i));
            // Even i makes a link to a file outside and odd i makes a FIFO, so all 600 are left
            // out.
            QCOMPARE(i % 2 ? ::mkfifo(path.constData(), 0600) : ::symlink("/etc/passwd", path), 0);
        }
        TFakeSupport server;
        QVERIFY(server.listen());
        for (int round = 0; round < 2; ++round) {
            LogLines().Clear();
            // A line from before the send, which must still be in the log afterwards.
            AddLog(QStringLiteral("строка до отправки"));
            auto send = MakeSend(server.origin());
            const auto [ok, text] = Run(*send);
            QVERIFY2(ok, qPrintable(text));
            const QStringList lines = LogLines().Snapshot();
            QVERIFY2(Logged({QStringLiteral("строка до отправки")}), qPrintable(lines.join(u'\n')));
            const qsizetype named = lines.filter(QStringLiteral("не обычный файл")).size();
            // Between 1 and 20 left-out files are named one per line. Another line gives how many
            // more there are, 600 minus those, together with the log file's name.
            QVERIFY2(named > 0 && named <= 20, qPrintable(QString::number(named)));
            QVERIFY(Logged({QString::number(leftOut - named), QStringLiteral("DOviza.log")}));

            const QList<TZipEntry> entries = TFakeSupport::ZipEntries(server.uploads().last().Body);
            QCOMPARE(Names(entries), QStringList{QStringLiteral("DOviza.log")});
            const QStringList logged =
                QString::fromUtf8(EntryData(entries, QStringLiteral("DOviza.log")))
                    .split(QStringLiteral("\r\n"));
            // The sent DOviza.log names all 600, each exactly once.
            QCOMPARE(logged.filter(QStringLiteral("не обычный файл")).size(), leftOut);
            for (int i = 0; i < leftOut; ++i)
                QCOMPARE(logged.filter(QStringLiteral("/канал-%1»").arg(i)).size(), 1);
            // Each stamped as the log stamps its lines.
            QCOMPARE(logged
                         .filter(QRegularExpression(
                             QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} .*не обычный файл")))
                         .size(),
                     leftOut);
        }
    }

    // The chat did not announce the archives: they stay, and go again with
    // the next send.
    void answerCutShort_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<int>("status");
        QTest::addColumn<TFakeSupport::TBody>("body");
        // Whatever the status, a body that broke off leaves the archive; so
        // does an exchange that ended on a 1xx, which only announces the answer.
        for (const bool chat : {false, true}) {
            const char* service = chat ? "chat" : "upload";
            for (const int status : {200, 400, 404, 500})
                QTest::addRow("%s %d", service, status)
                    << chat << status << TFakeSupport::TBody::CutShort;
            // A 1xx followed by a closed connection gives no final answer, whatever the status.
            for (const int status : {101, 102, 199})
                QTest::addRow("%s %d, then closed", service, status)
                    << chat << status << TFakeSupport::TBody::Empty;
        }
    }

    void answerCutShort()
    {
        QFETCH(bool, chat);
        QFETCH(int, status);
        QFETCH(TFakeSupport::TBody, body);
        TFakeSupport server;
        QVERIFY(server.listen());
        (chat ? server.setChatBody(body) : server.setUploadBody(body));
        (chat ? server.setChatStatus(status) : server.setUploadStatus(status));
        // Each failing round leaves its own archive, so there are round + 1 files.
        for (int round = 0; round < 2; ++round) {
            auto send = MakeSend(server.origin());
            const auto [ok, text] = Run(*send);
            QVERIFY(!ok);
            QCOMPARE(
                text,
                (chat ? QStringLiteral("Сообщение в Битрикс не отправлено: ")
                      : QStringLiteral("Архив не отправлен: ")) +
                    QStringLiteral("ответ сервера %1 получен не полностью").arg(server.origin()));
            QCOMPARE(FilesUnder(FFolder).size(), round + 1);
        }
        // Whole empty 200 answers from now on. The third send uploads its own archive and the two
        // kept ones, and links all three.
        server.setChatBody(TFakeSupport::TBody::Empty);
        server.setUploadBody(TFakeSupport::TBody::Empty);
        server.setChatStatus(200);
        server.setUploadStatus(200);
        auto send = MakeSend(server.origin());
        const auto [ok, text] = Run(*send);
        QVERIFY2(ok, qPrintable(text));
        QCOMPARE(PayloadMessage(server.chats().last()).count(QStringLiteral("[URL=")), 3);
        QCOMPARE(FilesUnder(FFolder), QStringList());
    }

    // A file that cannot be sent is left out and named in the log; the rest
    // goes.
    void unsendableFileLeftOut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("name not UTF-8") << "not UTF-8";
        QTest::newRow("path too long") << "too long";
    }

    void unsendableFileLeftOut()
    {
        QFETCH(QString, kind);
        QVERIFY(WriteFile(FFolder + QStringLiteral("/sub/foreign.txt"), "x"));
        // Declared outside the branch so that it is held until the test ends.
        std::unique_ptr<TUnreadableFiles> unreadable;
        QString shown;
        if (kind == QLatin1String("unreadable")) {
            const QString path = FFolder + QStringLiteral("/закрытый.log");
            QVERIFY(WriteFile(path, "тайна"));
            unreadable = std::make_unique<TUnreadableFiles>();
            // Deny fails when this process can still read a file of mode 000.
            if (!TUnreadableFiles::Deny(path))
                QSKIP("this process reads a file of mode 000");
            shown = QStringLiteral("закрытый.log");
        } else if (kind == QLatin1String("not UTF-8")) {
            // Valid Cyrillic around two bytes that are no UTF-8.
            const QByteArray path = QFile::encodeName(FFolder) + QByteArray("/плохое") +
                                    QByteArray("\xFF\xFE") + QByteArray("имя.txt");
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "x", 1), 1);
            ::close(fd);
            // The log is expected to show the undecodable bytes as "\xFF" and "\xFE" text between
            // the valid parts.
            shown = QStringLiteral("плохое\\xFF\\xFEимя.txt");
        } else {
            // Folders nested past the longest path the system opens.
            int dir = ::open(QFile::encodeName(FFolder).constData(), O_RDONLY | O_DIRECTORY);
            QVERIFY(dir >= 0);
            const QByteArray part(200, 'd');
            // 22 levels of 200-byte names come to over 4400 bytes, beyond the usual 4096-byte
            // Linux path limit. openat walks one level at a time, so each call stays short.
            for (int depth = 0; depth < 22; ++depth) {
                QCOMPARE(::mkdirat(dir, part.constData(), 0755), 0);
                const int next = ::openat(dir, part.constData(), O_RDONLY | O_DIRECTORY);
                ::close(dir);
                dir = next;
                QVERIFY(dir >= 0);
            }
            const int fd = ::openat(dir, "deep.txt", O_WRONLY | O_CREAT, 0644);
            ::close(dir);
            QVERIFY(fd >= 0);
            ::close(fd);
            // The log line is expected to contain one 200-character part of the too-long path.
            shown = QString::fromLatin1(part);
        }

        TFakeSupport server;
        QVERIFY(server.listen());
        // The log is cleared each round, so the left-out line must be logged again by the second
        // send.
        for (int round = 0; round < 2; ++round) {
            LogLines().Clear();
            auto send = MakeSend(server.origin());
            const auto [ok, text] = Run(*send);
            QVERIFY2(ok, qPrintable(text));
            const QList<TZipEntry> entries = TFakeSupport::ZipEntries(server.uploads().last().Body);
            QCOMPARE(Names(entries), QStringList({QStringLiteral("DOviza.log"),
                                                  QStringLiteral("sub/foreign.txt")}));
            QVERIFY2(
                Logged({QStringLiteral("Отправка лога"), shown, QStringLiteral("не отправлен")}),
                qPrintable(LogLines().Snapshot().join(u'\n')));
        }
        // The unreadable file's line carries the system's text for EACCES.
        if (kind == QLatin1String("unreadable"))
            QVERIFY(Logged({QStringLiteral("закрытый.log"), SystemErrorText(EACCES)}));
    }

    // The archive is read back before it is named and uploaded: one that did
    // not reach the disk whole is never sent nor taken for sent.
    void brokenArchiveNotSent_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("last bytes lost") << "cut";
        QTest::newRow("a byte changed") << "changed";
    }

    void brokenArchiveNotSent()
    {
        QFETCH(QString, fault);
        // 53 KiB of noise, which deflate cannot shrink, so the archive is about that size.
        QVERIFY(WriteFile(FFolder + QStringLiteral("/foreign.bin"), Noise(53 * 1024, 3)));
        TFakeSupport server;
        QVERIFY(server.listen());
        for (int round = 0; round < 2; ++round) {
            auto send = MakeSend(server.origin());
            QString part;
            // The hook gets the written ".zip.part" path. The "cut" fault drops the last 79 bytes,
            // and the "changed" fault XORs the middle byte with 0x55, so that byte always differs.
            send->SetArchiveWrittenHook([&part, fault](const QString& path) {
                part = path;
                QFile file(path);
                if (!file.open(QIODevice::ReadWrite))
                    return;
                if (fault == QLatin1String("cut")) {
                    file.resize(file.size() - 79);
                } else {
                    file.seek(file.size() / 2);
                    const QByteArray byte = file.peek(1);
                    file.write(QByteArray(1, char(byte.at(0) ^ 0x55)));
                }
            });
            const auto [ok, text] = Run(*send);
            QVERIFY(!ok);
            QVERIFY(part.endsWith(QStringLiteral(".zip.part")));
            QCOMPARE(text, QStringLiteral("Не удалось создать архив %1: архив записан не полностью")
                               .arg(QStringLiteral("«%1»").arg(QDir::toNativeSeparators(part))));
            // The check fails before any request, so nothing reaches the server.
            QCOMPARE(server.requests().size(), 0);
            // The written DOviza.log stays, but no partial or named archive is left.
            QCOMPARE(FilesUnder(FFolder),
                     QStringList({QStringLiteral("DOviza.log"), QStringLiteral("foreign.bin")}));
        }
        // Without the hook the same files go, and the noise entry arrives intact.
        auto send = MakeSend(server.origin());
        const auto [ok, text] = Run(*send);
        QVERIFY2(ok, qPrintable(text));
        QCOMPARE(EntryData(TFakeSupport::ZipEntries(server.uploads().last().Body),
                           QStringLiteral("foreign.bin")),
                 Noise(53 * 1024, 3));
    }

    // A disk that fills up while the archive is written: whatever size the
    // files have, an archive either goes whole or the box gives the system's
    // reason in Russian, and nothing broken is left or sent.
    void fullDisk()
    {
        QVERIFY(QDir().mkpath(FFolder));
        // A 256 KiB mount that fills up quickly.
        const qint64 disk = 256 * 1024;
        TSmallDisk small(FFolder, disk);
        if (!small.Active())
            QSKIP("a tmpfs cannot be mounted here");
        TFakeSupport server;
        QVERIFY(server.listen());
        int failures = 0;
        // Sizes grow by 3.5 KiB from 100 KiB: 100, 103.5, 107 KiB and so on. Because noise does
        // not compress, at some size the file and its archive no longer both fit.
        for (qint64 size = 100 * 1024; size < disk; size += 3 * 1024 + 512) {
            // Top-level files are cleared each pass, so only this pass's files take space.
            for (const QString& name : QDir(FFolder).entryList(QDir::Files | QDir::Hidden))
                QVERIFY(QFile::remove(FFolder + QLatin1Char('/') + name));
            const QByteArray foreign = Noise(size, unsigned(size));
            {
                QFile file(FFolder + QStringLiteral("/foreign.bin"));
                QVERIFY(file.open(QIODevice::WriteOnly));
                // Stops once the foreign file itself no longer fits.
                if (file.write(foreign) != foreign.size() || !file.flush())
                    break;
            }
            const qsizetype before = server.uploads().size();
            auto send = MakeSend(server.origin());
            const auto [ok, text] = Run(*send);
            if (ok) {
                QCOMPARE(server.uploads().size(), before + 1);
                QString error;
                const QList<TZipEntry> entries =
                    TFakeSupport::ZipEntries(server.uploads().last().Body, &error);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                QCOMPARE(EntryData(entries, QStringLiteral("foreign.bin")), foreign);
                continue;
            }
            ++failures;
            // The box ends with the system's text for ENOSPC and contains no error-code wording.
            QVERIFY2(text.endsWith(SystemErrorText(ENOSPC)), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("код")), qPrintable(text));
            QCOMPARE(server.uploads().size(), before);
            // No archive is left after a failure.
            for (const QString& name : QDir(FFolder).entryList(QDir::Files | QDir::Hidden))
                QVERIFY2(!name.startsWith(QStringLiteral("LogZAzuz_")), qPrintable(name));
        }
        // At least one size must have filled the disk.
        QVERIFY(failures > 0);
    }

    // Only regular files are zipped; links are not followed and a FIFO is
    // never opened, wherever it lies and whatever its name.
    void onlyRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("FIFO") << "fifo"
                              << "pipe";
        QTest::newRow("FIFO in a subfolder") << "fifo"
                                             << "sub/pipe";
        QTest::newRow("FIFO in the log's place") << "fifo"
                                                 << "DOviza.log";
        QTest::newRow("link to a file outside") << "file link"
                                                << "secret.txt";
        QTest::newRow("link to a folder outside") << "folder link"
                                                  << "outside";
        QTest::newRow("link in the log's place") << "file link"
                                                 << "DOviza.log";
        // A link with an archive's name must not be uploaded as a kept archive.
        QTest::newRow("link named as an archive")
            << "file link"
            << "LogZAzuz_01234567-89AB-CDEF-0123-456789ABCDEF.zip";
    }

    void onlyRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        // A sibling of the log folder, outside what the send zips.
        const QString outside = FDir.filePath(QStringLiteral("app/outside"));
        QVERIFY(WriteFile(outside + QStringLiteral("/secret.txt"), "чужая тайна"));
        QVERIFY(WriteFile(FFolder + QStringLiteral("/sub/foreign.txt"), "x"));
        const QString path = FFolder + QLatin1Char('/') + name;
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            const QString target = kind == QLatin1String("folder link")
                                       ? outside
                                       : outside + QStringLiteral("/secret.txt");
            QVERIFY(QFile::link(target, path));
        }

        TFakeSupport server;
        QVERIFY(server.listen());
        for (int round = 0; round < 2; ++round) {
            auto send = MakeSend(server.origin());
            // Uses a spy of its own instead of Run, with a 20 s limit.
            QSignalSpy finished(send.get(), &TSupportLogSend::Finished);
            send->Start(MemoLines, Info);
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
            QVERIFY2(finished[0][0].toBool(), qPrintable(finished[0][1].toString()));
            QCOMPARE(server.uploads().size(), round + 1);
            const QList<TZipEntry> entries = TFakeSupport::ZipEntries(server.uploads().last().Body);
            QCOMPARE(Names(entries), QStringList({QStringLiteral("DOviza.log"),
                                                  QStringLiteral("sub/foreign.txt")}));
            // What was left out is named in the log that goes with it, above
            // the memo's lines (the newest first); the log's own place is
            // simply written afresh.
            const QString log = QString::fromUtf8(EntryData(entries, QStringLiteral("DOviza.log")));
            const QString memo = MemoLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
            QVERIFY2(log.endsWith(memo), qPrintable(log));
            const QStringList leftOut =
                log.chopped(memo.size()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            // A FIFO or link in DOviza.log's place is written over and gets no left-out line.
            if (name == QLatin1String("DOviza.log")) {
                QCOMPARE(leftOut, QStringList());
            } else {
                QCOMPARE(leftOut.size(), 1);
                // The line gives the path ending in "Logs/" and the name.
                QVERIFY2(leftOut[0].contains(QStringLiteral("Logs/%1» не обычный файл").arg(name)),
                         qPrintable(leftOut[0]));
            }
        }
        // The file behind the link was neither written nor changed.
        QCOMPARE(ReadFile(outside + QStringLiteral("/secret.txt")),
                 QStringLiteral("чужая тайна").toUtf8());
        // Two requests per round: an upload and a chat.
        QCOMPARE(server.requests().size(), 4);
    }

    // A redirect is a refusal with its status: nothing is sent elsewhere, and
    // a refused upload keeps its archive.
    void redirectNotFollowed_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<int>("status");
        for (const int status : {301, 302, 303, 307, 308}) {
            QTest::addRow("upload %d", status) << false << status;
            QTest::addRow("chat %d", status) << true << status;
        }
    }

    void redirectNotFollowed()
    {
        QFETCH(bool, chat);
        QFETCH(int, status);
        TFakeSupport server;
        TFakeSupport elsewhere;
        QVERIFY(server.listen());
        QVERIFY(elsewhere.listen());
        (chat ? server.setChatStatus(status) : server.setUploadStatus(status));
        // The Location points at the other server with the same service path.
        const QByteArray target = chat ? TFakeSupport::ChatPath : TFakeSupport::UploadPath;
        server.setRedirectLocation(elsewhere.origin().toLatin1() + target + "?filename=x.zip");

        auto send = MakeSend(server.origin());
        const auto [ok, text] = Run(*send);
        QVERIFY(!ok);
        QCOMPARE(text,
                 (chat ? QStringLiteral("Ошибка отправки сообщения в Битрикс. Статус отправки=%1")
                       : QStringLiteral("Ошибка отправки архива на демостенд. Статус отправке=%1"))
                     .arg(status));
        // Gives any followed request time to reach the other server.
        QTest::qWait(200);
        QCOMPARE(elsewhere.requests().size(), 0);
        // An upload redirect stops the send at one request. A chat redirect comes after a 200
        // upload, so there are two.
        QCOMPARE(server.requests().size(), chat ? 2 : 1);
        // Nothing announced the archive: it stays either way.
        QCOMPARE(FilesUnder(FFolder).size(), 1);
    }

    // An answer that never ends or trickles: the request ends within its
    // bound, and what is read of it is capped.
    void boundedAnswer_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<int>("body");
        QTest::addColumn<QString>("reason");
        // Stored as int because the column type is int, and cast back when set.
        const int endless = int(TFakeSupport::TBody::Endless);
        const int trickle = int(TFakeSupport::TBody::Trickle);
        QTest::newRow("upload, endless") << false << endless << "ответ сервера %1 длиннее 1 МБ";
        QTest::newRow("upload, trickling") << false << trickle << "сервер %1 не ответил за 2 с";
        QTest::newRow("chat, endless") << true << endless << "ответ сервера %1 длиннее 1 МБ";
        QTest::newRow("chat, trickling") << true << trickle << "сервер %1 не ответил за 2 с";
    }

    void boundedAnswer()
    {
        QFETCH(bool, chat);
        QFETCH(int, body);
        QFETCH(QString, reason);
        TFakeSupport server;
        QVERIFY(server.listen());
        (chat ? server.setChatBody(TFakeSupport::TBody(body))
              : server.setUploadBody(TFakeSupport::TBody(body)));

        // A fresh send, whose time-out is lowered below.
        auto send = MakeSend(server.origin());
        // Silence alone never ends a trickle.
        send->SetTimeoutMs(1500);
        QSignalSpy finished(send.get(), &TSupportLogSend::Finished);
        send->Start(MemoLines, Info);
        // Ended by the bound, long before a trickle would end.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished[0][0].toBool(), false);
        QCOMPARE(finished[0][1].toString(),
                 (chat ? QStringLiteral("Сообщение в Битрикс не отправлено: ")
                       : QStringLiteral("Архив не отправлен: ")) +
                     reason.arg(server.origin()));
        // The client stopped reading: the endless body does not go on.
        const qint64 sent = server.bodyBytesSent();
        // The client stopped reading well before 16 MiB of the endless body was sent.
        QVERIFY2(sent < 16 << 20, qPrintable(QString::number(sent)));
        QTest::qWait(300);
        // Less than 1 MiB more goes out in the following 300 ms.
        QVERIFY(server.bodyBytesSent() - sent < 1 << 20);
        // No whole answer, or none announcing it: the archive stays.
        QCOMPARE(FilesUnder(FFolder).size(), 1);
    }

    // The reason reads in Russian, with the library's own text after it.
    void secureConnectionRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        const QString oldTls = QStringLiteral("сервер не поддерживает TLS 1.2 или новее");
        // Silences deprecation warnings for the TLS 1.0 and 1.1 enumerators in these two rows.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QTest::newRow("TLS 1.0 only") << int(QSsl::TlsV1_0) << true << "127.0.0.1" << oldTls;
        QTest::newRow("TLS 1.1 only") << int(QSsl::TlsV1_1) << true << "127.0.0.1" << oldTls;
        QT_WARNING_POP
        QTest::newRow("certificate not trusted")
            << int(QSsl::TlsV1_2) << false << "127.0.0.1"
            << "сертификат сервера не заверен доверенным центром";
        QTest::newRow("certificate for another name")
            << int(QSsl::TlsV1_2) << true << "127.0.0.3"
            << "сертификат сервера выдан для другого имени";
    }

    void secureConnectionRefused()
    {
        QFETCH(int, protocol);
        QFETCH(bool, trusted);
        QFETCH(QString, address);
        QFETCH(QString, reason);
        TFakeSupport server;
        server.setProtocol(QSsl::SslProtocol(protocol));
        QVERIFY(server.listen(QHostAddress(address)));
        const QString origin = QStringLiteral("https://%1:%2").arg(address).arg(server.port());

        auto send = MakeSend(origin);
        // Without the extra CA, the fake's certificate is not trusted.
        if (!trusted)
            send->SetExtraCaFile(QString());
        const auto [ok, text] = Run(*send);
        QVERIFY(!ok);
        const QString head =
            QStringLiteral("Архив не отправлен: не удалось установить защищённое соединение с "
                           "%1: %2 (")
                .arg(origin, reason);
        QVERIFY2(text.startsWith(head), qPrintable(text));
        // The text must end in ')' and hold more than 10 characters after the head: the library's
        // own text in parentheses.
        QVERIFY2(text.endsWith(QLatin1Char(')')) && text.size() > head.size() + 10,
                 qPrintable(text));
        QCOMPARE(server.requests().size(), 0);
        // Only the TLS 1.2 rows fail after the handshake.
        const bool oldProtocol = protocol != int(QSsl::TlsV1_2);
        // A certificate is checked once the handshake is through, on the client.
        if (oldProtocol)
            QTRY_VERIFY(server.handshakeFailures() > 0);
        QCOMPARE(FilesUnder(FFolder).size(), 1);
        QVERIFY(FilesUnder(FFolder).at(0).startsWith(QStringLiteral("LogZAzuz_")));

        // The server does speak its protocol to a client that still allows it.
        if (oldProtocol) {
            // A client set to the old protocol, with security level 0 in OpenSSL's cipher string
            // and no peer checks. It shows that the server really offers that protocol, so the
            // send's failure comes from its own minimum.
            QSslSocket old;
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setProtocol(QSsl::SslProtocol(protocol));
            ssl.setBackendConfigurationOption("CipherString", QByteArray("DEFAULT:@SECLEVEL=0"));
            ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
            old.setSslConfiguration(ssl);
            old.connectToHostEncrypted(address, server.port());
            QTRY_VERIFY(old.isEncrypted());
            QCOMPARE(int(old.sessionProtocol()), protocol);
        }
    }

    // A server that takes the connection and never answers: the send ends at
    // the time-out, and the event loop runs meanwhile (the fake server lives
    // on this thread and is served while the send waits).
    void silentServer_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("no HTTP answer") << true;
        QTest::newRow("no TLS handshake") << false;
    }

    void silentServer()
    {
        QFETCH(bool, tls);
        TFakeSupport server;
        // The fake accepts and records the request but never answers.
        server.setSilent(true);
        // A plain TCP listener that never speaks TLS, used for the no-handshake row.
        QTcpServer mute;
        QString origin;
        if (tls) {
            QVERIFY(server.listen());
            origin = server.origin();
        } else {
            QVERIFY(mute.listen(QHostAddress::LocalHost));
            origin = QStringLiteral("https://127.0.0.1:%1").arg(mute.serverPort());
        }
        bool contacted = false;
        connect(&server, &TFakeSupport::requestReceived, this, [&] { contacted = true; });
        connect(&mute, &QTcpServer::newConnection, this, [&] { contacted = true; });

        auto send = MakeSend(origin);
        send->SetTimeoutMs(1000);
        QSignalSpy finished(send.get(), &TSupportLogSend::Finished);
        send->Start(MemoLines, Info);
        // The server must be contacted first, and Finished must not have come before the time-out.
        QTRY_VERIFY(contacted);
        QCOMPARE(finished.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // The reason gives the 1 s set by SetTimeoutMs(1000).
        QCOMPARE(finished.at(0).at(1).toString(),
                 QStringLiteral("Архив не отправлен: сервер %1 не ответил за 1 с").arg(origin));
        QCOMPARE(FilesUnder(FFolder).size(), 1);
    }

    // The page may go while a request waits: nothing is reported afterwards.
    void destroyedWhileWaiting()
    {
        TFakeSupport server;
        server.setSilent(true);
        QVERIFY(server.listen());
        auto send = MakeSend(server.origin());
        QSignalSpy finished(send.get(), &TSupportLogSend::Finished);
        send->Start(MemoLines, Info);
        // Waits until the upload has arrived, so the send is destroyed mid-request.
        QTRY_COMPARE(server.requests().size(), 1);
        send.reset();
        // Lets any queued emission run. None must arrive, and the archive stays in the folder.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);
        QCOMPARE(FilesUnder(FFolder).size(), 1);
    }

    void folderNotCreated()
    {
        // A regular file where a parent folder should be, so creating the log folder fails with
        // ENOTDIR.
        QVERIFY(WriteFile(FDir.filePath(QStringLiteral("app/file")), "not a folder"));
        TFakeSupport server;
        QVERIFY(server.listen());
        auto send = MakeSend(server.origin());
        send->SetFolder(FDir.filePath(QStringLiteral("app/file/Logs")));
        const auto [ok, text] = Run(*send);
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("Не удалось создать папку «%1»: %2")
                           .arg(FDir.filePath(QStringLiteral("app/file/Logs")),
                                SystemErrorText(ENOTDIR)));
        // Nothing is sent when the folder cannot be made.
        QCOMPARE(server.requests().size(), 0);
    }

    void clearedLogSendsEmptyFile()
    {
        TFakeSupport server;
        QVERIFY(server.listen());
        auto send = MakeSend(server.origin());
        // No memo lines and empty info: the archive holds DOviza.log with no bytes.
        const auto [ok, text] = Run(*send, {}, QString());
        QVERIFY2(ok, qPrintable(text));
        const QList<TZipEntry> entries = TFakeSupport::ZipEntries(server.uploads().at(0).Body);
        QCOMPARE(Names(entries), QStringList{QStringLiteral("DOviza.log")});
        QCOMPARE(EntryData(entries, QStringLiteral("DOviza.log")), QByteArray());
        QCOMPARE(FilesUnder(FFolder), QStringList());
    }

    void formEncode_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        // Form encoding turns a space into '+', while '+', '&' and '=' are percent-encoded so that
        // they cannot split fields.
        QTest::newRow("space") << QStringLiteral("a b") << QByteArray("a+b");
        QTest::newRow("plus, ampersand, equals")
            << QStringLiteral("+&=") << QByteArray("%2B%26%3D");
        QTest::newRow("Cyrillic") << QStringLiteral("Лог") << QByteArray("%D0%9B%D0%BE%D0%B3");
        // Unreserved characters pass through unchanged. Slash and brackets are encoded, as the
        // next row shows.
        QTest::newRow("unreserved") << QStringLiteral("aZ09-._~") << QByteArray("aZ09-._~");
        QTest::newRow("CR LF, slash, brackets")
            << QStringLiteral("\r\n/[]") << QByteArray("%0D%0A%2F%5B%5D");
    }

    void formEncode()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(TSupportLogSend::FormEncode(value), encoded);
    }

    void payloadEscapes()
    {
        // Quote, backslash and the control characters become JSON escapes. Slash, Cyrillic and
        // "[br]" pass through as they are.
        const QString message = QStringLiteral("\"\\\b\t\n\f\r/Ёж[br]");
        QCOMPARE(QString::fromUtf8(TSupportLogSend::ChatPayload(message)),
                 QStringLiteral("{\"CHAT\":14426,\"MESSAGE\":\"\\\"\\\\\\b\\t\\n\\f\\r/Ёж[br]\"}"));
    }

    void onlyTls12OrLater()
    {
        QCOMPARE(TSupportLogSend::SslConfiguration({}).protocol(), QSsl::TlsV1_2OrLater);
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(FCaFile);
        QCOMPARE(extra.size(), 1);
        const QSslConfiguration withExtra = TSupportLogSend::SslConfiguration(extra);
        QCOMPARE(withExtra.protocol(), QSsl::TlsV1_2OrLater);
        QVERIFY(withExtra.caCertificates().contains(extra[0]));
        // The system CAs plus exactly the one extra certificate.
        QCOMPARE(withExtra.caCertificates().size(),
                 QSslConfiguration::systemCaCertificates().size() + 1);
    }
};

// Builds a QCoreApplication with no GUI. The logFileOfAnotherUserReplaced child uses the test
// function name argument this main accepts to run only that test.
QTEST_GUILESS_MAIN(tst_TSupportLogSend)
#include "tst_tsupportlogsend.moc"
