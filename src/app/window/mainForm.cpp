#include "mainForm.h"

#include "FmxWebBrowser.h"
#include "HandlerBoundary.h"
#include "ModalFrame.h"
#include "RegularFile.h"
#include "ScreenContract.h"
#include "Struct.h"
#include "YandexMetrica.h"
#include "connectServer.h"
#include "guiUnit.h"
#include "linkGui.h"
#include "localOptionsUnit.h"
#include "main.h"
#include "sizeUnit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>

TmainForm* mainForm = nullptr;

namespace {

const char YandexMetricaKey[] = "7c1e94b0-58d2-4f6a-b3e9-0a2d71c58f46";
const QColor Background = QColor::fromRgba(0xFFEFF0F2);

} // namespace

int VersionNumber(const QString& Version)
{
    QString digits = Version;
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok ? number : 1;
}

TmainForm::TmainForm(QWidget* parent) : TForm(parent)
{
    SetName(QStringLiteral("mainForm"));
    resize(480, 760);
    SetFill(Background);

    BkGround = new TRectangle(this);
    BkGround->SetName(QStringLiteral("BkGround"));
    BkGround->SetAlign(TAlignLayout::Contents);
    BkGround->SetFillColor(Background);
    BkGround->SetPropertyValue(QStringLiteral("Stroke.Kind"), QStringLiteral("None"));
    BkGround->SetSides({});
    BkGround->SetHitTest(false);

    tOnShow = new TTimer(this);
    tOnShow->setObjectName(QStringLiteral("tOnShow"));
    tOnShow->SetInterval(1);
    tOnShow->OnTimer = [this](TObject* Sender) { tOnShowTimer(Sender); };
    tOnShow->SetEnabled(true);

    OnResize = [this](TObject* Sender) { FormResize(Sender); };

    if (!mainForm)
        mainForm = this;
    if (!MainForm())
        SetMainForm(this);
    FormCreate(this);
}

TmainForm::~TmainForm()
{
    FormDestroy(this);
    // The screens are children of this window and go with it.
    if (MainForm() == this)
        SetMainForm(nullptr);
    if (mainForm == this)
        mainForm = nullptr;
}

void TmainForm::FormCreate(QObject*)
{
    InitYandexMetrica(QString::fromLatin1(YandexMetricaKey));
    setWindowTitle(QString::fromUtf8("Орвел Подпись"));
    // Receipts come later, in a browser; the window must already suit it
    // when it is first shown, or it is made anew at the first receipt.
    PrepareWindowForWebBrowser(this);
    WatchInputMethod();
}

void TmainForm::FormDestroy(QObject*)
{
    FreeServerIP();
}

void TmainForm::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    if (!FShown) {
        FShown = true;
        CallGuarded("FormShow", [this] { FormShow(this); });
    }
}

void TmainForm::FormShow(QObject*)
{
    FVersionApp = VersionNumber(QCoreApplication::applicationVersion());
    FreeServerIP();
    // The store and the durable writer sit below the log and report
    // through it from here on.
    SetLocalOptionsLog(&AddLog);
    SetDurableWriteLog(&AddLog);
    ResetAppLocalOptions(FVersionApp);
    // The receipt file's leftovers go at start, as the options file's do.
    for (const QString& leftover : RemoveDurableWriteLeftovers(SignSvgFileName))
        AddLog(QStringLiteral("Удалён недописанный временный файл %1").arg(leftover));
    SetDesignSize(TSizeF(480, 760));
    FKeyUpBound = true;
    CreateServerIP(AppLocalOptions());
}

void TmainForm::StartConnection()
{
    TConnectServerIP* book = ServerIP();
    if (FStartupDone || !isVisible() || !book)
        return;
    FStartupDone = true;
    ClientGUID = AppLocalOptions()->GetOptionValue(QStringLiteral("ClientGUID"), QString());
    if (!book->RealAddres().isEmpty())
        TrySendAndConnec(book->RealAddres(), book->Port(), book->Cookies(), true);
    else if (!book->ManualAddres().isEmpty())
        TrySendAndConnec(book->ManualAddres(), book->Port(), book->Cookies(), true);
    else
        ShowUniForm(ScreenTag::Home, ScreenTag::None);
    // An options file that is there but cannot be read is kept, and nothing
    // is saved over it: the staff must know before they pair again.
    if (const QString& why = AppLocalOptions()->LoadError(); !why.isEmpty()) {
        AddLog(why);
        LinkShowMessage(why);
    }
}

void TmainForm::tOnShowTimer(QObject*)
{
    if (height() > 0)
        StartConnection();
    tOnShow->SetEnabled(!FStartupDone);
}

void TmainForm::FormResize(QObject*)
{
    if (height() > 0)
        StartConnection();
}

void TmainForm::keyReleaseEvent(QKeyEvent* event)
{
    // Holding a key repeats its release; one back action per press.
    if (!FKeyUpBound || event->isAutoRepeat()) {
        TForm::keyReleaseEvent(event);
        return;
    }
    int key = 0;
    if (event->key() == Qt::Key_Back)
        key = vkHardwareBack;
    else if (event->key() == Qt::Key_Backspace)
        key = vkBack;
    // A back key right after a screen or box came up was meant for the one
    // before it (here back refuses a receipt or sends without contacts): it is
    // taken and does nothing, as a tap would be.
    if (key != 0 && !FKeyboardVisible && TapGuardLeft(FrontLayer()) > 0) {
        event->accept();
        return;
    }
    QChar keyChar = event->text().isEmpty() ? QChar() : event->text().at(0);
    CallGuarded("FormKeyUp", [&] { FormKeyUp(this, key, keyChar, event->modifiers()); });
    if (key == 0 && (event->key() == Qt::Key_Back || event->key() == Qt::Key_Backspace))
        event->accept();
    else
        TForm::keyReleaseEvent(event);
}

void TmainForm::FormKeyUp(QObject*, int& Key, QChar&, TShiftState)
{
    if ((Key != vkHardwareBack && Key != vkBack) || FKeyboardVisible)
        return;
    Key = 0;
    if (CloseTopModal(nullptr))
        return;
    if (TuniFramePanel* panel = ActivePanel())
        panel->BackButton();
}

void TmainForm::FormVirtualKeyboardShown(QObject*, bool KeyboardVisible, const TRectF& Bounds)
{
    const TRectF bounds = ScreenRectToForm(Bounds, this);
    if (bounds.height() != 0) {
        FKeyboardVisible = KeyboardVisible;
        if (TuniFramePanel* panel = ActivePanel()) {
            FKeyboardScreenTag = panel->Tag();
            panel->StartShowKeyboard(bounds);
        }
        return;
    }
    if (QInputMethod* im = QGuiApplication::inputMethod())
        im->hide();
    FKeyboardVisible = false;
}

void TmainForm::FormVirtualKeyboardHidden(QObject*, bool KeyboardVisible)
{
    if (KeyboardVisible == FKeyboardVisible)
        return;
    FKeyboardVisible = KeyboardVisible;
    if (TuniFramePanel* panel = GetFramePanel(FKeyboardScreenTag, false))
        panel->EndShowKeyboard();
}

void TmainForm::WatchInputMethod()
{
    QInputMethod* im = QGuiApplication::inputMethod();
    if (!im)
        return;
    // The platform reports the keyboard in window coordinates; the handlers
    // take screen coordinates.
    const auto shown = [this, im] {
        if (!im->isVisible())
            return;
        const QRectF r = im->keyboardRectangle();
        FormVirtualKeyboardShown(this, true, r.translated(mapToGlobal(QPointF(0, 0))));
    };
    connect(im, &QInputMethod::keyboardRectangleChanged, this,
            [shown] { CallGuarded("FormVirtualKeyboardShown", shown); });
    connect(im, &QInputMethod::visibleChanged, this, [this, im, shown] {
        CallGuarded("FormVirtualKeyboard", [&] {
            if (im->isVisible())
                shown();
            else
                FormVirtualKeyboardHidden(this, false);
        });
    });
}
