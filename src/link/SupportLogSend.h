#pragma once

// Sending the shown log to support: the log written into the "Logs" folder
// beside the program, the whole folder zipped, the archive uploaded to the
// support file store and a chat message with its link and the connection
// description posted to the support CRM. Both services are HTTPS only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

class TSupportLogSend : public QObject
{
    Q_OBJECT
public:
    explicit TSupportLogSend(QObject* parent = nullptr);
    ~TSupportLogSend() override;

    // The whole send without blocking the event loop: the files are made on
    // a worker thread, the requests run asynchronously. Emits Finished exactly
    // once. Call once per object (a press makes a new one).
    void Start(const QStringList& memoLines, const QString& connectionInfo);

    // Where the send works and whom it talks to; the build settings unless
    // set before Start. Hosts are scheme and host[:port], e.g.
    // "https://127.0.0.1:4443".
    void SetFolder(const QString& folder) { FFolder = folder; }
    void SetFilesHost(const QString& host) { FFilesHost = host; }
    void SetCrmHost(const QString& host) { FCrmHost = host; }
    // A PEM file of CA certificates trusted besides the system's; none when empty.
    void SetExtraCaFile(const QString& path) { FExtraCaFile = path; }
    // Per request: the request fails after this long without progress.
    void SetTimeoutMs(int ms) { FTimeoutMs = ms; }

    const QString& Folder() const { return FFolder; }
    const QString& FilesHost() const { return FFilesHost; }
    const QString& CrmHost() const { return FCrmHost; }

    // "Logs" beside the program file.
    static QString DefaultFolder();
    // TLS 1.2 or later, the system's CAs plus extraCa.
    static QSslConfiguration SslConfiguration(const QList<QSslCertificate>& extraCa);
    // The chat message: header, connection description and the archive link.
    static QString ChatMessage(const QString& connectionInfo, const QString& archiveLink);
    // {"CHAT":14426,"MESSAGE":message}, compact.
    static QByteArray ChatPayload(const QString& message);
    // The URL-encoded form "SECRET=…&COMMAND=…&PAYLOAD=…".
    static QByteArray ChatForm(const QString& message);
    // application/x-www-form-urlencoded value: UTF-8, spaces as "+".
    static QByteArray FormEncode(const QString& value);

Q_SIGNALS:
    // ok: both requests answered 200. Otherwise errorText is the text to show.
    void Finished(bool ok, const QString& errorText);

private:
    struct TPrepared;
    // Everything on disk, up to the archive's bytes: runs on a worker thread.
    static TPrepared Prepare(const QString& folder, const QStringList& memoLines,
                             const QString& extraCaFile);

    void OnPrepared(const TPrepared& prepared);
    void OnUploadDone(QNetworkReply* reply);
    void OnChatDone(QNetworkReply* reply);
    // Posts body; done(reply) runs once the request has ended.
    void Post(const QString& url, const QByteArray& contentType, const QByteArray& body,
              const char* where, void (TSupportLogSend::*done)(QNetworkReply*));
    // The answer's status; -1 after finishing with failed + the reason when
    // there was no answer.
    int AnswerStatus(QNetworkReply* reply, const QString& failed, const QString& host);
    void Finish(bool ok, const QString& errorText);
    template <class F> void Step(const char* where, F&& f);

    QString FFolder;
    QString FFilesHost;
    QString FCrmHost;
    QString FExtraCaFile;
    int FTimeoutMs = 60000;

    bool FStarted = false;
    bool FFinished = false;
    QString FConnectionInfo;
    QString FArchivePath;
    QString FArchiveName;
    QSslConfiguration FSsl;
    QNetworkAccessManager* FClient = nullptr;
};
