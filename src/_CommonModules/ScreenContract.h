#pragma once

// The navigation contract between the server link and the screens: screen
// tags, what each screen takes as its parameter, busy-overlay keys and the
// websocket command numbers. Nothing outside this header spells them as
// numbers.

#include <QVariant>
#include <QtGlobal>

// Screen tags. Plain enumerators so they pass where the frame manager takes
// an int.
namespace ScreenTag {
enum : int
{
    None = -1, // no return target
    Home = 100,
    Options = 101,
    BarcodeScan = 102,
    About = 103,
    AcceptReceipt = 105,
    Signature = 106,
    CorrectEmail = 107,
};
} // namespace ScreenTag

// Keys of the keyed busy-overlay messages (StartSystemWaitEx).
namespace WaitKey {
enum : int
{
    SpeedTest = 101,
};
} // namespace WaitKey

// Websocket command numbers ("command_number"), both directions.
namespace WSCmd {
enum : int
{
    Unknown = 0,
    Receipt = 1,         // in: receipt to sign; out: customer signature
    Refuse = 2,          // in: withdraw, show home; out: receipt refused
    EmployeeSign = 3,    // in: capture an employee signature
    EmployeeReceipt = 4, // in: wrapped receipt to sign; out: employee signature
    DemoRestart = 5,     // in: start the demo loop; out: demo tick
    ViewOnly = 6,        // in: wrapped receipt shown view-only
};
} // namespace WSCmd

// Receipt view (ScreenTag::AcceptReceipt) parameter.
enum class TReceiptMode : int
{
    Sign = 0,
    ViewOnly = 1
};
QVariant ReceiptModeParam(TReceiptMode mode);
// Empty, not an ordinal, or 0: sign mode; any other ordinal: view only.
TReceiptMode ReadReceiptMode(const QVariant& param);

// Connection-code screen (ScreenTag::BarcodeScan) prompt.
enum class TScanPrompt : int
{
    QrCode = 0,
    Barcode = 1
};
QVariant ScanPromptParam(TScanPrompt prompt);
// Empty, not an ordinal, or 0: the QR-code prompt; any other ordinal: the
// barcode prompt.
TScanPrompt ReadScanPrompt(const QVariant& param);

// Signature pad (ScreenTag::Signature) parameter, passed as qint64.
namespace SignType {
enum : qint64
{
    Customer = 1,
    Employee = 2,
};
} // namespace SignType
QVariant SignTypeParam(qint64 signType);
// The parameter as qint64; empty or not a number reads as 0.
qint64 ReadSignType(const QVariant& param);

// Settings screen (ScreenTag::Options) page.
enum class TOptionsPage : int
{
    Settings = 0,
    SpeedTest = 1,
    Log = 2
};
QVariant OptionsPageParam(TOptionsPage page);
// The page number as given (empty or not an ordinal: Settings); a number
// naming no page is kept, and the screen then changes no page.
TOptionsPage ReadOptionsPage(const QVariant& param);

// Home screen (ScreenTag::Home) parameter: an optional Boolean, the paired
// state. ReadPairedParam is false (paired untouched) when it is absent.
QVariant PairedParam(bool paired);
bool ReadPairedParam(const QVariant& param, bool& paired);

// A screen that shows speed-test results. The home screen's listener hands a
// result to the screen registered under ScreenTag::Options through this.
class ISpeedTestResult
{
public:
    virtual ~ISpeedTestResult() = default;
    virtual void TestResultInfo(qint64 fileSize, qint64 time) = 0;
};
