// backoffice-sim: a back office on one port that pairs any terminal, pushes
// receipts and other commands typed on its console, and prints what the
// terminal sends. With --support-port it also plays the support file store
// and CRM chat that the log page sends to, over HTTPS.

#include "FakeBackOffice.h"
#include "FakeSupport.h"
#include "QrImage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// All console output goes through this one stream on stdout, created on first use, so lines from
// the command handler and from the server signals share one buffer and keep their order.
QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

void Print(const QString& line)
{
    // Qt::endl flushes after every line, so output shows up at once even when stdout is a pipe.
    Out() << line << Qt::endl;
}

// Printed at start-up and again for any line that is not a recognised command; the command words
// listed here must match the ones compared in the stdin handler below.
const char Help[] = "Команды:\n"
                    "  receipt [N]  квитанция на подпись (команда 1), N = 1..3\n"
                    "  view [N]     квитанция только для просмотра (команда 6)\n"
                    "  employee     подпись сотрудника (команда 3)\n"
                    "  home         на главный экран (команда 2)\n"
                    "  drop         оборвать websocket\n"
                    "  code [FILE]  код подключения (JSON); с FILE ещё и QR-код в PNG\n"
                    "  upload-status N, chat-status N\n"
                    "               статус ответа службы поддержки (с --support-port)\n"
                    "  upload-body cut|whole, chat-body cut|whole\n"
                    "               ответ службы поддержки оборвать на середине или нет\n"
                    "  help, quit";

// What the terminal sent, for people: the command and, for a signature, its
// stroke and point counts.
QString DescribeFrame(const QByteArray& payload)
{
    // Anything other than a JSON object, whether a JSON array or broken text, is shown raw and cut
    // to its first 200 bytes.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (!doc.isObject())
        return QStringLiteral("не JSON: %1").arg(QString::fromUtf8(payload.left(200)));
    const QJsonObject command = doc.object();
    const int number = command.value(QStringLiteral("command_number")).toInt();
    // Index 0 is the fallback: a missing command_number reads as 0, and any number outside 1..5
    // also maps there, so command 9 prints as "команда 9 (?)".
    static const char* const Names[] = {"?",
                                        "подпись клиента",
                                        "отказ от подписи",
                                        "скрыть модальную форму",
                                        "подпись сотрудника",
                                        "перезапуск демонстрации"};
    QString text = QStringLiteral("команда %1 (%2)")
                       .arg(number)
                       .arg(QString::fromUtf8(Names[number >= 1 && number <= 5 ? number : 0]));
    if (command.contains(QStringLiteral("sign"))) {
        const QJsonArray strokes = command.value(QStringLiteral("sign")).toArray();
        // Each element of "sign" counts as a stroke and its array length as that stroke's points;
        // [[p,p,p],[p,p]], for example, prints 2 strokes and 5 points. A stroke that is not an
        // array adds no points.
        qsizetype points = 0;
        for (const QJsonValue& stroke : strokes)
            points += stroke.toArray().size();
        text += QStringLiteral(", штрихов %1, точек %2").arg(strokes.size()).arg(points);
    }
    // The e-mail and phone number are shown only when their members are present, even if they are
    // empty.
    if (command.contains(QStringLiteral("email")))
        text += QStringLiteral(", e-mail \"%1\"").arg(command.value("email").toString());
    if (command.contains(QStringLiteral("phone")))
        text += QStringLiteral(", телефон \"%1\"").arg(command.value("phone").toString());
    return text;
}

// What the log send delivered, for people: the archive's members, the chat
// form's fields and the message with its line breaks.
void PrintSupportRequest(const TSupportRequest& request, int status)
{
    // An upload is recognised by a target that starts with the upload path followed by a query;
    // the archive name shown is everything after the first '=' in the target.
    if (request.Target.startsWith(QByteArray(TFakeSupport::UploadPath) + '?')) {
        Print(QStringLiteral("<< поддержка: архив %1, %2 байт")
                  .arg(QString::fromLatin1(request.Target.mid(request.Target.indexOf('=') + 1)))
                  .arg(request.Body.size()));
        QString error;
        // The members found are listed even when reading the archive stopped with an error.
        const QList<TZipEntry> entries = TFakeSupport::ZipEntries(request.Body, &error);
        if (!error.isEmpty())
            Print(QStringLiteral("   архив не прочитан: %1").arg(error));
        for (const TZipEntry& entry : entries)
            Print(QStringLiteral("   %1 (%2 байт)").arg(entry.Name).arg(entry.Data.size()));
    } else if (request.Target == TFakeSupport::ChatPath) {
        Print(QStringLiteral("<< поддержка: сообщение в чат"));
        // Every form field is echoed; the PAYLOAD field is also parsed as JSON, so that its
        // MESSAGE can be shown as text.
        for (const auto& [name, value] : request.formFields()) {
            Print(QStringLiteral("   %1 = %2").arg(name, value));
            if (name == QLatin1String("PAYLOAD")) {
                const QString message = QJsonDocument::fromJson(value.toUtf8())
                                            .object()
                                            .value(QStringLiteral("MESSAGE"))
                                            .toString();
                // Each CRLF in the message becomes a newline plus the same six-space indent, so a
                // message of several lines stays aligned under its heading.
                Print(QStringLiteral("   MESSAGE:\n      ") +
                      QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n      ")));
            }
        }
    } else {
        Print(QStringLiteral("<< поддержка: %1 %2")
                  .arg(QString::fromLatin1(request.Method), QString::fromLatin1(request.Target)));
    }
    // The status shown is the one set for this target at the moment of printing.
    Print(QStringLiteral(">> поддержка: статус %1").arg(status));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("backoffice-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Имитатор бэк-офиса химчистки для терминала подписи."));
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringList{"a", "address"},
                                           QStringLiteral("Адрес для приёма соединений."),
                                           QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringList{"p", "port"}, QStringLiteral("Порт."),
                                        QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption demoOption(
        QStringList{"demo"},
        QStringLiteral("Играть демонстрационный сервер: на команду 5 отвечать квитанцией для "
                       "просмотра."));
    const QCommandLineOption setOption(QStringList{"settings-set"},
                                       QStringLiteral("Номер набора настроек (\"LocalOptions\")."),
                                       QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption supportPortOption(
        QStringList{"support-port"},
        QStringLiteral("Порт служб поддержки (HTTPS на 127.0.0.1): хранилище архивов и чат CRM."),
        QStringLiteral("port"));
    const QCommandLineOption supportCertOption(
        QStringList{"support-cert"},
        QStringLiteral("Куда записать сертификат служб поддержки (доверенный для терминала)."),
        QStringLiteral("file"), QStringLiteral("support-ca.pem"));
    const QCommandLineOption uploadStatusOption(QStringList{"support-upload-status"},
                                                QStringLiteral("Статус ответа на загрузку архива."),
                                                QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption chatStatusOption(QStringList{"support-chat-status"},
                                              QStringLiteral("Статус ответа на сообщение в чат."),
                                              QStringLiteral("N"), QStringLiteral("200"));
    parser.addOption(addressOption);
    parser.addOption(portOption);
    parser.addOption(demoOption);
    parser.addOption(setOption);
    parser.addOption(supportPortOption);
    parser.addOption(supportCertOption);
    parser.addOption(uploadStatusOption);
    parser.addOption(chatStatusOption);
    parser.process(app);

    // An address that cannot be parsed gives a null QHostAddress, which is rejected just below.
    const QHostAddress address(parser.value(addressOption));
    bool portOk = false;
    const quint16 port = parser.value(portOption).toUShort(&portOk);
    // Port 0 is rejected too, since the port printed here and put into the pairing code would then
    // not be the one the server opened. Exit code 2 marks bad arguments; 1 marks a port that would
    // not open or a file that could not be written.
    if (address.isNull() || !portOk || port == 0) {
        std::fprintf(stderr, "Неверный адрес или порт\n");
        return 2;
    }
    const bool demo = parser.isSet(demoOption);

    TFakeBackOffice office;
    // The sign module's acceptance is rebuilt with the chosen settings set before listening
    // starts, so the very first pairing already carries it.
    office.acceptSigning(parser.value(setOption));
    QString error;
    if (!office.listen(address, port, &error)) {
        std::fprintf(stderr, "Не удалось открыть %s:%u: %s\n", qPrintable(address.toString()), port,
                     qPrintable(error));
        return 1;
    }
    Print(QStringLiteral("Бэк-офис слушает %1:%2%3")
              .arg(address.toString())
              .arg(port)
              .arg(demo ? QStringLiteral(" (демонстрационный сервер)") : QString()));

    TFakeSupport support;
    const bool withSupport = parser.isSet(supportPortOption);
    if (withSupport) {
        // The support options are read only when --support-port is given; a bad port stops the
        // program before the certificate is written.
        const quint16 supportPort = parser.value(supportPortOption).toUShort(&portOk);
        const QString certPath = parser.value(supportCertOption);
        if (!portOk) {
            std::fprintf(stderr, "Неверный порт служб поддержки\n");
            return 2;
        }
        // The certificate is written before the HTTPS listener opens, so the file exists by the
        // time the terminal can reach the server.
        if (!TFakeSupport::WriteCertificate(certPath, &error)) {
            std::fprintf(stderr, "Не удалось записать сертификат %s: %s\n", qPrintable(certPath),
                         qPrintable(error));
            return 1;
        }
        // A status that is not a number parses as 0.
        support.setUploadStatus(parser.value(uploadStatusOption).toInt());
        support.setChatStatus(parser.value(chatStatusOption).toInt());
        if (!support.listen(QHostAddress::LocalHost, supportPort, &error)) {
            std::fprintf(stderr, "Не удалось открыть порт служб поддержки %u: %s\n", supportPort,
                         qPrintable(error));
            return 1;
        }
        Print(QStringLiteral("Службы поддержки слушают %1, сертификат в %2")
                  .arg(support.origin(), certPath));
        // The signal carries an index into support.requests(); the request is looked up at once
        // and printed together with the status for its target.
        QObject::connect(&support, &TFakeSupport::requestReceived, &app, [&support](int index) {
            const TSupportRequest& request = support.requests().at(index);
            PrintSupportRequest(request, support.statusFor(request.Target));
        });
    }
    Print(QString::fromUtf8(Help));

    // Each recorded HTTP request prints its method and path, then every decoded RTC call indented
    // by 3, then the decoding error, if any.
    QObject::connect(&office, &TFakeBackOffice::requestReceived, &app, [&office](int index) {
        const TFakeRequest& request = office.requests().at(index);
        Print(QStringLiteral("<< %1 %2")
                  .arg(QString::fromLatin1(request.Method), QString::fromLatin1(request.Path)));
        for (const TRtcValue& call : request.Calls)
            Print(call.dump(3));
        if (!request.DecodeError.isEmpty())
            Print(QStringLiteral("   тело не прочитано: %1").arg(request.DecodeError));
    });
    QObject::connect(&office, &TFakeBackOffice::webSocketConnected, &app, [&office, demo] {
        Print(QStringLiteral("websocket открыт"));
        // The demonstration server starts the terminal's restart loop.
        if (demo)
            office.pushCommand(5);
    });
    QObject::connect(&office, &TFakeBackOffice::webSocketDisconnected, &app,
                     [] { Print(QStringLiteral("websocket закрыт")); });
    // Frames sent by the simulator are recorded as well and come back through this signal; they
    // print as ">>" lines cut to 120 bytes and trigger nothing further.
    QObject::connect(&office, &TFakeBackOffice::frameReceived, &app, [&office, demo](int index) {
        const TFakeFrame& frame = office.frames().at(index);
        if (!frame.FromTerminal) {
            Print(QStringLiteral(">> %1").arg(QString::fromUtf8(frame.Payload.left(120))));
            return;
        }
        Print(QStringLiteral("<< %1").arg(DescribeFrame(frame.Payload)));
        // In demo mode, command 5 from the terminal is answered with command 6 carrying the third
        // sample receipt, so the restart loop started on connect keeps going.
        if (demo && QJsonDocument::fromJson(frame.Payload)
                            .object()
                            .value(QStringLiteral("command_number"))
                            .toInt() == 5)
            office.pushCommand(6, TFakeBackOffice::SampleReceipt(2));
    });

    // The event loop watches standard input instead of a blocking read, so HTTP and websocket
    // traffic keeps being served while the console waits for typing.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    // What the back office would show for pairing: this simulator's address
    // and port. The terminal's manual entry takes "address:port".
    const QString code = ConnectionCodeFor(address.toString(), QString::number(port));
    // Without a file name only the JSON code is printed; with one, a PNG of the QR code is also
    // written to it.
    auto printCode = [&code](const QString& pngFile) {
        Print(QStringLiteral("Код подключения: %1").arg(code));
        if (pngFile.isEmpty())
            return;
        if (QrCodeImage(code, 400).save(pngFile, "PNG"))
            Print(QStringLiteral("QR-код записан в %1").arg(pngFile));
        else
            Print(QStringLiteral("Не удалось записать %1").arg(pngFile));
    };

    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        // At most 512 bytes are read per notification; longer input arrives over several
        // notifications and is joined in pending.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error switches the notifier off, since a closed stdin would keep
        // it firing; the servers go on running.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        // Only whole lines are commands; the rest waits for its line end.
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            return;
        // Everything up to the last newline is split into lines, and the rest stays in pending;
        // for example, "home\nrece" runs home and keeps "rece" for the next read.
        const QStringList lines = QString::fromUtf8(pending.left(end)).split(QLatin1Char('\n'));
        pending.remove(0, end + 1);
        for (const QString& line : lines) {
            // simplified() also drops a trailing '\r', so lines typed with CRLF endings still
            // match.
            const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            const QString command = words.first().toLower();
            // The optional number is clamped to 1..SampleReceiptCount() and made zero-based; with
            // three samples, "receipt 7" picks index 2, and "receipt x" or a bare "receipt" picks
            // index 0. It is computed for every line but used only by receipt and view.
            const int receipt = qBound(1, words.value(1, QStringLiteral("1")).toInt(),
                                       TFakeBackOffice::SampleReceiptCount()) -
                                1;
            // sent stays true for commands that push nothing, so the warning below follows only a
            // push that found no open websocket.
            bool sent = true;
            if (command == QLatin1String("receipt"))
                sent = office.pushCommand(1, TFakeBackOffice::SampleReceipt(receipt),
                                          QStringLiteral("ivanova@example.ru"),
                                          QStringLiteral("+79001234567"));
            else if (command == QLatin1String("view"))
                sent = office.pushCommand(6, TFakeBackOffice::SampleReceipt(receipt));
            else if (command == QLatin1String("employee"))
                sent = office.pushCommand(3);
            else if (command == QLatin1String("home"))
                sent = office.pushCommand(2);
            else if (command == QLatin1String("drop"))
                office.dropWebSocket();
            else if (command == QLatin1String("code"))
                printCode(line.simplified().section(QLatin1Char(' '), 1));
            else if ((command == QLatin1String("upload-status") ||
                      command == QLatin1String("chat-status")) &&
                     withSupport && words.size() == 2 && words[1].toInt() > 0) {
                // Reached only with the support server running, exactly one argument and a number
                // above 0; any other form falls through to the help text.
                if (command == QLatin1String("upload-status"))
                    support.setUploadStatus(words[1].toInt());
                else
                    support.setChatStatus(words[1].toInt());
                Print(QStringLiteral("Поддержка отвечает: архив %1, чат %2")
                          .arg(support.uploadStatus())
                          .arg(support.chatStatus()));
            } else if ((command == QLatin1String("upload-body") ||
                        command == QLatin1String("chat-body")) &&
                       withSupport && words.size() == 2 &&
                       (words[1] == QLatin1String("cut") || words[1] == QLatin1String("whole"))) {
                // "cut" selects CutShort and "whole" selects Empty.
                const TFakeSupport::TBody body = words[1] == QLatin1String("cut")
                                                     ? TFakeSupport::TBody::CutShort
                                                     : TFakeSupport::TBody::Empty;
                if (command == QLatin1String("upload-body"))
                    support.setUploadBody(body);
                else
                    support.setChatBody(body);
                Print(QStringLiteral("Поддержка: ответ %1 %2")
                          .arg(command == QLatin1String("upload-body") ? QStringLiteral("архиву")
                                                                       : QStringLiteral("чату"),
                               words[1] == QLatin1String("cut") ? QStringLiteral("обрывается")
                                                                : QStringLiteral("целый")));
            } else if (command == QLatin1String("quit") || command == QLatin1String("exit"))
                app.quit();
            else
                Print(QString::fromUtf8(Help));
            // pushCommand returns false only when no websocket is connected.
            if (!sent)
                Print(QStringLiteral("Терминал не подключён по websocket"));
        }
    });

    // The loop runs until quit or exit is typed; end of input alone does not stop it.
    return app.exec();
}
