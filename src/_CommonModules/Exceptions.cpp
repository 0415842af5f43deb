/*
 * Builds the assertion exception and its helpers. The constructor formats the message once, adding
 * the base name of the source file and the line number. It keeps a UTF-8 copy beside the text so
 * that what() can return a pointer that lives as long as the exception. AssertTrue throws it on a
 * false condition, and ExceptionMessage reads any std::exception's what() back as UTF-8.
 */
#include "Exceptions.h"

#include <QFileInfo>

// FUtf8 is declared after FMessage, so it is initialised from the finished message; a null
// FileName formats as an empty file name.
EAssertionFailed::EAssertionFailed(const QString& Msg, const char* FileName, int LineNumber)
    // One pass, so a "%1" inside the message stays as written.
    : FMessage(QStringLiteral("%1 (%2, line %3)")
                   .arg(Msg, QFileInfo(QString::fromUtf8(FileName ? FileName : "")).fileName(),
                        QString::number(LineNumber))),
      FUtf8(FMessage.toUtf8())
{}

const char* EAssertionFailed::what() const noexcept
{
    return FUtf8.constData();
}

void AssertTrue(bool Condition, const QString& Msg, const char* FileName, int LineNumber)
{
    // A true condition returns without building a message.
    if (!Condition)
        throw EAssertionFailed(Msg, FileName, LineNumber);
}

QString ExceptionMessage(const std::exception& E)
{
    return QString::fromUtf8(E.what());
}
