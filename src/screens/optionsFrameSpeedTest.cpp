// Page 1 of the settings screen: the connection information and the speed
// test with its size list.

#include "optionsFrame.h"

#include "ClientDM.h"
#include "SimpleMarshal.h"
#include "connectServer.h"
#include "main.h"
#include "mainFormLink.h"
#include "sizeUnit.h"

#include <cmath>

namespace {

// "%f": fixed point, two decimals, the decimal separator of the format
// settings. Rounded in extended precision before it becomes a double.
QString FormatFixed(long double value)
{
    const long double rounded = std::round(value * 100.0L) / 100.0L;
    QString text = QString::number(double(rounded), 'f', 2);
    text.replace(QLatin1Char('.'), MarshalFormatSettings().DecimalSeparator);
    return text;
}

int ScaledSize(int designSize)
{
    return int(std::trunc(ScaleFactor * float(designSize)));
}

} // namespace

QList<TListBoxItem*> ToptionsFramePanel::FileSizeItems() const
{
    return {btFileSize, btFileSize8, btFileSize6, btFileSize4, btFileSize2};
}

QList<TLabel*> ToptionsFramePanel::InfoLabels() const
{
    QList<TLabel*> labels;
    for (const QPointer<TLabel>& label : FInfoLabels)
        if (label)
            labels << label.data();
    return labels;
}

void ToptionsFramePanel::ResetResultLabels()
{
    SetInfoLabel(lblOutSize, QString::fromUtf8("Отправлено данных"), QStringLiteral("00,00 MB"));
    SetInfoLabel(lblOutTime, QString::fromUtf8("Время отправки"), QString::fromUtf8("0 сек"));
    SetInfoLabel(lblOutHeader, QString::fromUtf8("Отправка данных"), QString(QChar(0xE056)));
    // The header is as wide as its caption with the glyph beside it.
    auto text = lblOutHeader->FindStyleResource<TText>(QStringLiteral("Text"));
    auto glyph = lblOutHeader->FindStyleResource<TText>(QStringLiteral("Data"));
    if (text && glyph)
        lblOutHeader->SetWidth(TextWidth(text->GetTextSettings().Font, lblOutHeader->Text()) +
                               text->Margins().Left() + text->Margins().Right() + glyph->Width() +
                               float(ScaledSize(5)));
}

void ToptionsFramePanel::SetInfoLabel(TLabel* Label, const QString& Caption, const QString& Value)
{
    TFont font = Label->ResultingTextSettings().Font;
    if (auto part = Label->FindStyleResource<TText>(QStringLiteral("Text")))
        font = part->GetTextSettings().Font;
    const float w = TextWidth(font, Caption);
    Label->SetStylesData(QStringLiteral("Text.Width"), w + float(ScaledSize(5)));
    Label->SetHeight(TextHeight(font, Caption, w));
    Label->SetText(Caption);
    // The value is kept as the label's "Data" and shown by its "Data" part.
    Label->SetStylesData(QStringLiteral("Data"), Value);
    Label->SetStylesData(QStringLiteral("Data.Text"), Value);
    Label->SetHeight(std::max(float(ScaledSize(30)), Label->Height()));
}

void ToptionsFramePanel::FillConnectionInfo()
{
    lTop->SetText(QString::fromUtf8("Тест соединения"));
    const QString info = ServerIP() ? ServerIP()->ConnectionInfo() : QString();
    const QStringList lines = SplitTextLines(info);

    LayoutInfo->BeginUpdate();
    try {
        for (const QPointer<TLabel>& label : std::as_const(FInfoLabels))
            delete label.data();
        FInfoLabels.clear();

        int fontSize = ScaledSize(18);
        if (fontSize == 0)
            fontSize = 18;
        for (const QString& line : lines) {
            auto label = new TLabel(LayoutInfo->ChildContainer());
            FInfoLabels << label;
            label->SetAlign(TAlignLayout::Top);
            label->SetAutoSize(false);
            label->Margins().SetTop(3);
            label->SetStyleLookup(QStringLiteral("lblConnectInfo"));
            label->SetStyledSettings(TStyledSetting::Family | TStyledSetting::Size |
                                     TStyledSetting::Style | TStyledSetting::FontColor);
            label->SetFontFamily(QStringLiteral("Roboto"));
            label->SetFontSize(float(fontSize));
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? QString() : line.left(eq);
            const QString value = eq < 0 ? QString() : line.mid(eq + 1);
            SetInfoLabel(label, name, value);
            label->SetVisible(true);
        }
    } catch (...) {
        LayoutInfo->EndUpdate();
        throw;
    }
    LayoutInfo->EndUpdate();
}

void ToptionsFramePanel::MarkFileSize()
{
    const int size = MainFormLink() ? MainFormLink()->fileSize : 0;
    for (TListBoxItem* item : FileSizeItems()) {
        const bool marked = item->Tag() == size;
        item->SetStylesData(QStringLiteral("value_bool"), marked);
        item->SetStylesData(QStringLiteral("iIcon.Visible"), marked);
    }
}

void ToptionsFramePanel::CloseFileSizeSelect()
{
    pnlFileSizeSelect->SetVisible(false);
    SetSetTrueBack(false);
    // The page keeps its own title rather than the settings' one.
    lTop->SetText(QString::fromUtf8("Тест соединения"));
}

void ToptionsFramePanel::btTestSizeClick(QObject*)
{
    MarkFileSize();
    SetSetTrueBack(true);
    pnlFileSizeSelect->SetVisible(true);
}

void ToptionsFramePanel::btFileSizeClick(QObject* Sender)
{
    auto item = qobject_cast<TControl*>(Sender);
    if (!item)
        return;
    btTestSize->SetStylesData(QStringLiteral("Extra.Text"),
                              QString::number(item->Tag()) + QStringLiteral(" MB"));
    if (TmainFormLink* form = MainFormLink())
        form->fileSize = item->Tag();
    MarkFileSize();
    CloseFileSizeSelect();
}

void ToptionsFramePanel::pnlFileSizeSelectClick(QObject*)
{
    CloseFileSizeSelect();
}

void ToptionsFramePanel::btnSpeedTestClick(QObject*)
{
    StartSystemWaitEx(QString::fromUtf8("Отправка файла"), WaitKey::SpeedTest);
    if (ClnDM)
        ClnDM->SendTest();
}

void ToptionsFramePanel::TestResultInfo(qint64 AFileSize, qint64 ATime)
{
    const long double seconds = static_cast<long double>(ATime) / 1000.0L;
    long double speed = 0;
    if (ATime != 0)
        speed = static_cast<long double>(AFileSize) * 8.8L / seconds;
    const QString speedPrefix = GetPref(speed);
    SpeedOut->SetText(FormatFixed(speed) + QLatin1Char(' ') + speedPrefix +
                      QStringLiteral("bit/s"));

    long double size = static_cast<long double>(AFileSize);
    const QString sizeUnit = GetPref(size) + QLatin1Char('B');
    SetInfoLabel(lblOutSize, QString::fromUtf8("Отправленно данных"),
                 FormatFixed(size) + QLatin1Char(' ') + sizeUnit);
    SetInfoLabel(lblOutTime, QString::fromUtf8("Время отправки"),
                 FormatFixed(seconds) + QString::fromUtf8(" сек"));
    update();
    AddLog(QString::fromUtf8("Отправлен тестовый файл размером %1 %2, время отправки %3 сек")
               .arg(FormatFixed(size), sizeUnit, FormatFixed(seconds)));
}
