/*
 * Drives the settings screen through a test bed that starts a terminal paired with a fake back
 * office, covering its three pages. The settings page is tested for its switches, save, refresh
 * and pairing removal. The speed test page is tested for its result labels, size list and layout,
 * and the log page for pause, clear and sending to a fake support service. Helpers in the
 * anonymous namespace open pages, read style parts and rendered pixels, count saves of the options
 * file through inotify, and wrap repeated roads such as a refused save or a removal in one save.
 * Each test builds its own TRoadTestBed, and init and cleanup start and stop the event probe whose
 * recorded events several tests compare. Layout tests reload the style books and reset ScaleFactor
 * before building the bed, because scaled styles persist from one test to the next.
 */
#include "AboutTextTree.h"
#include "ActivityDialog.h"
#include "FakeSupport.h"
#include "FileFaults.h"
#include "FmxStyles.h"
#include "MessageManager.h"
#include "OptionsFaults.h"
#include "RoadTestBed.h"
#include "ScreenContract.h"
#include "SimpleMarshal.h"
#include "SupportLogSend.h"
#include "YandexMetrica.h"
#include "connectServer.h"
#include "optionsFrame.h"
#include "sizeUnit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <sys/inotify.h>
#include <unistd.h>

using YandexMetricaProbe::TEvent;

// Registers TOptionsFault with the meta-type system so that removalThatCannotBeSaved_data can use
// it as a QTest data column.
Q_DECLARE_METATYPE(TOptionsFault)

namespace {

// The window sizes a road is driven at: the design size and a full screen.
void AddScreenSizes()
{
    // This column is read by QFETCH(QSize, size) in every test whose data function calls this
    // helper.
    QTest::addColumn<QSize>("size");
    QTest::newRow("design size") << QSize(480, 760);
    QTest::newRow("full screen") << QSize(1080, 1920);
}

// Single-character icon-font strings that button captions are compared against: the back button
// shows GlyphBack or GlyphCloseSub, and the log pause button shows GlyphRunning or GlyphPaused.
const QString GlyphBack = QString(QChar(0xE004));
const QString GlyphCloseSub = QString(QChar(0xE007));
const QString GlyphPaused = QString(QChar(0xE0CC));
const QString GlyphRunning = QString(QChar(0xE0D0));
// The loopback address the bed pairs with by default; expected file values, button captions and
// connection info rows are all built from it.
const QString Host = QStringLiteral("127.0.0.1");

// The keys that bind the terminal to its back office.
QStringList PairingKeys()
{
    return {"ServerAddr", "ServerPort", "RealServerAddr", "Cookies", "LocalOptions", "ClientGUID"};
}

// Counts the saves of the options file from its making on: each save renames
// a new file into the file's place.
class TOptionsSaves
{
public:
    // Opens a nonblocking inotify descriptor. If that fails, FFd stays negative, no watch is
    // added, and Watching() reports false so the test can stop before counting.
    TOptionsSaves() : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (FFd >= 0)
            // The temporary file's creation keeps two renames apart: the
            // kernel would merge them as one.
            FWatch = inotify_add_watch(FFd, ".", IN_CREATE | IN_MOVED_TO);
    }
    // Closing the descriptor also drops its watch, so each instance counts only during its own
    // lifetime.
    ~TOptionsSaves()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // Copying is deleted because a copy would close the same descriptor twice.
    TOptionsSaves(const TOptionsSaves&) = delete;
    TOptionsSaves& operator=(const TOptionsSaves&) = delete;

    bool Watching() const { return FFd >= 0 && FWatch >= 0; }
    // Drains every queued event with nonblocking reads until read returns 0 or -1 (the queue is
    // empty), adding one for each IN_MOVED_TO whose name equals OptionsFileName. The watch is on
    // ".", so only renames into the working directory are seen. The total accumulates over calls,
    // so a later call returns the sum since construction.
    int Count()
    {
        // The buffer is aligned for inotify_event so the casts below read aligned records. One
        // read may not empty the queue, so the outer loop reads again until nothing is left.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // Records vary in length: each is the fixed header plus len bytes of padded name, so a
            // record with len 16 advances `at` by sizeof(inotify_event) + 16.
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events about the watched directory itself carry len 0 and no name, so they are
                // skipped.
                if ((e->mask & IN_MOVED_TO) && e->len > 0 &&
                    QFile::decodeName(e->name) == OptionsFileName)
                    ++FCount;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return FCount;
    }

private:
    // A negative value marks a failed inotify_init1 and is never passed to close.
    int FFd = -1;
    int FWatch = -1;
    // Running total of counted saves, kept across Count calls.
    int FCount = 0;
};

ToptionsFramePanel* Options()
{
    // qobject_cast yields null when the frame is absent or of another type, so callers check the
    // pointer before use.
    return qobject_cast<ToptionsFramePanel*>(GetFramePanel(ScreenTag::Options, false));
}

QJsonObject ParseObject(const QByteArray& text)
{
    // Text that is invalid JSON or not an object gives an empty object, so the lookups that follow
    // read undefined values rather than failing here.
    return QJsonDocument::fromJson(text).object();
}

QString Json(const QJsonObject& o)
{
    // The compact form matches the single-line JSON the probe records, so events can be compared
    // as exact strings.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

TEvent SettingEvent(const QString& caption, bool value)
{
    // Worked: SettingEvent("X", false) gives an event named "Приложение" with the text
    // {"<ClientGUID>":{"Настройки":{"X":"False"}}}; booleans are the strings "True" and "False",
    // as in the options file.
    const QJsonObject setting{{caption, value ? "True" : "False"}};
    return {QStringLiteral("Приложение"),
            Json(QJsonObject{{ClientGUID, QJsonObject{{QStringLiteral("Настройки"), setting}}}})};
}

QString StyleText(TStyledControl* c, const char* part)
{
    auto t = c->FindStyleResource<TText>(QString::fromLatin1(part));
    // A missing part yields a marker text instead of an empty one, so it cannot pass a comparison
    // against an empty expected text.
    return t ? t->Text() : QStringLiteral("<no part>");
}

bool StylePartVisible(TStyledControl* c, const char* part)
{
    auto p = c->FindStyleResource<TControl>(QString::fromLatin1(part));
    // A missing part counts as hidden.
    return p && p->Visible();
}

TCorners StyleCorners(TStyledControl* c)
{
    auto root = qobject_cast<TRectangle*>(c->ResourceLink());
    // Corners come from the style's root rectangle; without such a root, the fixed fallback value
    // in the code is returned.
    return root ? root->Corners() : TCorners(0xF);
}

// A style part's rectangle in its control.
QRect PartRect(TStyledControl* c, const char* part)
{
    auto p = c->FindStyleResource<TControl>(QString::fromLatin1(part));
    // mapTo gives the part's top-left corner in the control's coordinates, so the rects of sibling
    // parts can be compared for gaps. A missing part yields a null QRect, whose left and width are
    // 0.
    return p ? QRect(p->mapTo(c, QPoint()), p->size()) : QRect();
}

// What a style part paints: the bounding box of its clearly inked pixels, in
// the part's own coordinates.
QRect PartInk(TStyledControl* c, const char* part)
{
    auto p = c->FindStyleResource<TControl>(QString::fromLatin1(part));
    if (!p)
        return {};
    // Renders only this part and its children into a transparent image, so any pixel with alpha
    // above 64 (out of 255) was drawn by the part; faint antialiasing below that threshold is
    // ignored.
    QImage image(p->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    p->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 64)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

QString MemoTextAt(ToptionsFramePanel* o, int i)
{
    const QStringList lines = o->memLog->Lines();
    // Memo lines are shown newest first. section(' ', 2) drops the first two space-separated
    // fields, so the line "a b second" gives "second". An index past the end gives an empty
    // string.
    return i < lines.size() ? lines[i].section(QLatin1Char(' '), 2) : QString();
}

// A two-part label as "caption|value".
QString TwoPart(TLabel* l)
{
    // The caption is the label's text and the value is its style data named "Data", e.g.
    // "Отправлено данных|00,00 MB".
    return l->Text() + QLatin1Char('|') + l->StylesData(QStringLiteral("Data")).toString();
}

// Shows the settings screen on a page, as the home screen's menu does; page 1
// once its queued fill has run.
ToptionsFramePanel* ShowPage(TRoadTestBed&, TOptionsPage page)
{
    // Opens Options from Home with the page as the parameter. The panel is returned even when the
    // wait below times out, because the qWaitFor result is discarded and the caller's own checks
    // report the failure.
    ShowUniForm(ScreenTag::Options, ScreenTag::Home, OptionsPageParam(page));
    ToptionsFramePanel* o = Options();
    // The speed test page sets its title only after its queued fill runs, so waiting for that
    // title keeps callers from reading the labels the previous showing left.
    if (o && page == TOptionsPage::SpeedTest)
        (void)QTest::qWaitFor([o] { return o->lTop->Text() == QStringLiteral("Тест соединения"); });
    return o;
}

void CloseBoxes(TRoadTestBed& bed)
{
    // Closes modal boxes one by one, letting the event loop run 5 ms between them, until none is
    // left. It then waits for the bed's top message to clear.
    while (CloseTopModal(nullptr))
        QTest::qWait(5);
    QTRY_VERIFY(bed.TopMessage().isEmpty());
}

// The home screen's menu item, pressed as the user does.
void OpenFromMenu(TRoadTestBed& bed, TButton* item)
{
    TmainFramePanel* home = bed.Home();
    // The menu opens first; an item can be tapped only once it is visible.
    bed.Tap(home->btMenu);
    QTRY_VERIFY(item->isVisible());
    bed.Tap(item);
    // The screen switch may finish after the tap returns, hence QTRY.
    QTRY_COMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));
}

// The e-mail switch turned and the removal asked for, then a save the file
// refuses: the box says so, once in the log too, and the screen stays with
// the removal back to requested. The caller checks QTest::currentTestFailed().
void SaveWithRemovalRefused(TRoadTestBed& bed, ToptionsFramePanel* o)
{
    // The count of log entries already holding the message is taken first, so the later check
    // proves exactly one new entry whatever earlier rounds logged.
    const int logged = bed.LogCount(OptionsNotSavedText());
    bed.Tap(o->btSendEmail);
    bed.Tap(o->btDelConnection);
    bed.Tap(o->btSave);
    // The box appears asynchronously, so it is awaited before the screen is checked; a late back
    // action would then show up as a wrong tag.
    QTRY_COMPARE(bed.TopMessage(), OptionsNotSavedText());
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));
    QCOMPARE(bed.LogCount(OptionsNotSavedText()), logged + 1);
    QVERIFY(!o->btDelConnection->StylesData("need_refresh").toBool());
}

// The pairing removed on the settings screen, with the e-mail switch turned
// first when turnEmail, in one save: home unpaired, no box, the websocket
// closed and no pairing key left in the file. The caller checks
// QTest::currentTestFailed().
void RemoveInOneSave(TRoadTestBed& bed, bool turnEmail)
{
    TmainFramePanel* home = bed.Home();
    OpenFromMenu(bed, home->btOptionsMenu);
    ToptionsFramePanel* o = Options();
    // The removal button shows only while an address is paired.
    QTRY_VERIFY(o->btDelConnection->isVisible());
    if (turnEmail)
        bed.Tap(o->btSendEmail);
    bed.Tap(o->btDelConnection);
    // The watch starts after the switches are turned and just before the save, so only the save's
    // own renames are counted. A count of exactly 1 proves the switches and the removal were not
    // written in two steps.
    TOptionsSaves saves;
    QVERIFY(saves.Watching());
    bed.Tap(o->btSave);
    QCOMPARE(saves.Count(), 1);

    // Checked at once after the tap: the save must have switched to Home by the time the tap
    // returns.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    QVERIFY(!home->QRReady());
    QVERIFY(bed.TopMessage().isEmpty());
    // The websocket closes asynchronously, hence QTRY.
    QTRY_VERIFY(!bed.Office.webSocketOpen());
    const QJsonObject file = ParseObject(bed.SavedOptions());
    for (const QString& key : PairingKeys())
        QVERIFY2(file.value(key).toString(QStringLiteral("<none>")).isEmpty(), qPrintable(key));
}

} // namespace

// Private slots run in declaration order. Each slot named *_data supplies rows to the test slot of
// the same name, and QTest runs that test once per row.
class tst_ToptionsFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fonts must load before any text width or layout check runs.
        QVERIFY(LoadAppFonts());
        // Russian formats with a comma decimal separator. Expected texts such as "00,00 MB" and
        // "2,50 сек" rely on it, and resultLabels changes the separator only for the duration of
        // one message.
        TFormatSettings fs = TFormatSettings::FromLocale(QLocale(QLocale::Russian));
        fs.DecimalSeparator = QLatin1Char(',');
        SetMarshalFormatSettings(fs);
    }
    // Every test function starts with a fresh probe. Tests that call Start again mid-test rely on
    // it to drop the events recorded while the bed started.
    void init() { YandexMetricaProbe::Start(); }
    void cleanup() { YandexMetricaProbe::Stop(); }

    void pagesByParameter_data();
    void pagesByParameter();
    void unknownPageKeepsThePage();
    void switchesToggleWithoutStoring();
    void saveWritesTheKeys_data();
    void saveWritesTheKeys();
    void removalDroppedByRefresh();
    void removalSaved();
    void demoServer();
    void everyShowingResetsTestSize();
    void saveThatCannotBeWritten_data();
    void saveThatCannotBeWritten();
    void removalIsOneSave_data();
    void removalIsOneSave();
    void removalThatCannotBeSaved_data();
    void removalThatCannotBeSaved();

    void speedTestRoad();
    void resultLabels_data();
    void resultLabels();
    void sizeList();
    void connectionInfoRows_data();
    void connectionInfoRows();
    void speedTestPageLayout_data();
    void speedTestPageLayout();
    void failedTestWithdrawsOverlay();

    void logNewestFirstAndRefresh();
    void logPauseResumeClear();
    void logSend_data();
    void logSend();
    void logSendBlocksInputUntilFinished();
    void logSentWhileAnotherScreenShows();
    void logClearedThenSent_data();
    void logClearedThenSent();
    void logSendDescribesConnectionAfterUpload_data();
    void logSendDescribesConnectionAfterUpload();
    void logSendFaults_data();
    void logSendFaults();

    void menuRoad_data();
    void menuRoad();
};

void tst_ToptionsFramePanel::pagesByParameter_data()
{
    // page is the integer cast to TOptionsPage: 0 is settings, 1 the speed test and 2 the log, as
    // the titles of the rows show.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<bool>("saveAndRefresh");
    QTest::addColumn<bool>("logTimer");
    QTest::newRow("settings") << 0 << "Настройки"
                              << "tiMain" << true << false;
    QTest::newRow("speed test") << 1 << "Тест соединения"
                                << "tiConnectITest" << false << false;
    QTest::newRow("log") << 2 << "Лог работы"
                         << "tiLogs" << false << true;
}

void tst_ToptionsFramePanel::pagesByParameter()
{
    QFETCH(int, page);
    QFETCH(QString, title);
    QFETCH(QString, tab);
    QFETCH(bool, saveAndRefresh);
    QFETCH(bool, logTimer);
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    // The other pages first, so that nothing is left from the start.
    for (int other = 0; other < 3; ++other) {
        if (other == page)
            continue;
        ShowPage(bed, TOptionsPage(other));
        ShowUniForm(ScreenTag::Home, ScreenTag::None);
    }
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage(page));
    QVERIFY(o);
    QTRY_COMPARE(o->lTop->Text(), title);
    // The tab's object name identifies which TabControl page is active.
    QCOMPARE(o->TabControl->ActiveTab()->objectName(), tab);
    QCOMPARE(o->btSave->Visible(), saveAndRefresh);
    QCOMPARE(o->btRefresh->Visible(), saveAndRefresh);
    QCOMPARE(o->UpdateLogTimer->Enabled(), logTimer);
    QCOMPARE(o->btBack->Text(), GlyphBack);
    // False means the back button leaves the screen. While a sub-panel such as the size list is
    // open, it is true (see sizeList).
    QVERIFY(!o->SetTrueBack());
    // Leaving stops the log refresh.
    bed.Tap(o->btBack);
    // Going back must disable the log timer even from pages where it was never enabled.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    QVERIFY(!o->UpdateLogTimer->Enabled());
}

// A number naming no page leaves the tab and the buttons as they were.
void tst_ToptionsFramePanel::unknownPageKeepsThePage()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::SpeedTest);
    QVERIFY(o);
    ShowUniForm(ScreenTag::Home, ScreenTag::None);
    // 3 is one past the last page and -1 is below the first. Both must leave the speed test tab
    // selected with the settings buttons hidden. ShowPage returns the same panel object, so the
    // screen is reused rather than rebuilt.
    for (int page : {3, -1}) {
        QCOMPARE(ShowPage(bed, TOptionsPage(page)), o);
        QCOMPARE(o->TabControl->ActiveTab()->objectName(), QStringLiteral("tiConnectITest"));
        QVERIFY(!o->btSave->Visible());
        QVERIFY(!o->btRefresh->Visible());
        QVERIFY(!o->UpdateLogTimer->Enabled());
        ShowUniForm(ScreenTag::Home, ScreenTag::None);
    }
}

void tst_ToptionsFramePanel::switchesToggleWithoutStoring()
{
    // The bed starts with e-mail sending off. The phone option is not set here, and its switch
    // shows "ВКЛ" (on).
    TRoadTestBed bed(QJsonObject{{"Options_SendEmail", "False"}});
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Settings);
    QVERIFY(o);
    QTRY_VERIFY(o->btSendEmail->isVisible());
    QCOMPARE(StyleText(o->btSendEmail, "textValue"), QStringLiteral("ВЫКЛ"));
    QCOMPARE(StyleText(o->btSendPhone, "textValue"), QStringLiteral("ВКЛ"));
    // Group lines: the first row of each group has the top line.
    QVERIFY(StylePartVisible(o->btSaveConnection, "rTop"));
    QVERIFY(StylePartVisible(o->btSendPhone, "rTop"));
    QVERIFY(!StylePartVisible(o->btSendEmail, "rTop"));
    QCOMPARE(o->lpAll->Height(), 80.0f);
    QCOMPARE(o->lpSign->Height(), 160.0f);

    // The file and the store are snapshotted before the taps and compared afterwards, to prove the
    // switches change only the screen.
    const QByteArray file = bed.SavedOptions();
    const QString store = AppLocalOptions()->ToJSONString();
    // Restarting drops the events recorded while the screen opened, so the empty check below
    // covers the taps alone.
    YandexMetricaProbe::Start();
    // Two taps on the e-mail switch: round 0 turns it on (value_bool true, "ВКЛ") and round 1
    // turns it back off.
    for (int round = 0; round < 2; ++round) {
        bed.Tap(o->btSendEmail);
        QCOMPARE(o->btSendEmail->StylesData("value_bool").toBool(), round == 0);
        QCOMPARE(StyleText(o->btSendEmail, "textValue"),
                 round == 0 ? QStringLiteral("ВКЛ") : QStringLiteral("ВЫКЛ"));
    }
    bed.Tap(o->btSendPhone);
    QCOMPARE(StyleText(o->btSendPhone, "textValue"), QStringLiteral("ВЫКЛ"));
    QCOMPARE(bed.SavedOptions(), file);
    QCOMPARE(AppLocalOptions()->ToJSONString(), store);
    QVERIFY(YandexMetricaProbe::Events().isEmpty());

    // Leaving by the back button loses the change.
    bed.Tap(o->btBack);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    // The panel reads the switches from the store on each showing, so the phone switch is on again
    // and e-mail is off.
    ShowPage(bed, TOptionsPage::Settings);
    QCOMPARE(StyleText(o->btSendPhone, "textValue"), QStringLiteral("ВКЛ"));
    QCOMPARE(StyleText(o->btSendEmail, "textValue"), QStringLiteral("ВЫКЛ"));
}

void tst_ToptionsFramePanel::saveWritesTheKeys_data()
{
    QTest::addColumn<bool>("saveConnection");
    QTest::newRow("keep the connection") << true;
    QTest::newRow("do not keep it") << false;
}

void tst_ToptionsFramePanel::saveWritesTheKeys()
{
    QFETCH(bool, saveConnection);
    // The bed starts with the opposite value, so the single tap on btSaveConnection leaves the
    // switch at saveConnection. For "keep the connection", the file starts with "False" and must
    // end with "True".
    TRoadTestBed bed(QJsonObject{{"Options_SaveConnection", saveConnection ? "False" : "True"}});
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Settings);
    QTRY_VERIFY(o->btSave->isVisible());
    // This is the store as it was before the taps: every key the save does not write must come out
    // of the file with the same value.
    const QJsonObject before = ParseObject(AppLocalOptions()->ToJSONString().toUtf8());
    YandexMetricaProbe::Start();

    bed.Tap(o->btSaveConnection);
    // E-mail starts on, so one tap makes the save write "False". The phone switch is untouched and
    // is written as "True".
    bed.Tap(o->btSendEmail);
    bed.Tap(o->btSave);

    // The save ends in the back action.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    // Home stays QR-ready even when the address is written empty, because the running connection
    // is left alone.
    QVERIFY(bed.Home()->QRReady());
    const QJsonObject after = ParseObject(bed.SavedOptions());
    const QString port = bed.Office.portText();
    QCOMPARE(after.value("Options_SaveConnection").toString(),
             saveConnection ? QStringLiteral("True") : QStringLiteral("False"));
    // Without keeping the connection, the address and port are written as empty strings rather
    // than left out.
    QCOMPARE(after.value("ServerAddr").toString(), saveConnection ? Host : QString());
    QCOMPARE(after.value("ServerPort").toString(), saveConnection ? port : QString());
    QCOMPARE(after.value("Options_SendEmail").toString(), QStringLiteral("False"));
    QCOMPARE(after.value("Options_SendPhone").toString(), QStringLiteral("True"));
    // These options belong to the store but must not be added by this save.
    QVERIFY(!after.contains("Options_ScreenOn"));
    QVERIFY(!after.contains("StartAndroidService"));
    const QStringList written{"Options_SaveConnection", "ServerAddr", "ServerPort",
                              "Options_SendEmail", "Options_SendPhone"};
    // Every other key must equal its old value. A key the save added would fail too, because
    // before.value reads it as undefined.
    for (const QString& key : after.keys())
        if (!written.contains(key))
            QVERIFY2(after.value(key) == before.value(key), qPrintable(key));

    const QString b = saveConnection ? QStringLiteral("True") : QStringLiteral("False");
    // Events arrive in this order: e-mail, phone and keep-connection as per-setting events, then a
    // "Настройки" event holding only the keep-connection value, e.g. {"Сохранять
    // подключение":"True"}.
    const QVector<TEvent> expected{
        SettingEvent(QStringLiteral("Отправлять на почту"), false),
        SettingEvent(QStringLiteral("Отправлять на телефон"), true),
        SettingEvent(QStringLiteral("Сохранять подключение"), saveConnection),
        {QStringLiteral("Настройки"), QStringLiteral("{\"Сохранять подключение\":\"%1\"}").arg(b)}};
    QCOMPARE(YandexMetricaProbe::Events(), expected);
}

void tst_ToptionsFramePanel::removalDroppedByRefresh()
{
    TRoadTestBed bed(QJsonObject{{"Options_SendPhone", "False"}});
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Settings);
    const QString idle =
        QStringLiteral("Отключиться от http://%1:%2").arg(Host, bed.Office.portText());
    QTRY_VERIFY(o->btDelConnection->isVisible());
    QCOMPARE(o->btDelConnection->Text(), idle);

    // The first tap marks the removal as pending: the caption asks the user to save, and
    // value_bool becomes true.
    bed.Tap(o->btDelConnection);
    QCOMPARE(o->btDelConnection->Text(), QStringLiteral("Сохраните изменения"));
    QVERIFY(o->btDelConnection->StylesData("value_bool").toBool());
    QVERIFY(!o->btDelConnection->StylesData("need_refresh").toBool());

    // Refresh cancels the pending removal and restores the idle caption.
    bed.Tap(o->btRefresh);
    QCOMPARE(o->btDelConnection->Text(), idle);
    QVERIFY(!o->btDelConnection->StylesData("value_bool").toBool());
    // Refresh turns every switch on and writes the file.
    QCOMPARE(StyleText(o->btSendPhone, "textValue"), QStringLiteral("ВКЛ"));
    // Each switch key must read "True" in the file, even though the bed started with the phone
    // option "False".
    const QJsonObject file = ParseObject(bed.SavedOptions());
    for (const char* key :
         {"Options_SaveConnection", "Options_ScreenOn", "Options_SendEmail", "Options_SendPhone"})
        QCOMPARE(file.value(QLatin1String(key)).toString(), QStringLiteral("True"));
    // Unlike a save, a refresh stays on the screen.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));

    // The save that follows keeps the pairing.
    bed.Tap(o->btSave);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    QVERIFY(bed.Home()->QRReady());
    // The HTTP client still holds the address, so nothing was removed in memory either.
    QCOMPARE(ClnDM->RtcHttpClient->ServerAddr, Host);
    QCOMPARE(ParseObject(bed.SavedOptions()).value("ServerAddr").toString(), Host);
}

void tst_ToptionsFramePanel::removalSaved()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Settings);
    QTRY_VERIFY(o->btDelConnection->isVisible());
    bed.Tap(o->btDelConnection);
    bed.Tap(o->btSave);

    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    QVERIFY(!bed.Home()->QRReady());
    // Once unpaired, Home shows the phone pairing title instead of the QR code.
    QCOMPARE(bed.Home()->lTop->Text(), QStringLiteral("Привязка телефона"));
    QVERIFY(ClnDM->RtcHttpClient->ServerAddr.isEmpty());
    QVERIFY(ClnDM->RtcHttpClient->ServerPort.isEmpty());
    QTRY_VERIFY(!bed.Office.webSocketOpen());
    const QJsonObject file = ParseObject(bed.SavedOptions());
    QCOMPARE(file.value("ServerAddr").toString(), QString());
    QCOMPARE(file.value("ServerPort").toString(), QString());

    // Both final events carry ClientGUID mapped to "Отключились от химчистки". The first is the
    // "Приложение" event and the second is named by that same text.
    const QString json =
        Json(QJsonObject{{ClientGUID, QStringLiteral("Отключились от химчистки")}});
    const QVector<TEvent> events = YandexMetricaProbe::Events();
    // Other events may come first, so only the last two are compared.
    QVERIFY(events.size() >= 2);
    QCOMPARE(events.mid(events.size() - 2),
             (QVector<TEvent>{{QStringLiteral("Приложение"), json},
                              {QStringLiteral("Отключились от химчистки"), json}}));

    // The next showing has no address, so no removal button.
    ShowPage(bed, TOptionsPage::Settings);
    QVERIFY(!o->btDelConnection->Visible());
}

void tst_ToptionsFramePanel::demoServer()
{
    TRoadTestBed bed;
    // The demo server is known by its address alone; any port keeps the
    // fixed one free for the tests that need it.
    QVERIFY(bed.StartPaired(QHostAddress(DemoServerAddr)));
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Settings);
    QTRY_VERIFY(o->btDelConnection->isVisible());
    // With the demo address, the caption names the demo server instead of an http address.
    QCOMPARE(o->btDelConnection->Text(), QStringLiteral("Отключиться от Демо сервера"));

    const QByteArray file = bed.SavedOptions();
    YandexMetricaProbe::Start();
    bed.Tap(o->btSendPhone);
    bed.Tap(o->btSave);
    // On the demo server, the save leaves the file byte for byte as it was, yet the store takes
    // the new value: the option reads false against a default of true.
    QCOMPARE(bed.SavedOptions(), file);
    QCOMPARE(AppLocalOptions()->GetOptionValue(QStringLiteral("Options_SendPhone"), true), false);
    // Only the e-mail and phone events are sent here, without the keep-connection events that
    // saveWritesTheKeys expects.
    QCOMPARE(YandexMetricaProbe::Events(),
             (QVector<TEvent>{SettingEvent(QStringLiteral("Отправлять на почту"), true),
                              SettingEvent(QStringLiteral("Отправлять на телефон"), false)}));

    // Refresh writes even here.
    ShowPage(bed, TOptionsPage::Settings);
    bed.Tap(o->btRefresh);
    const QJsonObject written = ParseObject(bed.SavedOptions());
    QCOMPARE(written.value("Options_SendPhone").toString(), QStringLiteral("True"));
    QCOMPARE(written.value("Options_SaveConnection").toString(), QStringLiteral("True"));
}

void tst_ToptionsFramePanel::everyShowingResetsTestSize()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    // The loop variable is the page shown after leaving. Showing any of the three pages must reset
    // the chosen size.
    for (int page = 0; page < 3; ++page) {
        ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::SpeedTest);
        bed.Tap(o->btTestSize);
        QTRY_VERIFY(o->btFileSize4->isVisible());
        // Choosing 4 MB sets the form's fileSize to 4 and the row caption to "4 MB".
        bed.Tap(o->btFileSize4);
        QCOMPARE(bed.Form->fileSize, 4);
        QCOMPARE(StyleText(o->btTestSize, "Extra"), QStringLiteral("4 MB"));
        bed.Tap(o->btBack);
        // Any showing, even of the settings or log page, resets fileSize to 10 and the caption to
        // "10 MB".
        ShowPage(bed, TOptionsPage(page));
        QCOMPARE(bed.Form->fileSize, 10);
        QCOMPARE(o->btTestSize->StylesData("Extra.Text").toString(), QStringLiteral("10 MB"));
        bed.Tap(o->btBack);
    }
}

void tst_ToptionsFramePanel::saveThatCannotBeWritten_data()
{
    AddScreenSizes();
}

// A save or refresh that cannot write the file says so, logs it, and shows
// nothing of a success: the screen stays, the pairing too.
void tst_ToptionsFramePanel::saveThatCannotBeWritten()
{
    QFETCH(QSize, size);
    // Starts from unscaled styles, so that each data row sees styles scaled only for its own
    // window size.
    ReloadStyleBooks();
    ScaleFactor = 1;
    TRoadTestBed bed(QJsonObject(), size);
    QVERIFY(bed.StartPaired());
    TmainFramePanel* home = bed.Home();
    QTRY_VERIFY(home->QRReady());
    const QByteArray saved = bed.SavedOptions();
    for (int round = 0; round < 2; ++round) {
        // The guard is kept for one round only; the checks after the loop rely on the file being
        // writable again.
        const auto restore = UnwritableOptionsFile();
        OpenFromMenu(bed, home->btOptionsMenu);
        ToptionsFramePanel* o = Options();
        QTRY_VERIFY(o->btSave->isVisible());
        YandexMetricaProbe::Start();
        // The baseline for this round: the save adds one log entry and the refresh adds a second.
        const int logged = bed.LogCount(OptionsNotSavedText());

        SaveWithRemovalRefused(bed, o);
        // A failed check inside the helper returns only from the helper, so the test stops here.
        if (QTest::currentTestFailed())
            return;
        // The two events a save sends are still recorded, though nothing was written.
        QCOMPARE(YandexMetricaProbe::Events(),
                 (QVector<TEvent>{SettingEvent(QStringLiteral("Отправлять на почту"), false),
                                  SettingEvent(QStringLiteral("Отправлять на телефон"), true)}));
        // The screen keeps the turned e-mail switch (off) although the change was not stored.
        QCOMPARE(StyleText(o->btSendEmail, "textValue"), QStringLiteral("ВЫКЛ"));
        // The fault is a directory standing at the options file's path.
        QVERIFY(QFileInfo(OptionsFileName).isDir());
        CloseBoxes(bed);

        // Refresh writes the file as well, so it is refused the same way and logs a second entry.
        bed.Tap(o->btRefresh);
        QTRY_COMPARE(bed.TopMessage(), OptionsNotSavedText());
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));
        QCOMPARE(bed.LogCount(OptionsNotSavedText()), logged + 2);
        QCOMPARE(StyleText(o->btSendEmail, "textValue"), QStringLiteral("ВЫКЛ"));
        CloseBoxes(bed);

        // Leaving keeps the pairing the file still holds.
        bed.Tap(o->btBack);
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
        // Back leaves with the pairing intact: QR ready, the address held and the websocket open.
        QVERIFY(home->QRReady());
        QCOMPARE(ClnDM->RtcHttpClient->ServerAddr, Host);
        QVERIFY(bed.Office.webSocketOpen());
        // Still only the save's two events; the back action sends none.
        QCOMPARE(YandexMetricaProbe::Events().size(), 2);
        QVERIFY(bed.TopMessage().isEmpty());
    }
    // The refused choices are nowhere: a save of anything else writes the
    // options as they were.
    QCOMPARE(AppLocalOptions()->GetOptionValue(QStringLiteral("Options_SendEmail"), QString()),
             ParseObject(saved).value("Options_SendEmail").toString());
    // Setting an unrelated key and saving shows what the store holds. Worked: the saved file ends
    // with "}", so the expected text is the old file without its last byte, with
    // ,"CameraFocus":"True"} appended. A refused choice left in the store would show up as a
    // changed value.
    AppLocalOptions()->SetOptionValue(QStringLiteral("CameraFocus"), true);
    QVERIFY(AppLocalOptions()->Save());
    QCOMPARE(bed.SavedOptions(), saved.chopped(1) + QByteArray(R"(,"CameraFocus":"True"})"));
    // Writable again: the next save goes through.
    OpenFromMenu(bed, home->btOptionsMenu);
    bed.Tap(Options()->btSave);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    QCOMPARE(ParseObject(bed.SavedOptions()).value("ServerAddr").toString(), Host);
    QVERIFY(bed.TopMessage().isEmpty());
}

void tst_ToptionsFramePanel::removalIsOneSave_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("demo");
    QTest::newRow("design size") << QSize(480, 760) << false;
    QTest::newRow("full screen") << QSize(1080, 1920) << false;
    QTest::newRow("demo server") << QSize(480, 760) << true;
}

// The switches and the forgotten pairing reach the file in one save, so no
// moment (a crash, a disk filling between two saves) leaves half of it.
void tst_ToptionsFramePanel::removalIsOneSave()
{
    QFETCH(QSize, size);
    QFETCH(bool, demo);
    ReloadStyleBooks();
    ScaleFactor = 1;
    TRoadTestBed bed(QJsonObject(), size);
    // Pairs with either the demo address or the loopback address; both rounds use the same one.
    const QHostAddress address(demo ? DemoServerAddr : Host);
    QVERIFY(bed.StartPaired(address));
    TmainFramePanel* home = bed.Home();
    for (int round = 0; round < 2; ++round) {
        QTRY_VERIFY(home->QRReady());
        // The e-mail switch is turned too, so the switch and the removal share one save.
        RemoveInOneSave(bed, true);
        if (QTest::currentTestFailed())
            return;
        // Round 0 turns the default-on e-mail switch off, and round 1 turns the stored "off" back
        // on, so the file reads "False" and then "True".
        QCOMPARE(ParseObject(bed.SavedOptions()).value("Options_SendEmail").toString(),
                 round == 0 ? QStringLiteral("False") : QStringLiteral("True"));

        // Paired again for the next round.
        bed.Form->TrySendAndConnec(address.toString(), bed.Office.portText(), QString(), true);
        QTRY_VERIFY(bed.Office.webSocketOpen() && TRoadTestBed::IsConnected());
    }
}

void tst_ToptionsFramePanel::removalThatCannotBeSaved_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<TOptionsFault>("fault");
    QTest::newRow("design size, full disk") << QSize(480, 760) << false << TOptionsFault::FullDisk;
    QTest::newRow("design size, demo server, read-only folder")
        << QSize(480, 760) << true << TOptionsFault::ReadOnlyFolder;
    QTest::newRow("full screen, read-only folder")
        << QSize(1080, 1920) << false << TOptionsFault::ReadOnlyFolder;
    QTest::newRow("full screen, demo server, full disk")
        << QSize(1080, 1920) << true << TOptionsFault::FullDisk;
}

// A removal whose save is refused leaves the pairing whole, in the file and
// in the store (so no later save writes half of it), and the terminal
// connected; it says so and stays. Writable again, the removal goes through
// in one save.
void tst_ToptionsFramePanel::removalThatCannotBeSaved()
{
    QFETCH(QSize, size);
    QFETCH(bool, demo);
    QFETCH(TOptionsFault, fault);
    ReloadStyleBooks();
    ScaleFactor = 1;
    TRoadTestBed bed(QJsonObject(), size);
    const QString addr = demo ? DemoServerAddr : Host;
    QVERIFY(bed.StartPaired(QHostAddress(addr)));
    TmainFramePanel* home = bed.Home();
    QTRY_VERIFY(home->QRReady());
    const QString port = bed.Office.portText();
    // The expected values, in the order held reads its keys: ServerAddr, ServerPort,
    // RealServerAddr, ClientGUID and LocalOptions.
    const QStringList pairing{addr, port, addr, TFakeBackOffice::DefaultClientGUID(),
                              QStringLiteral("1")};
    // held takes any callable from a key to a string, so the same list can be read from the store
    // here and from the written file below.
    const auto held = [](const auto& value) {
        QStringList values;
        for (const char* key :
             {"ServerAddr", "ServerPort", "RealServerAddr", "ClientGUID", "LocalOptions"})
            values << value(QString::fromLatin1(key));
        return values;
    };
    const auto inStore = [](const QString& key) {
        return AppLocalOptions()->GetOptionValue(key, QStringLiteral("<none>"));
    };
    for (int round = 0; round < 2; ++round) {
        const QByteArray file = bed.SavedOptions();
        {
            // The fault is active only inside this block; leaving the block makes saving possible
            // again.
            TOptionsSaveFault refused(fault);
            QVERIFY(refused.Active());
            OpenFromMenu(bed, home->btOptionsMenu);
            ToptionsFramePanel* o = Options();
            QTRY_VERIFY(o->btDelConnection->isVisible());
            YandexMetricaProbe::Start();

            SaveWithRemovalRefused(bed, o);
            if (QTest::currentTestFailed())
                return;
            // The refused save leaves the file byte for byte as it was, and the store's pairing
            // values whole.
            QCOMPARE(bed.SavedOptions(), file);
            QCOMPARE(held(inStore), pairing);
            // The e-mail choice never reached the store either: its key reads as missing.
            QCOMPARE(inStore("Options_SendEmail"), QStringLiteral("<none>"));
            QCOMPARE(ClnDM->RtcHttpClient->ServerAddr, addr);
            QCOMPARE(ServerIP()->RealAddres(), addr);
            QVERIFY(bed.Office.webSocketOpen());
            // Only the two events every save sends; no disconnection.
            QCOMPARE(YandexMetricaProbe::Events().size(), 2);
            CloseBoxes(bed);

            // The back button now leaves without the removal.
            bed.Tap(o->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
            QVERIFY(home->QRReady());
            QVERIFY(bed.Office.webSocketOpen());
            QCOMPARE(YandexMetricaProbe::Events().size(), 2);
            QVERIFY(bed.TopMessage().isEmpty());
        }
        // Writable again: a save of anything writes the pairing whole.
        AppLocalOptions()->SetOptionValue(QStringLiteral("CameraFocus"), round == 0);
        QVERIFY(AppLocalOptions()->Save());
        const QJsonObject written = ParseObject(bed.SavedOptions());
        QCOMPARE(held([&written](const QString& key) {
                     return written.value(key).toString(QStringLiteral("<none>"));
                 }),
                 pairing);
    }

    // After two refused rounds, a removal with a writable file must still go through in one save.
    RemoveInOneSave(bed, false);
}

void tst_ToptionsFramePanel::speedTestRoad()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    for (int round = 0; round < 2; ++round) {
        // Each round shows the page afresh, so round 1 also checks that the previous result was
        // cleared.
        ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::SpeedTest);
        QCOMPARE(TwoPart(o->lblOutSize), QStringLiteral("Отправлено данных|00,00 MB"));
        QCOMPARE(TwoPart(o->lblOutTime), QStringLiteral("Время отправки|0 сек"));
        QCOMPARE(StyleText(o->lblOutSize, "Data"), QStringLiteral("00,00 MB"));
        QCOMPARE(TwoPart(o->lblOutHeader), QStringLiteral("Отправка данных|") + QChar(0xE056));
        bed.Tap(o->btTestSize);
        QTRY_VERIFY(o->btFileSize2->isVisible());
        bed.Tap(o->btFileSize2);
        // Counts earlier requests to the camera module endpoint, so that exactly one new request
        // per test can be checked.
        const int before = bed.Office.requests(TFakeBackOffice::CameraModule).size();

        bed.Tap(o->btnSpeedTest);
        // The activity overlay shows at once, and the test is given up to 20 s to finish.
        QVERIFY(TActivityDialog::IsShown());
        QTRY_VERIFY_WITH_TIMEOUT(!TActivityDialog::IsShown(), 20000);
        QCOMPARE(bed.Office.requests(TFakeBackOffice::CameraModule).size(), before + 1);
        QTRY_COMPARE(o->lblOutSize->Text(), QStringLiteral("Отправленно данных"));
        // "2,00 MB" is the 2 MB size chosen above, in the comma format.
        QCOMPARE(StyleText(o->lblOutSize, "Data"), QStringLiteral("2,00 MB"));
        // The speed is checked only by its unit suffix, since the measured time varies.
        QVERIFY(o->SpeedOut->Text().endsWith(QStringLiteral("bit/s")));
        QVERIFY(StyleText(o->lblOutTime, "Data").endsWith(QStringLiteral(" сек")));
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));
        bed.Tap(o->btBack);
    }
}

void tst_ToptionsFramePanel::resultLabels_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("seconds");
    // Worked: 10 * 1048576 bytes shows as "10,00 MB" and 2500 ms as "2,50 сек". 512 bytes takes no
    // prefix and shows as "512,00 B", and a time of 0 gives a speed of "0,00 bit/s".
    QTest::newRow("10 MB in 2500 ms")
        << qint64(10 * 1048576) << qint64(2500) << QChar(',') << "35,20 Mbit/s"
        << "10,00 MB"
        << "2,50 сек";
    QTest::newRow("2 MB in 8000 ms")
        << qint64(2097152) << qint64(8000) << QChar(',') << "2,20 Mbit/s"
        << "2,00 MB"
        << "8,00 сек";
    QTest::newRow("512 bit/s, no prefix")
        << qint64(512) << qint64(8800) << QChar(',') << "512,00 bit/s"
        << "512,00 B"
        << "8,80 сек";
    QTest::newRow("no time") << qint64(10 * 1048576) << qint64(0) << QChar(',') << "0,00 bit/s"
                             << "10,00 MB"
                             << "0,00 сек";
    // The same figures as the first row, with '.' as the separator.
    QTest::newRow("point separator")
        << qint64(10 * 1048576) << qint64(2500) << QChar('.') << "35.20 Mbit/s"
        << "10.00 MB"
        << "2.50 сек";
}

void tst_ToptionsFramePanel::resultLabels()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, time);
    QFETCH(QChar, separator);
    QFETCH(QString, speed);
    QFETCH(QString, size);
    QFETCH(QString, seconds);
    // The separator is swapped for this row and restored right after the message. The labels
    // formatted during the message use it, while the texts reset later use the comma again.
    const TFormatSettings saved = MarshalFormatSettings();
    TFormatSettings fs = saved;
    fs.DecimalSeparator = separator;
    SetMarshalFormatSettings(fs);
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::SpeedTest);
    // Opens the wait overlay under the speed-test key. The message must close it, which is checked
    // below.
    StartSystemWaitEx(QStringLiteral("Отправка файла"), WaitKey::SpeedTest);
    // Through the home screen's listener, as the server link sends it.
    TMessageManager::DefaultManager().SendMessage(
        nullptr,
        TSpeedTestMessage(QJsonObject{{"Type", 1}, {"FileSize", fileSize}, {"Time", time}}));
    SetMarshalFormatSettings(saved);
    QVERIFY(!TActivityDialog::IsShown());
    QCOMPARE(o->SpeedOut->Text(), speed);
    QCOMPARE(TwoPart(o->lblOutSize), QStringLiteral("Отправленно данных|") + size);
    QCOMPARE(TwoPart(o->lblOutTime), QStringLiteral("Время отправки|") + seconds);
    QCOMPARE(StyleText(o->lblOutTime, "Data"), seconds);
    // unit is the text after the space, e.g. "MB" from "10,00 MB"; the log line holds the number
    // and the unit as separate arguments.
    const QString unit = size.section(QLatin1Char(' '), 1);
    QVERIFY(bed.Log().contains(
        QStringLiteral("Отправлен тестовый файл размером %1 %2, время отправки %3")
            .arg(size.section(QLatin1Char(' '), 0, 0), unit, seconds)));
    // A new showing resets the labels but not the speed.
    bed.Tap(o->btBack);
    ShowPage(bed, TOptionsPage::SpeedTest);
    QCOMPARE(TwoPart(o->lblOutSize), QStringLiteral("Отправлено данных|00,00 MB"));
    QCOMPARE(o->SpeedOut->Text(), speed);
}

void tst_ToptionsFramePanel::sizeList()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::SpeedTest);
    const QList<TListBoxItem*> items = o->FileSizeItems();
    // ticked collects the captions of the items whose tick icon shows; exactly one caption is
    // expected.
    auto ticked = [&items] {
        QStringList t;
        for (TListBoxItem* i : items)
            if (StylePartVisible(i, "iIcon"))
                t << i->Text();
        return t;
    };
    for (int round = 0; round < 2; ++round) {
        bed.Tap(o->btTestSize);
        QTRY_VERIFY(o->pnlFileSizeSelect->isVisible());
        // While the list is open, back closes the list: SetTrueBack is true, the back button shows
        // the close glyph and the title changes.
        QVERIFY(o->SetTrueBack());
        QCOMPARE(o->btBack->Text(), GlyphCloseSub);
        QCOMPARE(o->lTop->Text(), QStringLiteral("Пользовательские настройки"));
        // Round 0 shows the default 10 MB ticked, and round 1 the 4 MB chosen in round 0.
        QCOMPARE(ticked(), QStringList{round == 0 ? "10 MB" : "4 MB"});
        QCOMPARE(StyleText(items[0], "iIcon"), QString(QChar(0xE1C7)));
        // The list rule.
        QCOMPARE(StyleCorners(items.first()), TCorner::TopLeft | TCorner::TopRight);
        // The middle item at index 2 has no rounded corner, the first has the top two and the last
        // has the bottom two.
        QCOMPARE(StyleCorners(items[2]), TCorners());
        QCOMPARE(StyleCorners(items.last()), TCorner::BottomLeft | TCorner::BottomRight);
        // A separator line shows below item 3 but not below the last item.
        QVERIFY(StylePartVisible(items[3], "rBottom"));
        QVERIFY(!StylePartVisible(items.last(), "rBottom"));
        if (round == 0) {
            bed.Tap(o->btFileSize4);
            QCOMPARE(StyleText(o->btTestSize, "Extra"), QStringLiteral("4 MB"));
            QCOMPARE(bed.Form->fileSize, 4);
        } else {
            // A press on the dimmed area below the items.
            const QPoint below(o->pnlFileSizeSelect->width() / 2,
                               o->pnlFileSizeSelect->height() - 20);
            // A tap 20 pixels above the panel's bottom edge, below the items, closes the list and
            // leaves the size at 4.
            bed.Tap(o->pnlFileSizeSelect, below);
            QCOMPARE(bed.Form->fileSize, 4);
        }
        QVERIFY(!o->pnlFileSizeSelect->Visible());
        QVERIFY(!o->SetTrueBack());
        QCOMPARE(o->btBack->Text(), GlyphBack);
        QCOMPARE(o->lTop->Text(), QStringLiteral("Тест соединения"));
    }
    // The back action closes an open list and stays on the page.
    bed.Tap(o->btTestSize);
    QTRY_VERIFY(o->pnlFileSizeSelect->isVisible());
    bed.Tap(o->btBack);
    QVERIFY(!o->pnlFileSizeSelect->Visible());
    QCOMPARE(o->btBack->Text(), GlyphBack);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));
    bed.Tap(o->btBack);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
}

void tst_ToptionsFramePanel::connectionInfoRows_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("fontSize");
    QTest::addColumn<float>("minHeight");
    QTest::addColumn<float>("captionExtra");
    // Design size last: the styles stay scaled for the tests after it.
    QTest::newRow("scale 1.5") << QSize(720, 1140) << 27.0f << 45.0f << 7.0f;
    QTest::newRow("design size") << QSize(480, 760) << 18.0f << 30.0f << 5.0f;
}

void tst_ToptionsFramePanel::connectionInfoRows()
{
    QFETCH(QSize, size);
    QFETCH(float, fontSize);
    QFETCH(float, minHeight);
    QFETCH(float, captionExtra);
    // Each row starts from unscaled styles.
    ReloadStyleBooks();
    ScaleFactor = 1;
    TRoadTestBed bed(QJsonObject(), size);
    QVERIFY(bed.StartPaired());
    // ConnectionInfo lines have the form "caption:=value\r\n". The address value ends with a
    // space, and the expected row value keeps that space.
    const QString info = ServerIP()->ConnectionInfo();
    const QString address = QStringLiteral("%1:%2 ").arg(Host, bed.Office.portText());
    QVERIFY(info.contains(QStringLiteral("Адрес подключения:=") + address + "\r\n"));
    for (int round = 0; round < 2; ++round) {
        ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::SpeedTest);
        // The rows come in this order: application, user, local options, connection address and
        // start time.
        const QList<TLabel*> labels = o->InfoLabels();
        QStringList shown;
        for (TLabel* l : labels)
            shown << TwoPart(l);
        const QStringList expected{QStringLiteral("Приложение:|Приёмщик"),
                                   QStringLiteral("Пользователь:|Администратор"),
                                   QStringLiteral("Локальные настройки:|1"),
                                   QStringLiteral("Адрес подключения:|") + address,
                                   QStringLiteral("Время старта приложения:|12.12.2026 09:00:00")};
        QCOMPARE(shown, expected);
        for (TLabel* l : labels) {
            // Each row must sit in the layout's child container.
            QCOMPARE(l->parentWidget(), o->LayoutInfo->ChildContainer());
            // The set and the resulting font size both equal the scaled size, so no style
            // overrides it.
            QCOMPARE(l->GetTextSettings().Font.Size, fontSize);
            QCOMPARE(l->ResultingTextSettings().Font.Size, fontSize);
            QVERIFY(l->Height() >= minHeight);
            auto text = l->FindStyleResource<TText>(QStringLiteral("Text"));
            QVERIFY(text);
            // The caption part is exactly as wide as its text plus the scaled extra, e.g. 5 at the
            // design size.
            QCOMPARE(text->Width(),
                     TextWidth(text->GetTextSettings().Font, l->Text()) + captionExtra);
        }
        // Row 3 is the connection address row.
        QCOMPARE(StyleText(labels[3], "Data"), address);
        bed.Tap(o->btBack);
    }
}

void tst_ToptionsFramePanel::speedTestPageLayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("part");
    // Design size last: the styles stay scaled for the tests after it.
    for (const QSize& size : {QSize(1080, 1920), QSize(480, 760)})
        for (const char* part : {"header", "result rows", "size list"})
            QTest::addRow("%dx%d %s", size.width(), size.height(), part)
                << size << QString::fromLatin1(part);
}

// The parts of the page's two-part labels and of the size list as laid out,
// reached from the home screen's menu twice.
void tst_ToptionsFramePanel::speedTestPageLayout()
{
    QFETCH(QSize, size);
    QFETCH(QString, part);
    ReloadStyleBooks();
    ScaleFactor = 1;
    TRoadTestBed bed(QJsonObject(), size);
    QVERIFY(bed.StartPaired());
    TmainFramePanel* home = bed.Home();
    QTRY_VERIFY(home->QRReady());
    // s() scales a design unit and truncates it to int, matching the integer pixel rects compared
    // below.
    const auto s = [](float v) { return int(ScaleValue(v)); };
    for (int round = 0; round < 2; ++round) {
        // Reached through the menu's connection info item rather than through ShowPage.
        bed.Tap(home->btMenu);
        QTRY_VERIFY(home->btConnectInfo->isVisible());
        bed.Tap(home->btConnectInfo);
        ToptionsFramePanel* o = Options();
        QVERIFY(o);
        QTRY_COMPARE(o->lTop->Text(), QStringLiteral("Тест соединения"));
        // Round 1 first shows a result (10 MB in 2500 ms), so the layout is also checked with the
        // result texts in place.
        if (round == 1) {
            TMessageManager::DefaultManager().SendMessage(
                nullptr, TSpeedTestMessage(
                             QJsonObject{{"Type", 1}, {"FileSize", 10 * 1048576}, {"Time", 2500}}));
            QCOMPARE(o->lblOutSize->Text(), QStringLiteral("Отправленно данных"));
        }

        if (part == QLatin1String("header")) {
            // Glyph, 5 units, the caption from its left edge, 3 units.
            TLabel* head = o->lblOutHeader;
            const QRect glyph = PartRect(head, "Data");
            const QRect caption = PartRect(head, "Text");
            QCOMPARE(glyph.left(), 0);
            QCOMPARE(glyph.width(), s(21));
            QCOMPARE(caption.left(), glyph.left() + glyph.width() + s(5));
            // One pixel of slack is allowed for the caption's right edge against the label width.
            QVERIFY2(qAbs(caption.left() + caption.width() + s(3) - head->width()) <= 1,
                     qPrintable(QStringLiteral("%1 + %2 in %3")
                                    .arg(caption.left())
                                    .arg(caption.width())
                                    .arg(head->width())));
            QCOMPARE(caption.top(), 0);
            QCOMPARE(caption.height(), head->height());
            // The caption's ink must start within 4 units of its part's left edge.
            QVERIFY(PartInk(head, "Text").left() <= s(4));
        } else if (part == QLatin1String("result rows")) {
            // Caption, 5 units, dashes, 5 units, value.
            for (TLabel* row : {o->lblOutSize, o->lblOutTime}) {
                const QString what = row->Text();
                const QRect text = PartRect(row, "Text");
                const QRect dashes = PartRect(row, "Delim");
                const QRect value = PartRect(row, "Data");
                QCOMPARE(text.left(), 0);
                QCOMPARE(dashes.left(), text.left() + text.width() + s(5));
                QCOMPARE(value.left(), dashes.left() + dashes.width() + s(5));
                // The value part is 126 units wide and ends exactly at the row's right edge.
                QCOMPARE(value.width(), s(126));
                QCOMPARE(value.left() + value.width(), row->width());
                // The dashes run from edge to edge of their part, with no "…"
                // below them, and the value begins at the left of its part.
                const QRect dashInk = PartInk(row, "Delim");
                QVERIFY2(dashInk.left() <= s(2), qPrintable(what));
                // The dash ink must end within 8 units of its part's right edge.
                QVERIFY2(dashes.width() - (dashInk.left() + dashInk.width()) <= s(8),
                         qPrintable(QStringLiteral("%1: ink to %2 of %3")
                                        .arg(what)
                                        .arg(dashInk.left() + dashInk.width())
                                        .arg(dashes.width())));
                // The dash ink is at most 4 units tall, so a second wrapped line would fail the
                // check.
                QVERIFY2(dashInk.height() <= s(4), qPrintable(what));
                QVERIFY2(PartInk(row, "Data").left() <= s(3), qPrintable(what));
            }
        }
        // The header and result-row cases end here; only the size list case goes on to the checks
        // below.
        if (part != QLatin1String("size list")) {
            bed.Tap(o->btBack);
            QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
            continue;
        }

        // The size list: only the chosen item shows its tick, and every
        // caption keeps the style's left margin beside whatever is left of it.
        const auto checkList = [&](TListBoxItem* chosen) {
            for (TListBoxItem* item : o->FileSizeItems()) {
                const bool ticked = StylePartVisible(item, "iIcon");
                QCOMPARE(ticked, item == chosen);
                auto text = item->FindStyleResource<TText>(QStringLiteral("text"));
                QVERIFY(text);
                // The caption margin is 56 units. A ticked item's caption starts 56 units after
                // its icon's right edge, and an unticked one 56 units from the left.
                QCOMPARE(text->Margins().Left(), float(s(56)));
                const QRect icon = PartRect(item, "iIcon");
                const int column = ticked ? icon.left() + icon.width() : 0;
                QCOMPARE(PartRect(item, "text").left(), column + s(56));
                QCOMPARE(icon.width(), s(56));
            }
        };
        // The size row: caption, 12 units, the chosen size up to the right edge.
        const QRect caption = PartRect(o->btTestSize, "Text");
        const QRect chosen = PartRect(o->btTestSize, "Extra");
        QCOMPARE(caption.left(), 0);
        QCOMPARE(caption.width(), s(271));
        QCOMPARE(chosen.left(), caption.left() + caption.width() + s(12));
        QCOMPARE(chosen.left() + chosen.width(), o->btTestSize->width());
        // The ink of the chosen size must end within 4 units of its part's right edge.
        QVERIFY(chosen.width() - PartInk(o->btTestSize, "Extra").right() <= s(4));
        bed.Tap(o->btTestSize);
        QTRY_VERIFY(o->pnlFileSizeSelect->isVisible());
        // btFileSize is the item ticked by default on a fresh showing.
        checkList(o->btFileSize);
        // A failed QCOMPARE inside the lambda returns only from the lambda, so the test stops
        // here.
        if (QTest::currentTestFailed())
            return;
        bed.Tap(o->btFileSize4);
        QVERIFY(!o->pnlFileSizeSelect->Visible());
        bed.Tap(o->btTestSize);
        QTRY_VERIFY(o->pnlFileSizeSelect->isVisible());
        checkList(o->btFileSize4);
        if (QTest::currentTestFailed())
            return;
        // Choosing 6 MB ends the round; the next round's showing starts again from the reset size.
        bed.Tap(o->btFileSize6);
        QCOMPARE(StyleText(o->btTestSize, "Extra"), QStringLiteral("6 MB"));
        bed.Tap(o->btBack);
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    }
}

void tst_ToptionsFramePanel::failedTestWithdrawsOverlay()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::SpeedTest);
    // The camera module answers 500, so the speed test fails.
    bed.Office.setAnswer(TFakeBackOffice::CameraModule,
                         TFakeAnswer::status(500, "Internal Server Error"));
    bed.Tap(o->btnSpeedTest);
    QVERIFY(TActivityDialog::IsShown());
    QTRY_VERIFY_WITH_TIMEOUT(!TActivityDialog::IsShown(), 20000);
    QTRY_COMPARE(bed.TopMessage(), QStringLiteral("Не удалось проверить скорость соединения"));
    // After the failure the labels keep their initial texts.
    QCOMPARE(TwoPart(o->lblOutSize), QStringLiteral("Отправлено данных|00,00 MB"));
}

void tst_ToptionsFramePanel::logNewestFirstAndRefresh()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    for (int round = 0; round < 2; ++round) {
        // Clears the shared log so that the memo shows just these lines.
        LogLines().Clear();
        AddLog(QStringLiteral("first"));
        AddLog(QStringLiteral("second"));
        ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Log);
        QCOMPARE(o->lTop->Text(), QStringLiteral("Лог работы"));
        QCOMPARE(o->memLog->Lines().size(), 2);
        // The newest line comes first.
        QCOMPARE(MemoTextAt(o, 0), QStringLiteral("second"));
        QCOMPARE(MemoTextAt(o, 1), QStringLiteral("first"));
        QCOMPARE(o->btStopUpdate->Text(), GlyphRunning);
        // Tag 0 with the running glyph means refreshing; a tap sets Tag 1 and the paused glyph.
        QCOMPARE(o->btStopUpdate->Tag(), 0);
        AddLog(QStringLiteral("third"));
        // The timer picks up the new line without a new showing.
        QTRY_COMPARE(MemoTextAt(o, 0), QStringLiteral("third"));
        bed.Tap(o->btBack);
        QVERIFY(!o->UpdateLogTimer->Enabled());
    }
}

void tst_ToptionsFramePanel::logPauseResumeClear()
{
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    LogLines().Clear();
    AddLog(QStringLiteral("before pause"));
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Log);
    bed.Tap(o->btStopUpdate);
    QCOMPARE(o->btStopUpdate->Text(), GlyphPaused);
    QCOMPARE(o->btStopUpdate->Tag(), 1);
    QVERIFY(!o->UpdateLogTimer->Enabled());
    const QStringList paused = o->memLog->Lines();
    AddLog(QStringLiteral("while paused"));
    // Waits more than a second so that any refresh would already have shown the new line.
    QTest::qWait(1300);
    QCOMPARE(o->memLog->Lines(), paused);

    bed.Tap(o->btStopUpdate);
    QCOMPARE(o->btStopUpdate->Text(), GlyphRunning);
    QVERIFY(o->UpdateLogTimer->Enabled());
    // Resuming shows the line added while the refresh was paused.
    QTRY_COMPARE(MemoTextAt(o, 0), QStringLiteral("while paused"));

    bed.Tap(o->btCleanLog);
    // The memo may be empty either as no lines or as empty text.
    QVERIFY(o->memLog->Lines().isEmpty() || o->memLog->Text().isEmpty());
    // Clearing empties the shared log too, not only the memo.
    QCOMPARE(LogLines().Count(), 0);
    // Still refreshing: a later line shows up.
    AddLog(QStringLiteral("after clear"));
    QTRY_COMPARE(MemoTextAt(o, 0), QStringLiteral("after clear"));

    // A new showing starts the refresh again after a pause.
    bed.Tap(o->btStopUpdate);
    bed.Tap(o->btBack);
    ShowPage(bed, TOptionsPage::Log);
    QCOMPARE(o->btStopUpdate->Text(), GlyphRunning);
    QVERIFY(o->UpdateLogTimer->Enabled());
}

// A fake of both support services and what a send needs to reach it.
struct TSupportBed
{
    // The fake serves both the upload and the chat endpoints; Dir holds the CA file and the Logs
    // folder and is removed along with the bed.
    TFakeSupport Server;
    QTemporaryDir Dir;
    QString CaFile;
    QString Folder;

    // The paths are set before the checks. The result is false if the temporary directory, the
    // certificate or the listen fails.
    bool Listen()
    {
        CaFile = Dir.filePath(QStringLiteral("support-ca.pem"));
        Folder = Dir.filePath(QStringLiteral("Logs"));
        return Dir.isValid() && TFakeSupport::WriteCertificate(CaFile) && Server.listen();
    }
    // Points the screen's next sends at the fake.
    void Attach(ToptionsFramePanel* o, int timeoutMs = 60000)
    {
        // Server is the context object, so the lambda runs on every LogSendStarting for as long as
        // the server lives. It points the folder, both hosts, the extra CA and the timeout at the
        // fake. Tests attach once, in round 0, because the same panel is reused on later showings.
        QObject::connect(o, &ToptionsFramePanel::LogSendStarting, &Server,
                         [this, timeoutMs](TSupportLogSend* send) {
                             send->SetFolder(Folder);
                             send->SetFilesHost(Server.origin());
                             send->SetCrmHost(Server.origin());
                             send->SetExtraCaFile(CaFile);
                             send->SetTimeoutMs(timeoutMs);
                         });
    }
};

void tst_ToptionsFramePanel::logSend_data()
{
    QTest::addColumn<int>("uploadStatus");
    QTest::addColumn<int>("chatStatus");
    QTest::addColumn<QString>("message");
    // Each row gives the upload status, the chat status and the expected box text.
    QTest::newRow("sent") << 200 << 200 << "Логи успешно отправлены!";
    QTest::newRow("upload refused")
        << 500 << 200 << "Ошибка отправки архива на демостенд. Статус отправке=500";
    QTest::newRow("chat refused") << 200 << 403
                                  << "Ошибка отправки сообщения в Битрикс. Статус отправки=403";
    QTest::newRow("upload redirected")
        << 302 << 200 << "Ошибка отправки архива на демостенд. Статус отправке=302";
    QTest::newRow("upload redirected, method kept")
        << 307 << 200 << "Ошибка отправки архива на демостенд. Статус отправке=307";
    QTest::newRow("chat redirected")
        << 200 << 302 << "Ошибка отправки сообщения в Битрикс. Статус отправки=302";
}

void tst_ToptionsFramePanel::logSend()
{
    QFETCH(int, uploadStatus);
    QFETCH(int, chatStatus);
    QFETCH(QString, message);
    TSupportBed support;
    QVERIFY(support.Listen());
    support.Server.setUploadStatus(uploadStatus);
    support.Server.setChatStatus(chatStatus);
    // A redirect target on the fake's own origin: a followed redirect would add a request counted
    // below.
    support.Server.setRedirectLocation(support.Server.origin().toLatin1() + "/elsewhere");
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    // The send counts as sent only when both answers are 200.
    const bool sent = uploadStatus == 200 && chatStatus == 200;
    for (int round = 0; round < 2; ++round) {
        LogLines().Clear();
        AddLog(QStringLiteral("старая строка"));
        AddLog(QStringLiteral("новая строка"));
        ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Log);
        if (round == 0)
            support.Attach(o);
        // Pausing keeps the memo fixed while the archive is made; the memo must hold both lines.
        bed.Tap(o->btStopUpdate);
        const QStringList memo = o->memLog->Lines();
        QCOMPARE(memo.size(), 2);
        const qsizetype before = support.Server.uploads().size();
        bed.Tap(o->btSendLog);
        QTRY_VERIFY_WITH_TIMEOUT(!o->Sending(), 30000);
        QTRY_COMPARE(bed.TopMessage(), message);
        QCOMPARE(FrameManager()->ActiveTag(),
                 sent ? int(ScreenTag::Home) : int(ScreenTag::Options));

        // Every archive stays until a chat message has announced it; one
        // that stays goes again after the next send's own.
        const QList<TSupportRequest> uploads = support.Server.uploads();
        // Worked: for "chat refused" (upload 200), round 0 adds 1 upload, and round 1 adds its own
        // upload plus the archive kept from round 0, so 2. A refused upload adds just 1 each
        // round.
        QCOMPARE(uploads.size(), before + 1 + (uploadStatus == 200 && !sent ? round : 0));
        // The folder keeps one more archive per failed round.
        QCOMPARE(QDir(support.Folder).entryList({QStringLiteral("LogZAzuz_*.zip")}).size(),
                 sent ? 0 : round + 1);
        // The first new upload is this round's own archive. Its log entry holds the memo lines
        // joined by CRLF, ending with one more CRLF.
        const QList<TZipEntry> entries = TFakeSupport::ZipEntries(uploads.at(before).Body);
        const auto log = std::find_if(entries.cbegin(), entries.cend(), [](const TZipEntry& e) {
            return e.Name == QStringLiteral("DOviza.log");
        });
        QVERIFY(log != entries.cend());
        QCOMPARE(log->Data, (memo.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        // The chat is tried only after a 200 upload, once per round.
        QCOMPARE(support.Server.chats().size(), uploadStatus == 200 ? round + 1 : 0);
        // A redirect is not followed: nothing goes anywhere else.
        QCOMPARE(support.Server.requests().size(), uploads.size() + support.Server.chats().size());
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
        // A failed send stays on the screen, so it is left by back; a successful one has already
        // gone home.
        if (!sent)
            bed.Tap(o->btBack);
    }
}

void tst_ToptionsFramePanel::logSendBlocksInputUntilFinished()
{
    TSupportBed support;
    QVERIFY(support.Listen());
    // The silent fake never answers, so with the 1500 ms timeout the send fails on its own.
    support.Server.setSilent(true);
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Log);
    support.Attach(o, 1500);
    QTRY_VERIFY(o->btSendLog->isVisible());
    bed.Tap(o->btSendLog);
    // Sending is already true when the tap returns.
    QVERIFY(o->Sending());
    // Neither the back button nor the back key does anything meanwhile.
    bed.Tap(o->btBack);
    QTest::keyClick(bed.Window(), Qt::Key_Back);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));
    QVERIFY(o->Sending());
    QTRY_VERIFY_WITH_TIMEOUT(!o->Sending(), 30000);
    // A failure box appears once the timeout ends the send.
    QTRY_VERIFY(!bed.TopMessage().isEmpty());
    // A failed send leaves the page as it was, and it answers again.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Options));
    QCOMPARE(o->TabControl->ActiveTab(), o->tiLogs);
    while (CloseTopModal(nullptr))
        QTest::qWait(5);
    QTRY_VERIFY(bed.TopMessage().isEmpty());
    bed.Tap(o->btBack);
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
}

void tst_ToptionsFramePanel::logSentWhileAnotherScreenShows()
{
    // The about screen shows: its text is found wherever the build is.
    TAboutTextTree about;
    QVERIFY(about.IsValid());
    TSupportBed support;
    QVERIFY(support.Listen());
    TRoadTestBed bed;
    QVERIFY(bed.StartPaired());
    ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Log);
    support.Attach(o);
    // The back office shows a receipt as the send begins.
    connect(o, &ToptionsFramePanel::LogSendStarting, o,
            [] { ShowUniForm(ScreenTag::About, ScreenTag::Home); });
    bed.Tap(o->btSendLog);
    // Checked at once: the handler switched screens synchronously, during the tap.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::About));
    QTRY_VERIFY_WITH_TIMEOUT(!o->Sending(), 30000);
    QTRY_COMPARE(bed.TopMessage(), QStringLiteral("Логи успешно отправлены!"));
    QCOMPARE(support.Server.chats().size(), 1);
    // A successful send does not pull the terminal back home while another screen shows.
    QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::About));
}

void tst_ToptionsFramePanel::logClearedThenSent_data()
{
    AddScreenSizes();
}

// "Очистить", then "Отправить лог": the log in the archive is empty.
void tst_ToptionsFramePanel::logClearedThenSent()
{
    QFETCH(QSize, size);
    ReloadStyleBooks();
    ScaleFactor = 1;
    TSupportBed support;
    QVERIFY(support.Listen());
    TRoadTestBed bed(QJsonObject(), size);
    QVERIFY(bed.StartPaired());
    TmainFramePanel* home = bed.Home();
    QTRY_VERIFY(home->QRReady());
    for (int round = 0; round < 2; ++round) {
        AddLog(QStringLiteral("строка до очистки"));
        OpenFromMenu(bed, home->btShowLog);
        ToptionsFramePanel* o = Options();
        if (round == 0)
            support.Attach(o);
        QTRY_VERIFY(o->btCleanLog->isVisible());
        QVERIFY(!o->memLog->Text().isEmpty());
        // The sentinel tells a send that never started from one that started with an empty memo.
        QString memoAtSend = QStringLiteral("<not sent>");
        // Records the memo as the send starts. The connection is dropped right after the tap,
        // because round 1 reuses the same panel.
        const auto watch = connect(o, &ToptionsFramePanel::LogSendStarting, o,
                                   [&memoAtSend, o] { memoAtSend = o->memLog->Text(); });

        bed.Tap(o->btCleanLog);
        bed.Tap(o->btSendLog);
        disconnect(watch);
        // The memo was empty at send time, so the cleared log is what goes out.
        QCOMPARE(memoAtSend, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!o->Sending(), 30000);
        QTRY_COMPARE(bed.TopMessage(), QStringLiteral("Логи успешно отправлены!"));
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));

        const QList<TSupportRequest> uploads = support.Server.uploads();
        // One upload per round, with this round's upload last.
        QCOMPARE(uploads.size(), round + 1);
        const QList<TZipEntry> entries = TFakeSupport::ZipEntries(uploads.last().Body);
        const auto log = std::find_if(entries.cbegin(), entries.cend(), [](const TZipEntry& e) {
            return e.Name == QStringLiteral("DOviza.log");
        });
        QVERIFY(log != entries.cend());
        QCOMPARE(log->Data, QByteArray());
        CloseBoxes(bed);
    }
}

void tst_ToptionsFramePanel::logSendDescribesConnectionAfterUpload_data()
{
    AddScreenSizes();
}

// The terminal reconnects elsewhere while the archive goes: the chat message
// names the address it has once the upload has returned.
void tst_ToptionsFramePanel::logSendDescribesConnectionAfterUpload()
{
    QFETCH(QSize, size);
    ReloadStyleBooks();
    ScaleFactor = 1;
    TSupportBed support;
    QVERIFY(support.Listen());
    TRoadTestBed bed(QJsonObject(), size);
    QVERIFY(bed.StartPaired());
    for (int round = 0; round < 2; ++round) {
        const QString address = ServerIP()->RealAddres();
        const QString port = ServerIP()->Port();
        const QString moved = QStringLiteral("127.0.0.%1").arg(50 + round);
        ToptionsFramePanel* o = ShowPage(bed, TOptionsPage::Log);
        if (round == 0)
            support.Attach(o);
        QTRY_VERIFY(o->btSendLog->isVisible());
        const QMetaObject::Connection reconnect =
            connect(&support.Server, &TFakeSupport::requestReceived, this, [&](int index) {
                if (support.Server.requests().at(index).Target.startsWith(
                        TFakeSupport::UploadPath)) {
                    ServerIP()->SetRealAddres(moved);
                    ServerIP()->SetPort(QStringLiteral("8311"));
                }
            });
        bed.Tap(o->btSendLog);
        QTRY_VERIFY_WITH_TIMEOUT(!o->Sending(), 30000);
        disconnect(reconnect);
        QTRY_COMPARE(bed.TopMessage(), QStringLiteral("Логи успешно отправлены!"));
        QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));

        QCOMPARE(support.Server.chats().size(), round + 1);
        QString message;
        // The chat body is a form whose PAYLOAD field holds JSON; its MESSAGE value is the text.
        for (const auto& [name, value] : support.Server.chats().last().formFields())
            if (name == QLatin1String("PAYLOAD"))
                message = QJsonDocument::fromJson(value.toUtf8())
                              .object()
                              .value(QStringLiteral("MESSAGE"))
                              .toString();
        // The message must name the moved address in the "caption:=value \r\n" form, and not the
        // address held at tap time.
        QVERIFY2(message.contains(QStringLiteral("Адрес подключения:=%1:8311 \r\n").arg(moved)),
                 qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("Адрес подключения:=%1:%2").arg(address, port)));

        // Restores the address and port, because the next round reads them again as its baseline.
        ServerIP()->SetRealAddres(address);
        ServerIP()->SetPort(port);
        while (CloseTopModal(nullptr))
            QTest::qWait(5);
        QTRY_VERIFY(bed.TopMessage().isEmpty());
    }
}

void tst_ToptionsFramePanel::logSendFaults_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("fault");
    // Four faults at two sizes give eight rows.
    for (const QSize size : {QSize(480, 760), QSize(1080, 1920)})
        for (const char* fault :
             {"upload answer cut", "chat answer cut", "unreadable file", "upload refused 400"})
            QTest::addRow("%s, %dx%d", fault, size.width(), size.height()) << size << fault;
}

// An answer cut short is a failed send that keeps the archive; a whole 400
// is the store's refusal, shown with its status, and the archive goes; a file
// that cannot be read is left out, named in the log sent with the rest.
void tst_ToptionsFramePanel::logSendFaults()
{
    QFETCH(QSize, size);
    QFETCH(QString, fault);
    ReloadStyleBooks();
    ScaleFactor = 1;
    TSupportBed support;
    QVERIFY(support.Listen());
    const bool unreadable = fault == QLatin1String("unreadable file");
    std::unique_ptr<TUnreadableFiles> denied;
    if (unreadable) {
        QVERIFY(QDir().mkpath(support.Folder));
        // A file in the send folder that the process will be unable to read.
        const QString locked = support.Folder + QStringLiteral("/закрытый.log");
        QFile file(locked);
        // Five Cyrillic letters take two UTF-8 bytes each, so a complete write returns 10.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("тайна") == 10);
        file.close();
        // The guard is held for the whole test; the row is skipped when Deny fails.
        denied = std::make_unique<TUnreadableFiles>();
        if (!TUnreadableFiles::Deny(locked))
            QSKIP("this process reads a file of mode 000");
    }
    // Cut answers end the body early, so each is a failed send that keeps its archive.
    if (fault == QLatin1String("upload answer cut"))
        support.Server.setUploadBody(TFakeSupport::TBody::CutShort);
    if (fault == QLatin1String("chat answer cut"))
        support.Server.setChatBody(TFakeSupport::TBody::CutShort);
    // A 400 with a text body is taken as the store's refusal.
    const bool refused = fault == QLatin1String("upload refused 400");
    if (refused) {
        support.Server.setUploadStatus(400);
        support.Server.setUploadBody(TFakeSupport::TBody::Text);
    }
    // The expected box text for each fault; the cut-answer texts name the fake's origin.
    const QString text = refused ? QStringLiteral("Ошибка отправки архива на демостенд. Статус "
                                                  "отправке=400")
                         : fault == QLatin1String("upload answer cut")
                             ? QStringLiteral("Архив не отправлен: ответ сервера %1 получен не "
                                              "полностью")
                                   .arg(support.Server.origin())
                             : QStringLiteral("Сообщение в Битрикс не отправлено: ответ сервера "
                                              "%1 получен не полностью")
                                   .arg(support.Server.origin());
    const auto archives = [&support] {
        return QDir(support.Folder).entryList({QStringLiteral("LogZAzuz_*.zip")}).size();
    };
    TRoadTestBed bed(QJsonObject(), size);
    QVERIFY(bed.StartPaired());
    TmainFramePanel* home = bed.Home();
    QTRY_VERIFY(home->QRReady());
    for (int round = 0; round < 3; ++round) {
        // The last round, the service answers whole again.
        const bool whole = unreadable || round == 2;
        if (round == 2) {
            support.Server.setUploadStatus(200);
            support.Server.setUploadBody(TFakeSupport::TBody::Empty);
            support.Server.setChatBody(TFakeSupport::TBody::Empty);
        }
        LogLines().Clear();
        AddLog(QStringLiteral("строка %1").arg(round));
        OpenFromMenu(bed, home->btShowLog);
        ToptionsFramePanel* o = Options();
        if (round == 0)
            support.Attach(o);
        QTRY_VERIFY(o->btSendLog->isVisible());
        const qsizetype before = support.Server.uploads().size();
        bed.Tap(o->btSendLog);
        QTRY_VERIFY_WITH_TIMEOUT(!o->Sending(), 30000);
        QTRY_COMPARE(bed.TopMessage(), whole ? QStringLiteral("Логи успешно отправлены!") : text);
        QCOMPARE(FrameManager()->ActiveTag(),
                 whole ? int(ScreenTag::Home) : int(ScreenTag::Options));
        // After cut answers, the folder holds one more archive per round; a whole send or a 400
        // leaves none.
        QCOMPARE(archives(), whole || refused ? 0 : round + 1);
        const QList<TSupportRequest> uploads = support.Server.uploads();
        QVERIFY(uploads.size() > before);
        QStringList names;
        for (const TZipEntry& e : TFakeSupport::ZipEntries(uploads.at(before).Body))
            names << e.Name;
        // The unreadable file is left out: the log is the only entry in the archive.
        QCOMPARE(names, QStringList{QStringLiteral("DOviza.log")});
        if (unreadable) {
            // The shared log names the left-out file; it is read under the log's lock.
            QVERIFY(LogLines().WithLock([](const QStringList& lines) {
                return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
                    return line.contains(QStringLiteral("закрытый.log")) &&
                           line.contains(QStringLiteral("не отправлен"));
                });
            }));
            // Support reads it with the archive it concerns.
            QByteArray log;
            // The archive has a single entry, so the loop ends with the log's data, whose first
            // line must name the file as not sent.
            for (const TZipEntry& e : TFakeSupport::ZipEntries(uploads.at(before).Body))
                log = e.Data;
            const QStringList lines = QString::fromUtf8(log).split(QStringLiteral("\r\n"));
            QVERIFY2(lines.size() >= 2 && lines[0].contains(QStringLiteral("закрытый.log")) &&
                         lines[0].contains(QStringLiteral("не отправлен")),
                     log.constData());
        }
        CloseBoxes(bed);
        if (!whole)
            bed.Tap(o->btBack);
        QTRY_COMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
    }
    if (refused)
        QCOMPARE(support.Server.uploads().size(), 3);
    // What the cut answers kept went with the last send.
    if (!unreadable && !refused)
        QCOMPARE(support.Server.uploads().size(),
                 1 + (fault == QLatin1String("chat answer cut") ? 2 + 3 : 1 + 3));
}

void tst_ToptionsFramePanel::menuRoad_data()
{
    AddScreenSizes();
}

void tst_ToptionsFramePanel::menuRoad()
{
    QFETCH(QSize, size);
    // The road takes in the about screen: its text is found wherever the
    // build is.
    TAboutTextTree about;
    QVERIFY(about.IsValid());
    ReloadStyleBooks();
    ScaleFactor = 1;
    TRoadTestBed bed(QJsonObject(), size);
    QVERIFY(bed.StartPaired());
    TmainFramePanel* home = bed.Home();
    QTRY_VERIFY(home->QRReady());
    // Each item holds a menu button, the tag of the screen it opens and that screen's expected
    // title.
    struct TItem
    {
        TButton* button;
        int tag;
        QString title;
    };
    // Three items open Options on different pages; one opens About.
    const QList<TItem> items{
        {home->btOptionsMenu, ScreenTag::Options, QStringLiteral("Настройки")},
        {home->btAboutMenu, ScreenTag::About, QStringLiteral("О приложении")},
        {home->btShowLog, ScreenTag::Options, QStringLiteral("Лог работы")},
        {home->btConnectInfo, ScreenTag::Options, QStringLiteral("Тест соединения")}};
    for (int round = 0; round < 2; ++round) {
        for (const TItem& item : items) {
            bed.Tap(home->btMenu);
            QTRY_VERIFY(item.button->isVisible());
            bed.Tap(item.button);
            QTRY_COMPARE(FrameManager()->ActiveTag(), item.tag);
            // The title and the back button are found by object name on whichever panel is active,
            // so one loop covers both screens.
            TuniFramePanel* screen = ActivePanel();
            QVERIFY(screen->isVisible());
            // The menu must have closed once an item was chosen.
            QVERIFY(!home->pDopMenu->Visible());
            auto title = screen->findChild<TLabel*>(QStringLiteral("lTop"));
            QVERIFY(title);
            QTRY_COMPARE(title->Text(), item.title);
            auto back = screen->findChild<TButton*>(QStringLiteral("btBack"));
            QVERIFY(back && back->isVisible());
            bed.Tap(back);
            QCOMPARE(FrameManager()->ActiveTag(), int(ScreenTag::Home));
            QVERIFY(home->isVisible());
        }
    }
}

// QTEST_MAIN creates the application object and runs the slots. The moc include is needed because
// this class with Q_OBJECT is declared in the .cpp file.
QTEST_MAIN(tst_ToptionsFramePanel)
#include "tst_toptionsframepanel.moc"
