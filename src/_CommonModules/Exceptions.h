#pragma once

#include <QString>

#include <exception>

// A failed runtime check. The message reads "<message> (<file>, line <n>)",
// the file being the base name of the source that made the check.
class EAssertionFailed : public std::exception
{
public:
    EAssertionFailed(const QString& Msg, const char* FileName, int LineNumber);

    const char* what() const noexcept override;
    QString Message() const { return FMessage; }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Raises EAssertionFailed when Condition is false.
void AssertTrue(bool Condition, const QString& Msg, const char* FileName, int LineNumber);

#define ORVEL_ASSERT(condition, message) AssertTrue((condition), (message), __FILE__, __LINE__)

// The text of any exception for display: what() read as UTF-8.
QString ExceptionMessage(const std::exception& E);
