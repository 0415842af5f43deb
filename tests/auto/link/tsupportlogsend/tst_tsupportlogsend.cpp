#include "FakeSupport.h"
#include "SupportLogSend.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString ArchivePattern =
    QStringLiteral("LogZAzuz_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.zip");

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
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QStringList Names(const QList<TZipEntry>& entries)
{
    QStringList names;
    for (const TZipEntry& e : entries)
        names << e.Name;
    names.sort();
    return names;
}

QByteArray EntryData(const QList<TZipEntry>& entries, const QString& name)
{
    for (const TZipEntry& e : entries)
        if (e.Name == name)
            return e.Data;
    return "<missing>";
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QString ArchiveName(const TSupportRequest& upload)
{
    return QString::fromLatin1(upload.Target.mid(upload.Target.indexOf('=') + 1));
}

} // namespace

class tst_TSupportLogSend : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FFolder;
    QString FCaFile;

    // A send to host for both services, trusting the fake's certificate.
    std::unique_ptr<TSupportLogSend> MakeSend(const QString& host)
    {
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
        QSignalSpy finished(&send, &TSupportLogSend::Finished);
        send.Start(lines, info);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000); }();
        if (finished.size() != 1)
            return {false, QStringLiteral("<not finished>")};
        QCoreApplication::processEvents();
        [&] { QCOMPARE(finished.size(), 1); }();
        return {finished.at(0).at(0).toBool(), finished.at(0).at(1).toString()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FCaFile = FDir.filePath(QStringLiteral("support-ca.pem"));
        QVERIFY(TFakeSupport::WriteCertificate(FCaFile));
    }

    void init()
    {
        // Missing, parents included: the send creates it.
        FFolder = FDir.filePath(QStringLiteral("app/Logs"));
        QDir(FDir.filePath(QStringLiteral("app"))).removeRecursively();
    }

    void success()
    {
        TFakeSupport server;
        QVERIFY(server.listen());
        QVERIFY(WriteFile(FFolder + QStringLiteral("/отчёты/foreign.txt"), "чужой файл\n"));

        QStringList names;
        for (int round = 0; round < 2; ++round) {
            auto send = MakeSend(server.origin());
            const auto [ok, text] = Run(*send);
            QVERIFY2(ok, qPrintable(text));
            QCOMPARE(text, QString());
            QCOMPARE(server.requests().size(), 2 * (round + 1));

            const TSupportRequest upload = server.requests().at(2 * round);
            const TSupportRequest chat = server.requests().at(2 * round + 1);
            QCOMPARE(upload.Method, QByteArray("POST"));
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
            for (const TZipEntry& e : entries)
                QCOMPARE(e.Method, 8);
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
            QVERIFY(chat.Body.startsWith("SECRET=20613857qwrt09&COMMAND=SEND_CHAT_MESSAGE_V3&"
                                         "PAYLOAD=%7B%22CHAT%22%3A14426%2C%22MESSAGE%22%3A%22"));
            QVERIFY(!chat.Body.contains(' '));
            QVERIFY(chat.Body.contains("%D0%9B%D0%BE%D0%B3%D0%B8+%D0%9E")); // "Логи О"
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
            QCOMPARE(chat.formFields(), expected);

            // Nothing the send made is left.
            QCOMPARE(FilesUnder(FFolder), QStringList{QStringLiteral("отчёты/foreign.txt")});
        }
        QVERIFY(names[0] != names[1]);
    }

    void answeredStatus_data()
    {
        QTest::addColumn<int>("uploadStatus");
        QTest::addColumn<int>("chatStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        QTest::newRow("upload 500")
            << 500 << 200
            << QStringLiteral("Ошибка отправки архива на демостенд. Статус отправке=500") << 1;
        QTest::newRow("upload 404")
            << 404 << 200
            << QStringLiteral("Ошибка отправки архива на демостенд. Статус отправке=404") << 1;
        QTest::newRow("chat 403") << 200 << 403
                                  << QStringLiteral(
                                         "Ошибка отправки сообщения в Битрикс. Статус отправки=403")
                                  << 2;
    }

    void answeredStatus()
    {
        QFETCH(int, uploadStatus);
        QFETCH(int, chatStatus);
        QFETCH(QString, text);
        QFETCH(int, requests);
        TFakeSupport server;
        QVERIFY(server.listen());
        server.setUploadStatus(uploadStatus);
        server.setChatStatus(chatStatus);
        QVERIFY(WriteFile(FFolder + QStringLiteral("/sub/foreign.txt"), "x"));

        auto send = MakeSend(server.origin());
        const auto [ok, shown] = Run(*send);
        QVERIFY(!ok);
        QCOMPARE(shown, text);
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(server.uploads().size(), 1);
        QCOMPARE(server.chats().size(), requests - 1);
        // An answered upload takes its archive with it, whatever the status.
        QCOMPARE(FilesUnder(FFolder), QStringList{QStringLiteral("sub/foreign.txt")});
    }

    // An upload without an answer keeps its archive; the next send carries it.
    void noServerKeepsArchive()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();

        auto first = MakeSend(QStringLiteral("https://127.0.0.1:%1").arg(port));
        const auto [ok, text] = Run(*first, {QStringLiteral("до сбоя")});
        QVERIFY(!ok);
        QVERIFY2(text.startsWith(QStringLiteral("Архив не отправлен: сервер https://127.0.0.1:")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("отказал в соединении")), qPrintable(text));
        const QStringList left = FilesUnder(FFolder);
        QCOMPARE(left.size(), 1);
        QVERIFY(QRegularExpression(QLatin1Char('^') + ArchivePattern + QLatin1Char('$'))
                    .match(left[0])
                    .hasMatch());

        TFakeSupport server;
        QVERIFY(server.listen());
        auto second = MakeSend(server.origin());
        const auto [ok2, text2] = Run(*second, {QStringLiteral("после сбоя")});
        QVERIFY2(ok2, qPrintable(text2));
        const QList<TZipEntry> entries = TFakeSupport::ZipEntries(server.uploads().at(0).Body);
        QStringList expected{QStringLiteral("DOviza.log"), left[0]};
        expected.sort();
        QCOMPARE(Names(entries), expected);
        QCOMPARE(EntryData(entries, QStringLiteral("DOviza.log")), QByteArray("после сбоя\r\n"));
        const QList<TZipEntry> inner = TFakeSupport::ZipEntries(EntryData(entries, left[0]));
        QCOMPARE(Names(inner), QStringList{QStringLiteral("DOviza.log")});
        QCOMPARE(EntryData(inner, QStringLiteral("DOviza.log")),
                 QStringLiteral("до сбоя\r\n").toUtf8());
        // Only the archive of the failed send stays.
        QCOMPARE(FilesUnder(FFolder), left);
    }

    void secureConnectionRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("trusted");
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QTest::newRow("TLS 1.0 only") << int(QSsl::TlsV1_0) << true;
        QTest::newRow("TLS 1.1 only") << int(QSsl::TlsV1_1) << true;
        QT_WARNING_POP
        QTest::newRow("certificate not trusted") << int(QSsl::TlsV1_2) << false;
    }

    void secureConnectionRefused()
    {
        QFETCH(int, protocol);
        QFETCH(bool, trusted);
        TFakeSupport server;
        server.setProtocol(QSsl::SslProtocol(protocol));
        QVERIFY(server.listen());

        auto send = MakeSend(server.origin());
        if (!trusted)
            send->SetExtraCaFile(QString());
        const auto [ok, text] = Run(*send);
        QVERIFY(!ok);
        QVERIFY2(text.startsWith(QStringLiteral("Архив не отправлен: не удалось установить "
                                                "защищённое соединение с https://127.0.0.1:")),
                 qPrintable(text));
        QCOMPARE(server.requests().size(), 0);
        // A certificate is checked once the handshake is through, on the client.
        if (trusted)
            QTRY_VERIFY(server.handshakeFailures() > 0);
        QCOMPARE(FilesUnder(FFolder).size(), 1);
        QVERIFY(FilesUnder(FFolder).at(0).startsWith(QStringLiteral("LogZAzuz_")));

        // The server does speak its protocol to a client that still allows it.
        if (trusted) {
            QSslSocket old;
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setProtocol(QSsl::SslProtocol(protocol));
            ssl.setBackendConfigurationOption("CipherString", QByteArray("DEFAULT:@SECLEVEL=0"));
            ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
            old.setSslConfiguration(ssl);
            old.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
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
        server.setSilent(true);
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
        QTRY_VERIFY(contacted);
        QCOMPARE(finished.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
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
        QTRY_COMPARE(server.requests().size(), 1);
        send.reset();
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);
        QCOMPARE(FilesUnder(FFolder).size(), 1);
    }

    void folderNotCreated()
    {
        QVERIFY(WriteFile(FDir.filePath(QStringLiteral("app/file")), "not a folder"));
        TFakeSupport server;
        QVERIFY(server.listen());
        auto send = MakeSend(server.origin());
        send->SetFolder(FDir.filePath(QStringLiteral("app/file/Logs")));
        const auto [ok, text] = Run(*send);
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("Не удалось создать папку «%1»")
                           .arg(FDir.filePath(QStringLiteral("app/file/Logs"))));
        QCOMPARE(server.requests().size(), 0);
    }

    void clearedLogSendsEmptyFile()
    {
        TFakeSupport server;
        QVERIFY(server.listen());
        auto send = MakeSend(server.origin());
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
        QTest::newRow("space") << QStringLiteral("a b") << QByteArray("a+b");
        QTest::newRow("plus, ampersand, equals")
            << QStringLiteral("+&=") << QByteArray("%2B%26%3D");
        QTest::newRow("Cyrillic") << QStringLiteral("Лог") << QByteArray("%D0%9B%D0%BE%D0%B3");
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
        QCOMPARE(withExtra.caCertificates().size(),
                 QSslConfiguration::systemCaCertificates().size() + 1);
    }
};

QTEST_GUILESS_MAIN(tst_TSupportLogSend)
#include "tst_tsupportlogsend.moc"
