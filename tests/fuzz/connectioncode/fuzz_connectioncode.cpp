// libFuzzer target for the connection-code reader. Any text must read
// without a crash, by the rules of its form, and the manual entry must make
// of anything typed either valid JSON with a port one can dial or an error.
//
// Long runs: configure this folder alone with clang
//   cmake -S tests/fuzz/connectioncode -B build-fuzz-code -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build-fuzz-code && build-fuzz-code/fuzz_connectioncode
//   -dict=tests/fuzz/connectioncode/code.dict

#include "ConnectionCode.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void failure(const char* what, const QString& input)
{
    std::fprintf(stderr, "%s\n%s\n", what, input.toUtf8().toHex().constData());
    std::abort();
}

const QStringList LocalIps{QStringLiteral("127.0.0.1"), QStringLiteral("10.8.0.4"),
                           QStringLiteral("192.168.1.23")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    int asked = 0;
    const TConnectionCodeReading reading = ReadConnectionCode(code, [&] {
        ++asked;
        return LocalIps;
    });
    const bool json = code.contains(QLatin1Char('{'));
    if (json) {
        // Only a list can stop a JSON code, and only a list asks for addresses.
        if (!reading.Fields && !reading.LocalIps)
            failure("json code stopped without a list", code);
        if (asked != (reading.LocalIps ? 1 : 0))
            failure("local addresses asked wrongly", code);
        if (reading.Fields && !reading.Fields->HasDescription)
            failure("json code without its description", code);
    } else {
        const qsizetype parts = code.isEmpty() ? 0 : code.count(ConnectionCodeSeparator) + 1;
        if (bool(reading.Fields) != (parts >= 2) || asked != 0)
            failure("text code read against its parts", code);
        if (reading.Fields &&
            !code.startsWith(reading.Fields->ManualAddres + ConnectionCodeSeparator))
            failure("text code address is not its first part", code);
    }

    const TManualEntry entry = ManualEntryConnectionCode(code);
    const QString& manual = entry.Code;
    if (manual.isEmpty() == entry.Error.isEmpty() && !code.trimmed().isEmpty())
        failure("manual entry gave not exactly one of a code and an error", code);
    if (!manual.isEmpty()) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(manual.toUtf8(), &error).object();
        if (error.error != QJsonParseError::NoError || o.size() != 2)
            failure("manual entry made invalid json", code);
        if (o.value(QStringLiteral("RealIP")).toString() !=
            code.section(QLatin1Char(':'), 0, 0).trimmed())
            failure("manual entry lost the address", code);
        const int port = o.value(QStringLiteral("RealPort")).toString().toInt();
        if (port < 1 || port > 65535)
            failure("manual entry kept a port no one can dial", code);
    }
    return 0;
}
