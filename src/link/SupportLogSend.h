#pragma once

// Sending the shown log to support: the archives SupportLogArchive prepares
// uploaded to the support file store, and a chat message with their links
// and the connection description posted to the support CRM. Both services
// are HTTPS only; each answer's status is read here.
//
// An archive stays in the folder until a chat message answered 200 has
// announced its link; the next send uploads what stays as it is, after its
// own archive, and links them all. Only an upload refused for good (a 4xx
// other than 408 and 429, or a 2xx other than 200) deletes its archive
// unannounced; a kept archive answered 409 is already in the store and is
// linked. An exchange that ended on a 1xx got no answer.

#include "SupportLogArchive.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QStringList>

#include <functional>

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
    // once. Call once per object (a press makes a new one). connectionInfo is
    // asked when the chat message is built, after the uploads have ended.
    void Start(const QStringList& memoLines, std::function<QString()> connectionInfo);
    void Start(const QStringList& memoLines, const QString& connectionInfo);

    // Where the send works and whom it talks to; the build settings unless
    // set before Start. Hosts are scheme and host[:port], e.g.
    // "https://127.0.0.1:4443".
    void SetFolder(const QString& folder) { FFolder = folder; }
    void SetFilesHost(const QString& host) { FFilesHost = host; }
    void SetCrmHost(const QString& host) { FCrmHost = host; }
    // A PEM file of CA certificates trusted besides the system's; none when empty.
    void SetExtraCaFile(const QString& path) { FExtraCaFile = path; }
    // Per request: the request fails after this long without progress, and
    // in any case after this long plus perMbMs for each megabyte it uploads.
    void SetTimeoutMs(int ms) { FTimeoutMs = ms; }
    void SetTimeoutPerMbMs(int perMbMs) { FTimeoutPerMbMs = perMbMs; }

    // What the folder keeps of archives, this send's own included: the
    // oldest go once there would be more or they would be larger together.
    void SetMaxKept(int archives, qint64 bytes)
    {
        FMaxKeptArchives = archives;
        FMaxKeptBytes = bytes;
    }
    // For tests: runs on the worker once the archive is written and closed,
    // before it is checked and named as an archive.
    void SetArchiveWrittenHook(std::function<void(const QString& path)> hook)
    {
        FArchiveWritten = std::move(hook);
    }

    // The services answer a few bytes: a longer answer is a failed request.
    static constexpr qint64 MaxAnswerBytes = 1 << 20;
    static constexpr int MaxKeptArchives = 5;
    static constexpr qint64 MaxKeptBytes = qint64(64) << 20;

    const QString& Folder() const { return FFolder; }
    const QString& FilesHost() const { return FFilesHost; }
    const QString& CrmHost() const { return FCrmHost; }

    // "Logs" beside the program file.
    static QString DefaultFolder();
    // TLS 1.2 or later, the system's CAs plus extraCa.
    static QSslConfiguration SslConfiguration(const QList<QSslCertificate>& extraCa);
    // "LogZAzuz_<GUID>.zip": the name of every archive a send makes.
    static bool IsArchiveName(const QString& name);
    // The chat message: header, connection description and one link per
    // uploaded archive, this send's first.
    static QString ChatMessage(const QString& connectionInfo, const QStringList& archiveLinks);
    // {"CHAT":14426,"MESSAGE":message}, compact.
    static QByteArray ChatPayload(const QString& message);
    // The URL-encoded form "SECRET=…&COMMAND=…&PAYLOAD=…".
    static QByteArray ChatForm(const QString& message);
    // application/x-www-form-urlencoded value: UTF-8, spaces as "+".
    static QByteArray FormEncode(const QString& value);
    // An upload answered status leaves its archive for a later send.
    static bool KeepsArchive(int status);

Q_SIGNALS:
    // ok: every upload and the chat post answered 200. Otherwise errorText is
    // the text to show.
    void Finished(bool ok, const QString& errorText);

private:
    struct TPrepareArgs;
    struct TPrepared;
    // Everything on disk, up to the archive's bytes: runs on a worker thread.
    static TPrepared Prepare(const TPrepareArgs& args);

    void OnPrepared(const TPrepared& prepared);
    // Uploads the next archive, or posts the chat message when none is left.
    void UploadNext();
    void OnUploadDone(QNetworkReply* reply);
    // Ends the uploads with errorText; archives that went are still announced.
    void UploadFailed(const QString& errorText);
    void PostChat();
    void OnChatDone(QNetworkReply* reply);
    // Posts body, or the open bodyFile as it is read, to host + path;
    // done(reply) runs once the request has ended.
    void Post(const QString& host, const QString& path, const QByteArray& contentType,
              const QByteArray& body, QIODevice* bodyFile, const char* where,
              void (TSupportLogSend::*done)(QNetworkReply*));
    // The answer's status; -1 with *reason set when there was no whole answer
    // (none, or one cut short).
    int AnswerStatus(QNetworkReply* reply, const QString& host, QString* reason) const;
    void Finish(bool ok, const QString& errorText);
    template <class F> void Step(const char* where, F&& f);

    QString FFolder;
    QString FFilesHost;
    QString FCrmHost;
    QString FExtraCaFile;
    int FTimeoutMs = 60000;
    int FTimeoutPerMbMs = 10000;
    int FMaxKeptArchives = MaxKeptArchives;
    qint64 FMaxKeptBytes = MaxKeptBytes;
    std::function<void(const QString&)> FArchiveWritten;

    bool FStarted = false;
    bool FFinished = false;
    std::function<QString()> FConnectionInfo;
    QString FFolderPath;
    // Archive names to upload, this send's first; FNext is the one going.
    QList<TLogArchive> FArchives;
    qsizetype FNext = 0;
    QStringList FUploaded;
    QString FUploadError;
    TLogArchiveReader* FBody = nullptr;
    // Why the running request was cut short by this side; empty otherwise.
    QString FAbortReason;
    // Answer bytes of the running request read so far.
    qint64 FAnswerBytes = 0;
    QList<QSslError> FSslErrors;
    QSslConfiguration FSsl;
    QNetworkAccessManager* FClient = nullptr;
};
