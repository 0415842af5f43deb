/*
 * Builds and reads the QVariant parameters that screens hand each other on navigation. Each writer
 * wraps an enum as a plain int or qint64, and each reader accepts that value in any ordinal
 * metatype through ReadOrdinal. A reader falls back to a fixed default when the variant is empty
 * or holds another type, so a foreign value never becomes an unchecked enum value. ReadSignType
 * alone also takes numbers given as text, and ReadPairedParam takes only a real bool.
 */
#include "ScreenContract.h"

#include <QChar>
#include <QMetaType>

#include <climits>

namespace {

// Ordinal parameters: integers of any width, Booleans and characters.
bool ReadOrdinal(const QVariant& param, qint64& value)
{
    // The switch is on the exact metatype, so a QString "1" or a double is not ordinal here, and
    // the readers then take their defaults.
    switch (param.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        value = param.toLongLong();
        return true;
    case QMetaType::QChar:
        // A QChar reads as its UTF-16 code unit, e.g. QChar('A') gives 65.
        value = param.value<QChar>().unicode();
        return true;
    default:
        return false;
    }
}

} // namespace

QVariant ScanPromptParam(TScanPrompt prompt)
{
    return QVariant(static_cast<int>(prompt));
}

TScanPrompt ReadScanPrompt(const QVariant& param)
{
    qint64 value = 0;
    // Any non-zero ordinal means Barcode, e.g. bool true, int 1 or int 7; QVariant() or a QString
    // gives QrCode.
    return ReadOrdinal(param, value) && value != 0 ? TScanPrompt::Barcode : TScanPrompt::QrCode;
}

QVariant ReceiptModeParam(TReceiptMode mode)
{
    return QVariant(static_cast<int>(mode));
}

TReceiptMode ReadReceiptMode(const QVariant& param)
{
    qint64 value = 0;
    return ReadOrdinal(param, value) && value != 0 ? TReceiptMode::ViewOnly : TReceiptMode::Sign;
}

QVariant SignTypeParam(qint64 signType)
{
    return QVariant(signType);
}

qint64 ReadSignType(const QVariant& param)
{
    // A number given as text or floating point counts too.
    qint64 value = 0;
    if (ReadOrdinal(param, value))
        return value;
    bool ok = false;
    // Only reached for non-ordinals: QString "2" gives 2, while "abc" leaves ok false and so gives
    // 0.
    value = param.isValid() ? param.toLongLong(&ok) : 0;
    return ok ? value : 0;
}

QVariant OptionsPageParam(TOptionsPage page)
{
    return QVariant(static_cast<int>(page));
}

TOptionsPage ReadOptionsPage(const QVariant& param)
{
    qint64 value = 0;
    // The range check comes before the cast, so an out-of-int qint64 gives Settings instead of a
    // truncated page; 5 is kept as TOptionsPage(5).
    if (!ReadOrdinal(param, value) || value < INT_MIN || value > INT_MAX)
        return TOptionsPage::Settings;
    return static_cast<TOptionsPage>(value);
}

QVariant PairedParam(bool paired)
{
    return QVariant(paired);
}

bool ReadPairedParam(const QVariant& param, bool& paired)
{
    // Only a real bool counts: an int 1 or the text "true" returns false and leaves paired as it
    // was.
    if (!param.isValid() || param.metaType() != QMetaType::fromType<bool>())
        return false;
    paired = param.toBool();
    return true;
}
