// The connection-code screen over a camera fed by the test: picture and aim
// box geometry, prompts, the centre line option, the camera buttons, the
// close sequence, application events and the manual entry.

#include "FakeBackOffice.h"
#include "FakeCamera.h"
#include "FormBuilder.h"
#include "HomeTestBed.h"
#include "InputQuery.h"
#include "ScreenContract.h"
#include "Struct.h"
#include "barcodeScanFrame.h"

#include <QCameraDevice>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMediaDevices>
#include <QThread>
#include <QtTest>

#include <utility>

namespace {

// Returns the tag of the screen the frame manager is showing now. Tests compare it with ScreenTag
// values to tell whether the scan screen is still up or home came back.
int ActiveTag()
{
    return FrameManager()->ActiveTag();
}

// Gets the panel registered for ScreenTag::BarcodeScan and casts it to the scan screen type. The
// cast yields null if that panel is of another type, so callers can check the result with QVERIFY.
TbarcodeScanFramePanel* Screen()
{
    return qobject_cast<TbarcodeScanFramePanel*>(GetFramePanel(ScreenTag::BarcodeScan, false));
}

// Opens the screen from home and waits for its camera (when there is one).
TbarcodeScanFramePanel* Open(const QVariant& param = 0, bool withCamera = true)
{
    // Records the creation count before showing. The wait below then only accepts a camera made by
    // this showing, not one left over from an earlier visit.
    const int before = TFakeCamera::Created();
    ShowUniForm(ScreenTag::BarcodeScan, ScreenTag::Home, param);
    TbarcodeScanFramePanel* screen = Screen();
    if (!screen)
        return nullptr;
    // Waits for a new camera that the screen holds and that is active. On timeout the function
    // returns null, so a caller's QVERIFY(screen) fails. With withCamera false it returns as soon
    // as the panel exists.
    if (withCamera && !QTest::qWaitFor([&] {
            return TFakeCamera::Created() > before && screen->Camera() &&
                   screen->Camera()->Active();
        }))
        return nullptr;
    return screen;
}

// A frame whose left and right thirds beyond the central part are red and
// blue and whose middle is green.
QImage BandedFrame(int w, int h, int middleLeft, int middleRight)
{
    // The frame starts all green, and the loop repaints only the columns outside [middleLeft,
    // middleRight). For example, BandedFrame(64, 48, 0, 64) stays entirely green, because no x is
    // below 0 and none reaches 64.
    QImage frame(w, h, QImage::Format_RGB32);
    frame.fill(Qt::green);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < middleLeft)
                frame.setPixel(x, y, qRgb(255, 0, 0));
            else if (x >= middleRight)
                frame.setPixel(x, y, qRgb(0, 0, 255));
    return frame;
}

QString Option(const QString& name)
{
    return AppLocalOptions()->GetOptionValue(name, QStringLiteral("<none>"));
}

// Taps the middle of w through the window until Done holds: a press that
// comes right after a screen or a box appeared may be taken for a stray one.
bool TapUntil(THomeTestBed& bed, QWidget* w, const std::function<bool()>& Done)
{
    // At most five taps, each followed by a wait of up to 700 ms. If w is null the loop is skipped
    // and only the final Done() decides.
    for (int i = 0; i < 5 && w; ++i) {
        // The click goes to the window at w's centre, mapped into form coordinates. It therefore
        // passes through the form's own event handling, as a finger tap would, rather than being
        // delivered straight to w.
        QTest::mouseClick(bed.Form->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(bed.Form.get(), w->rect().center()));
        if (QTest::qWaitFor(Done, 700))
            return true;
    }
    // Checks once more after the last tap, in case Done became true just after the final wait ran
    // out.
    return Done();
}

// Opens the manual entry with the manual-entry button, types Typed over the
// proposed text and presses "OK".
bool EnterManually(THomeTestBed& bed, TbarcodeScanFramePanel* screen, const QString& Typed)
{
    // Returns false if the manual-entry dialog never opened after the taps.
    if (!TapUntil(bed, screen->btWinDebug,
                  [screen] { return screen->ManualEntry() && screen->ManualEntry()->IsOpen(); }))
        return false;
    // Guarded pointer: confirming may destroy the dialog, and the OK-tap predicate below treats a
    // null pointer as closed.
    QPointer<TInputQueryFrame> entry = screen->ManualEntry();
    QLineEdit* editor = entry->Edit()->Editor();
    // Clicks inside the editor first so it has focus before the key events arrive.
    QTest::mouseClick(bed.Form->windowHandle(), Qt::LeftButton, {},
                      editor->mapTo(bed.Form.get(), editor->rect().center()));
    // Ctrl+A selects the proposed text, so the typed characters replace it instead of being
    // appended.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, Typed);
    // Confirms only if the typed text really reached the field. If the keys went elsewhere, the
    // helper reports failure instead of pressing OK on the proposed text.
    if (entry->Edit()->Text() != Typed)
        return false;
    auto* ok = FindComponent<TButton>(entry->Control(), QStringLiteral("btOk"));
    return ok && TapUntil(bed, ok, [entry] { return !entry || !entry->IsOpen(); });
}

// Closes the message box on top with its "OK".
bool CloseMessage(THomeTestBed& bed)
{
    // The last modal frame in the list is taken as the one on top.
    const QList<TModalFrame*> frames = GetModalFrames();
    if (frames.isEmpty())
        return false;
    QPointer<TModalFrame> box = frames.last();
    auto* ok = qobject_cast<TButton*>(FindFmxChild(box->Control(), QStringLiteral("btOk")));
    // Success needs both the box to close and, afterwards, no modal frame left at all. A message
    // that opened another box therefore counts as not closed.
    return ok && TapUntil(bed, ok, [box] { return !box || !box->IsOpen(); }) &&
           QTest::qWaitFor([] { return !HasModalFrames(); });
}

} // namespace

// Each test builds its own THomeTestBed, opens the scan screen through Open or ShowUniForm and
// drives it with direct click handlers or window taps. It observes cameras through the TFakeCamera
// counters, the options file, the log and the modal frames.
class tst_TbarcodeScanFramePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Installs the default fake camera before each test, so every camera the screen creates is a
    // TFakeCamera that Created(), Last() and LastFreed() can report on. Tests that need another
    // setup install again over it.
    void init() { TFakeCamera::Install(); }
    void cleanup()
    {
        // Empties the decode and queue-start hooks so one test's override cannot change the next
        // test's screen.
        TbarcodeScanFramePanel::SetScanDecodeProc({});
        TbarcodeScanFramePanel::SetQueueStartProc({});
        TFakeCamera::Uninstall();
    }

    void geometry_data();
    void geometry();
    void previewShowsTheCentreOfTheFrame();
    void prompts_data();
    void prompts();
    void cameraFocusAtTheFirstFrameOnly();
    void focusChoiceThatCannotBeSaved();
    void fallbacksOfQualityAndFocus();
    void closeTwice();
    void reopenedWhileClosing_data();
    void reopenedWhileClosing();
    void applicationEvents();
    void startThatCannotBeQueued_data();
    void startThatCannotBeQueued();
    void releasedOnceTheCameraSettled();
    void cameraSwitchAndTorch();
    void noCamera();
    void noCameraOnThisMachine();
    void manualEntry_data();
    void manualEntry();
    void manualEntryRefusesABadPort_data();
    void manualEntryRefusesABadPort();
    void pickCenterBarcode_data();
    void pickCenterBarcode();
    void codeAppliedOncePerShowing();
};

// Expected aim sides: two thirds of the width for the portrait rows (480 gives 320), and the full
// short side for the landscape (500) and square (300) rows. Crops are in frame pixels and keep the
// preview's aspect. For "square", a 300x300 preview over a 600x300 frame keeps the full height,
// and the 300-wide crop is centred at x = (600 - 300) / 2 = 150.
void tst_TbarcodeScanFramePanel::geometry_data()
{
    QTest::addColumn<QSizeF>("preview");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<float>("aim");
    QTest::addColumn<QRectF>("crop");

    QTest::newRow("portrait 480x600")
        << QSizeF(480, 600) << QSize(480, 600) << 320.f << QRectF(0, 0, 480, 600);
    QTest::newRow("landscape 800x500")
        << QSizeF(800, 500) << QSize(1600, 1000) << 500.f << QRectF(0, 0, 1600, 1000);
    QTest::newRow("square") << QSizeF(300, 300) << QSize(600, 300) << 300.f
                            << QRectF(150, 0, 300, 300);
    // Preview aspect is 480/553. The crop keeps all 480 rows, so its width is 480 * 480 / 553 ≈
    // 416.6, and its left is (640 - 416.6) / 2 ≈ 111.7.
    QTest::newRow("640x480 in 480x553")
        << QSizeF(480, 553) << QSize(640, 480) << 320.f
        << QRectF((640 - 480 * 480.0 / 553) / 2, 0, 480 * 480.0 / 553, 480);
    // With an empty frame the expected crop is just the preview rectangle itself.
    QTest::newRow("no frame") << QSizeF(480, 553) << QSize(0, 0) << 320.f << QRectF(0, 0, 480, 553);
}

void tst_TbarcodeScanFramePanel::geometry()
{
    QFETCH(QSizeF, preview);
    QFETCH(QSize, frame);
    QFETCH(float, aim);
    QFETCH(QRectF, crop);
    QCOMPARE(AimBoxSide(preview.width(), preview.height()), aim);
    const QRectF c = PreviewCrop(preview, frame);
    // Compares each coordinate with an absolute tolerance, because the 553 row's expectation is
    // computed in double. On failure the message prints the actual crop.
    QVERIFY2(
        std::abs(c.x() - crop.x()) < 1e-6 && std::abs(c.width() - crop.width()) < 1e-6 &&
            std::abs(c.y() - crop.y()) < 1e-6 && std::abs(c.height() - crop.height()) < 1e-6,
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height())));
}

void tst_TbarcodeScanFramePanel::previewShowsTheCentreOfTheFrame()
{
    // A fresh test bed per window size, so each size starts with its own form and options.
    for (const QSize size : {QSize(480, 760), QSize(1080, 1920)}) {
        THomeTestBed bed({}, size);
        QVERIFY(bed.Start());
        TbarcodeScanFramePanel* screen = Open();
        QVERIFY(screen);
        // The aim box follows the preview: two thirds of a portrait preview's width.
        QCOMPARE(screen->Aim->Width(),
                 AimBoxSide(screen->Preview->Width(), screen->Preview->Height()));
        QCOMPARE(screen->Aim->Width(), screen->Aim->Height());

        // A 640x480 frame: the preview shows its central part, scaled to fill.
        const int w = int(screen->Preview->Width()), h = int(screen->Preview->Height());
        // Paints green exactly over the crop's columns, widened to whole pixels by floor and ceil,
        // and red or blue outside. Any red or blue in the preview image would mean the screen
        // showed columns outside the crop.
        const QRectF crop = PreviewCrop(QSizeF(w, h), QSize(640, 480));
        QVERIFY(TFakeCamera::Last()->Feed(
            BandedFrame(640, 480, int(std::floor(crop.left())), int(std::ceil(crop.right())))));
        // The preview image is scaled to the preview's integer size, and the fill bitmap has the
        // same size.
        QCOMPARE(screen->Img().size(), QSize(w, h));
        QCOMPARE(screen->Preview->Fill().Bitmap.size(), QSize(w, h));
        // Samples the left edge, the middle and the right edge at mid-height. All three must be
        // green.
        for (int x : {0, w / 2, w - 1})
            QCOMPARE(QColor(screen->Img().pixel(x, h / 2)), QColor(Qt::green));

        // The picture on screen: dimmed outside the aim box, clear inside.
        const QImage shot = screen->grab().toImage();
        const QPoint centre = screen->Aim->mapTo(screen, screen->Aim->rect().center());
        // Same column as the aim box centre, but two pixels above the preview's bottom edge. The
        // test takes that point to lie outside the aim box.
        const QPoint outside(centre.x(), screen->Preview->mapTo(screen, QPoint(0, h - 2)).y());
        QCOMPARE(QColor(shot.pixel(centre)), QColor(Qt::green));
        const QColor dimmed(shot.pixel(outside));
        // Accepts a green between 150 and 230: darker than the 255 of the frame, but not blacked
        // out.
        QVERIFY2(dimmed.green() < 230 && dimmed.green() > 150, qPrintable(dimmed.name()));
        QVERIFY(bed.Stop());
    }
}

void tst_TbarcodeScanFramePanel::prompts_data()
{
    QTest::addColumn<QVariant>("param");
    QTest::addColumn<QString>("prompt");
    // An empty QVariant and the text "1" give the same prompt as 0. Both integer rows, 1 and
    // qint64 7, give the other prompt.
    QTest::newRow("0") << QVariant(0) << QStringLiteral("Наведите камеру на QR-код");
    QTest::newRow("1") << QVariant(1) << QStringLiteral("Наведите камеру на ШК");
    QTest::newRow("empty") << QVariant() << QStringLiteral("Наведите камеру на QR-код");
    QTest::newRow("text") << QVariant(QStringLiteral("1"))
                          << QStringLiteral("Наведите камеру на QR-код");
    QTest::newRow("qint64 7") << QVariant(qint64(7)) << QStringLiteral("Наведите камеру на ШК");
}

void tst_TbarcodeScanFramePanel::prompts()
{
    QFETCH(QVariant, param);
    QFETCH(QString, prompt);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    // Two visits in one bed show that the prompt and the cleared USB message are set again on each
    // showing.
    for (int visit = 0; visit < 2; ++visit) {
        TbarcodeScanFramePanel* screen = Open(param);
        QVERIFY(screen);
        QCOMPARE(screen->lDescription->Text(), prompt);
        QCOMPARE(screen->lUsbScanMsg->Text(), QString());
        // Writes "x" into the USB message so that the second visit proves the showing clears it.
        screen->lUsbScanMsg->SetText(QStringLiteral("x"));
        screen->btCloseClick(nullptr);
        QCOMPARE(ActiveTag(), int(ScreenTag::Home));
    }
}

void tst_TbarcodeScanFramePanel::cameraFocusAtTheFirstFrameOnly()
{
    // The bed starts with the centre line option stored as "True".
    THomeTestBed bed(QJsonObject{{"CameraFocus", "True"}});
    QVERIFY(bed.Start());
    TbarcodeScanFramePanel* screen = Open();
    QVERIFY(screen);
    // Even with the option on, the centre line stays hidden until the first camera frame arrives.
    // The focus button's glyph changes at the same moment.
    QVERIFY(!screen->AimCenter->Visible());
    QCOMPARE(screen->btFocus->Text(), QString(QChar(0xE011)));
    // A 64x48 frame that is green throughout (middleLeft 0, middleRight 64).
    QVERIFY(TFakeCamera::Last()->Feed(BandedFrame(64, 48, 0, 64)));
    QVERIFY(screen->AimCenter->Visible());
    QCOMPARE(screen->btFocus->Text(), QString(QChar(0xE010)));

    // The button switches it and stores the choice; the option is not read again.
    screen->btFocusClick(nullptr);
    QVERIFY(!screen->AimCenter->Visible());
    QCOMPARE(Option("CameraFocus"), QStringLiteral("False"));
    QVERIFY(bed.SavedOptions().contains("\"CameraFocus\":\"False\""));
    // Sets the option back to true in memory only. The reopened screen still keeps the line hidden
    // after a frame, so it does not take the option again.
    AppLocalOptions()->SetOptionValue(QStringLiteral("CameraFocus"), true);
    screen->btCloseClick(nullptr);
    screen = Open();
    QVERIFY(TFakeCamera::Last()->Feed(BandedFrame(64, 48, 0, 64)));
    QVERIFY(!screen->AimCenter->Visible());
}

// The centre line follows the press; a choice the file cannot keep is said.
void tst_TbarcodeScanFramePanel::focusChoiceThatCannotBeSaved()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TbarcodeScanFramePanel* screen = Open();
    QVERIFY(screen);
    // Saves one option first so the file exists with known content. `saved` is the baseline for
    // the comparison at the end.
    AppLocalOptions()->SetOptionValue(QStringLiteral("Before"), true);
    QVERIFY(AppLocalOptions()->Save());
    const QByteArray saved = bed.SavedOptions();
    {
        // The returned guard keeps the options file unwritable until this block ends.
        const auto restore = UnwritableOptionsFile();
        // Rounds 0 and 1 toggle the centre line, and round 2 switches the camera. Each refused
        // save must show the message and add exactly one log entry, so the log count after round r
        // is r + 1.
        for (int round = 0; round < 3; ++round) {
            const bool before = screen->AimCenter->Visible();
            if (round < 2)
                screen->btFocusClick(nullptr);
            else
                screen->btChangeCameraClick(nullptr);
            if (round < 2)
                QCOMPARE(screen->AimCenter->Visible(), !before);
            QTRY_COMPARE(bed.TopMessage(), OptionsNotSavedText());
            QCOMPARE(bed.LogCount(OptionsNotSavedText()), round + 1);
            // Closes every modal frame, with a short wait between closes, before the next round.
            while (CloseTopModal(nullptr))
                QTest::qWait(5);
            QTRY_VERIFY(bed.TopMessage().isEmpty());
        }
    }
    // The refused choices are nowhere: a save of anything else writes the
    // options as they were.
    QCOMPARE(AppLocalOptions()->GetOptionValue(QStringLiteral("CameraFocus"), QStringLiteral("-")),
             QStringLiteral("-"));
    AppLocalOptions()->SetOptionValue(QStringLiteral("Other"), true);
    QVERIFY(AppLocalOptions()->Save());
    // chopped(1) drops the closing brace of the baseline, so the expected file is the old content
    // with only "Other" appended. This shows that no camera type or focus choice was written.
    QCOMPARE(bed.SavedOptions(), saved.chopped(1) + QByteArray(R"(,"Other":"True"})"));
    screen->btCloseClick(nullptr);
}

void tst_TbarcodeScanFramePanel::fallbacksOfQualityAndFocus()
{
    TFakeCamera::TSetup setup;
    // With photo and high quality refused, the camera falls back to medium. With all three focus
    // modes refused, no focus mode is set at all.
    setup.RefusedQualities = {TCameraQuality::PhotoQuality, TCameraQuality::HighQuality};
    setup.RefusedFocusModes = {TFocusMode::ContinuousAutoFocus, TFocusMode::AutoFocus,
                               TFocusMode::Locked};
    TFakeCamera::Install(setup);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    QVERIFY(Open());
    QCOMPARE(TFakeCamera::Last()->Quality, std::optional(TCameraQuality::MediumQuality));
    QVERIFY(!TFakeCamera::Last()->Focus);

    // The formats the qualities pick among a camera's resolutions.
    const QList<QSize> sizes{{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    QCOMPARE(ChooseCameraFormat(sizes, TCameraQuality::PhotoQuality), std::optional<qsizetype>(4));
    QCOMPARE(ChooseCameraFormat(sizes, TCameraQuality::HighQuality), std::optional<qsizetype>(3));
    QCOMPARE(ChooseCameraFormat(sizes, TCameraQuality::MediumQuality), std::optional<qsizetype>(1));
    QCOMPARE(ChooseCameraFormat(sizes, TCameraQuality::LowQuality), std::optional<qsizetype>(0));
    QVERIFY(!ChooseCameraFormat({{320, 240}}, TCameraQuality::HighQuality));
    QVERIFY(!ChooseCameraFormat({}, TCameraQuality::PhotoQuality));
}

void tst_TbarcodeScanFramePanel::closeTwice()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        TbarcodeScanFramePanel* screen = Open();
        QVERIFY(screen);
        // The result flag is clear while the screen is up and set by the close.
        QVERIFY(!screen->ResultReady());
        // Counter of close sequences, read before the presses so the later check is relative to
        // this visit.
        const int sequences = screen->CloseSequences();
        QPointer<TFakeCamera> camera = TFakeCamera::Last();
        QVERIFY(camera->Feed(BandedFrame(64, 48, 0, 64)));
        screen->btCloseClick(nullptr);
        QVERIFY(screen->ResultReady());
        QCOMPARE(ActiveTag(), int(ScreenTag::Home));
        // Leaving released the camera and emptied the preview.
        QVERIFY(!screen->Camera());
        QVERIFY(screen->Preview->Fill().Bitmap.isNull());
        // The fake camera object itself is destroyed a little later, which is why this check uses
        // QTRY.
        QTRY_VERIFY(!camera);
        // A second press only switches back.
        ShowUniForm(ScreenTag::BarcodeScan, ScreenTag::Home, 0);
        screen->btCloseClick(nullptr);
        screen->btCloseClick(nullptr);
        QCOMPARE(screen->CloseSequences(), sequences + 2);
        QCOMPARE(ActiveTag(), int(ScreenTag::Home));
        // Gives any delayed camera start or release time to come due. No camera may appear
        // afterwards.
        QTest::qWait(350);
        QVERIFY(!screen->Camera());
    }
}

void tst_TbarcodeScanFramePanel::reopenedWhileClosing_data()
{
    // How long the thread is busy between the close and the new showing: a
    // busy thread lets the close's delayed release come due before the new
    // camera's start.
    QTest::addColumn<int>("busyMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("after a busy moment") << 400;
}

// A screen shown again while its previous close is still releasing: the new
// camera starts and keeps running; what was left of the close is the
// previous camera's.
void tst_TbarcodeScanFramePanel::reopenedWhileClosing()
{
    QFETCH(int, busyMs);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        TbarcodeScanFramePanel* screen = Open();
        QVERIFY(screen);
        // Guarded pointer to the first camera. It must be gone once the close's release has run.
        QPointer<TFakeCamera> previous = TFakeCamera::Last();
        screen->btCloseClick(nullptr);
        QCOMPARE(ActiveTag(), int(ScreenTag::Home));
        QThread::msleep(busyMs);
        QVERIFY2(Open(), "the camera did not start");
        QPointer<TFakeCamera> camera = TFakeCamera::Last();
        QVERIFY(camera && camera != previous);
        // Well past the close's release.
        QTest::qWait(500);
        // 500 ms after reopening, the screen must still hold the camera created by the new
        // showing, and that camera must be active.
        QVERIFY2(camera && screen->Camera() == camera, "the close released the new camera");
        QVERIFY(camera->Active());
        QVERIFY(camera->Feed(BandedFrame(64, 48, 0, 64)));
        QVERIFY(!previous);
        screen->btCloseClick(nullptr);
        QTRY_VERIFY(!camera);
    }
}

void tst_TbarcodeScanFramePanel::applicationEvents()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TbarcodeScanFramePanel* screen = Open();
    QVERIFY(screen);
    QVERIFY(TFakeCamera::Last()->Feed(BandedFrame(64, 48, 0, 64)));
    // One camera so far. Each return to the foreground below must add exactly one.
    QCOMPARE(TFakeCamera::Created(), 1);
    // The signal is emitted synchronously, so the camera and the preview bitmap are already gone
    // on the next line.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
    QVERIFY(!screen->Camera());
    QVERIFY(screen->Preview->Fill().Bitmap.isNull());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTRY_VERIFY(screen->Camera() && screen->Camera()->Active());
    QCOMPARE(TFakeCamera::Created(), 2);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    QVERIFY(!screen->Camera());
    // Inactive alone does not restart the camera; the 20 ms wait gives any queued start a chance
    // to show.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QTest::qWait(20);
    QVERIFY(!screen->Camera());

    // Hidden, the screen ignores both.
    screen->btCloseClick(nullptr);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(20);
    // The count stays at 2: while the screen is closed, returning to the foreground creates no
    // camera.
    QCOMPARE(TFakeCamera::Created(), 2);
    QVERIFY(!screen->Camera());
}

void tst_TbarcodeScanFramePanel::startThatCannotBeQueued_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("480 x 760") << QSize(480, 760);
    QTest::newRow("1080 x 1920") << QSize(1080, 1920);
}

// A camera start that cannot be queued is said in the log and made at once,
// within the showing, so the screen still shows the picture.
void tst_TbarcodeScanFramePanel::startThatCannotBeQueued()
{
    QFETCH(QSize, window);
    THomeTestBed bed({}, window);
    QVERIFY(bed.Start());
    // The hook throws every time a start is queued. The screen must log that and start the camera
    // within the showing itself.
    TbarcodeScanFramePanel::SetQueueStartProc(
        [](QTimer&) { throw ECameraError("очередь недоступна"); });
    for (int visit = 0; visit < 2; ++visit) {
        const int before = TFakeCamera::Created();
        ShowUniForm(ScreenTag::BarcodeScan, ScreenTag::Home, 0);
        TbarcodeScanFramePanel* screen = Screen();
        QVERIFY(screen);
        // No waiting: right after ShowUniForm the camera must already exist and be active, and
        // exactly one camera must have been made.
        QCOMPARE(ActiveTag(), int(ScreenTag::BarcodeScan));
        QCOMPARE(TFakeCamera::Created(), before + 1);
        QVERIFY(screen->Camera() && screen->Camera()->Active());
        // One log line per visit, so the count equals visit + 1.
        QCOMPARE(THomeTestBed::LogCount(
                     QStringLiteral("Ошибка FACamera.TakePicture. очередь недоступна")),
                 visit + 1);
        QVERIFY(!HasModalFrames());
        QVERIFY(TFakeCamera::Last()->Feed(BandedFrame(64, 48, 0, 64)));
        // Once a frame arrives, the preview image and the fill bitmap have the same size, so the
        // picture is shown.
        QCOMPARE(screen->Img().size(), screen->Preview->Fill().Bitmap.size());
        QPointer<TFakeCamera> camera = TFakeCamera::Last();
        screen->btCloseClick(nullptr);
        QCOMPARE(ActiveTag(), int(ScreenTag::Home));
        QTRY_VERIFY(!camera);
        // No start was left behind to come later.
        QTest::qWait(20);
        // After 20 ms no second camera has been created by a start left over from this showing.
        QCOMPARE(TFakeCamera::Created(), before + 1);
    }
    QVERIFY(bed.Stop());
}

// A released camera is stopped at once and freed only once it has settled;
// a camera started meanwhile, by a new showing or on coming back to the
// foreground, is left running.
void tst_TbarcodeScanFramePanel::releasedOnceTheCameraSettled()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        TbarcodeScanFramePanel* screen = Open();
        QVERIFY(screen);
        QPointer<TFakeCamera> first = TFakeCamera::Last();
        screen->btCloseClick(nullptr);
        // Closing drops the screen's camera at once. The old camera object survives, already
        // stopped and without a frame handler, until it is freed later.
        QVERIFY(!screen->Camera());
        QVERIFY(first && !first->Active() && !first->OnSampleBufferReady);

        // Shown again at once: the new camera starts while the old one waits.
        QVERIFY(Open());
        QPointer<TFakeCamera> second = TFakeCamera::Last();
        QVERIFY(second && second != first);
        QTRY_VERIFY(!first);
        // LastFreed records the state of the camera at the moment it was destroyed: inactive, with
        // no handler, and stopped for at least 10 ms before being freed.
        QVERIFY(!TFakeCamera::LastFreed().Active && !TFakeCamera::LastFreed().HasHandler);
        QVERIFY2(TFakeCamera::LastFreed().StoppedForMs >= 10,
                 qPrintable(QString::number(TFakeCamera::LastFreed().StoppedForMs)));
        QVERIFY(second && screen->Camera() == second && second->Active());
        QVERIFY(second->Feed(BandedFrame(64, 48, 0, 64)));

        // The same through the background and back.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
        // Suspending stops the camera synchronously. Its destruction is left for later, like a
        // close.
        QVERIFY(second && !second->Active() && !screen->Camera());
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_VERIFY(screen->Camera() && screen->Camera()->Active());
        QPointer<TFakeCamera> third = TFakeCamera::Last();
        QTRY_VERIFY(!second);
        QVERIFY2(TFakeCamera::LastFreed().StoppedForMs >= 10,
                 qPrintable(QString::number(TFakeCamera::LastFreed().StoppedForMs)));
        QVERIFY(third && screen->Camera() == third && third->Active());
        QVERIFY(third->Feed(BandedFrame(64, 48, 0, 64)));
        screen->btCloseClick(nullptr);
        QTRY_VERIFY(!third);
    }
    // The window goes while a stopped camera waits: it goes with it.
    TbarcodeScanFramePanel* screen = Open();
    QVERIFY(screen);
    QPointer<TFakeCamera> waiting = TFakeCamera::Last();
    screen->btCloseClick(nullptr);
    QVERIFY(waiting && !waiting->Active());
    // Destroying the form must destroy the stopped camera immediately, with no event loop turn,
    // since QPointer is checked right after.
    bed.Form.reset();
    QVERIFY(!waiting);
}

void tst_TbarcodeScanFramePanel::cameraSwitchAndTorch()
{
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        TbarcodeScanFramePanel* screen = Open();
        QVERIFY(screen);
        // Each showing starts with the default camera kind.
        QCOMPARE(TFakeCamera::Last()->Kind(), TCameraKind::Default);
        QVERIFY(screen->btFlash->Visible());
        QStringList stored;
        // Three presses store "1", "2", "1" on both visits, so the sequence starts over with each
        // showing. After an odd number of presses the front camera is in use, and its value is
        // saved to the file.
        for (int i = 0; i < 3; ++i) {
            screen->btChangeCameraClick(nullptr);
            stored << Option("CameraType");
        }
        QCOMPARE(stored, (QStringList{"1", "2", "1"}));
        QCOMPARE(TFakeCamera::Last()->Kind(), TCameraKind::FrontCamera);
        QVERIFY(bed.SavedOptions().contains("\"CameraType\":\"1\""));

        // The torch button toggles between on and off, and its glyph changes with each state.
        screen->btFlashClick(nullptr);
        QCOMPARE(TFakeCamera::Last()->TorchMode(), TTorchMode::ModeOn);
        QCOMPARE(screen->btFlash->Text(), QString(QChar(0xE1C0)));
        screen->btFlashClick(nullptr);
        QCOMPARE(TFakeCamera::Last()->TorchMode(), TTorchMode::ModeOff);
        QCOMPARE(screen->btFlash->Text(), QString(QChar(0xE1BF)));
        screen->btCloseClick(nullptr);
    }
    // On the demonstration server the choice stays in memory, unsaved.
    ServerIP()->SetManualAddres(DemoServerAddr);
    TbarcodeScanFramePanel* demo = Open();
    const QByteArray saved = bed.SavedOptions();
    demo->btChangeCameraClick(nullptr);
    demo->btChangeCameraClick(nullptr);
    demo->btFocusClick(nullptr);
    QCOMPARE(Option("CameraType"), QStringLiteral("2"));
    QCOMPARE(Option("CameraFocus"), QStringLiteral("True"));
    QCOMPARE(bed.SavedOptions(), saved);
    demo->btCloseClick(nullptr);
    // Clears the manual address so the torch check below runs against the normal server.
    ServerIP()->SetManualAddres(QString());

    // A camera without a torch hides the button.
    TFakeCamera::Setup().HasTorch = false;
    TbarcodeScanFramePanel* screen = Open();
    QVERIFY(!screen->btFlash->Visible());
    screen->btCloseClick(nullptr);
}

void tst_TbarcodeScanFramePanel::noCamera()
{
    TFakeCamera::TSetup setup;
    // Every camera made with this setup fails. Open is told not to wait for one.
    setup.Fails = true;
    TFakeCamera::Install(setup);
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        TbarcodeScanFramePanel* screen = Open(0, false);
        QVERIFY(screen);
        QTest::qWait(20);
        // No camera, no error box and no preview image, but the screen stays up with its usual
        // prompt.
        QVERIFY(!screen->Camera());
        QVERIFY(!HasModalFrames());
        QVERIFY(screen->Preview->Fill().Bitmap.isNull());
        QVERIFY(screen->isVisible());
        QCOMPARE(screen->lDescription->Text(), QStringLiteral("Наведите камеру на QR-код"));
        QVERIFY(!screen->btFlash->Visible());
        // The camera buttons do nothing without a camera.
        screen->btFlashClick(nullptr);
        screen->btChangeCameraClick(nullptr);
        // The camera switch stores nothing when there is no camera.
        QCOMPARE(Option("CameraType"), QStringLiteral("<none>"));
        screen->btWinDebugClick(nullptr);
        // Manual entry still opens. Cancelling it through its modal result leaves no modal frame
        // behind.
        QVERIFY(screen->ManualEntry());
        screen->ManualEntry()->SetModalResult(mrCancel);
        QTRY_VERIFY(!HasModalFrames());
        screen->btCloseClick(nullptr);
    }
}

void tst_TbarcodeScanFramePanel::noCameraOnThisMachine()
{
    // The program's own camera source, on a machine without a video input.
    TFakeCamera::Uninstall();
    if (!QMediaDevices::videoInputs().isEmpty())
        QSKIP("this machine has a camera");
    THomeTestBed bed;
    QVERIFY(bed.Start());
    for (int visit = 0; visit < 2; ++visit) {
        TbarcodeScanFramePanel* screen = Open(0, false);
        QVERIFY(screen);
        QTest::qWait(50);
        QVERIFY(!screen->Camera());
        QVERIFY(!HasModalFrames());
        QVERIFY(screen->Preview->Fill().Bitmap.isNull());
        QVERIFY(screen->lDescription->isVisible());
        screen->btWinDebugClick(nullptr);
        QVERIFY(screen->ManualEntry() && screen->ManualEntry()->IsOpen());
        screen->ManualEntry()->SetModalResult(mrCancel);
        QTRY_VERIFY(!HasModalFrames());
        screen->btCloseClick(nullptr);
    }
}

void tst_TbarcodeScanFramePanel::manualEntry_data()
{
    // Rows marked %1 get the office's real port substituted before use.
    QTest::addColumn<QString>("typed"); // %1: the office's port
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");

    QTest::newRow("address and port") << "127.0.0.1:%1" << true << "127.0.0.1"
                                      << "%1";
    // Text after a second colon is dropped; address and port come from the first two parts.
    QTest::newRow("extra part") << "127.0.0.1:%1:x" << true << "127.0.0.1"
                                << "%1";
    // A quote inside the address is kept verbatim in RealIP.
    QTest::newRow("quote") << "127.0.0.\"1:%1" << true << "127.0.0.\"1"
                           << "%1";
    QTest::newRow("cancel") << "127.0.0.1:%1" << false << ""
                            << "";
    // An empty port after the colon is replaced by 8295.
    QTest::newRow("empty port takes the default") << "127.0.0.5:" << true << "127.0.0.5"
                                                  << "8295";
}

void tst_TbarcodeScanFramePanel::manualEntry()
{
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, address);
    QFETCH(QString, port);

    // A local back office that accepts signing, so an entry pointing at it can complete the
    // connection.
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    office.acceptSigning();
    typed.replace(QStringLiteral("%1"), office.portText());
    port.replace(QStringLiteral("%1"), office.portText());

    THomeTestBed bed;
    QVERIFY(bed.Start());
    QStringList codes;
    // Collects every raw barcode message the screen sends. Manual entry must send exactly one, or
    // none when cancelled.
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TRawBarcodeMessage>(
        [&](QObject*, const TRawBarcodeMessage& m) { codes << m.Value; });
    TbarcodeScanFramePanel* screen = Open();
    QVERIFY(screen);
    screen->btWinDebugClick(nullptr);
    TInputQueryFrame* entry = screen->ManualEntry();
    QVERIFY(entry && entry->IsOpen());
    QCOMPARE(entry->Caption, QStringLiteral("Ручной ввод"));
    QCOMPARE(entry->Prompt, QStringLiteral("Введите параметры подключения"));
    QCOMPARE(entry->Edit()->Text(), QStringLiteral("127.0.0.1:8295"));
    entry->Edit()->SetText(typed);
    auto* button = FindComponent<TButton>(entry->Control(),
                                          ok ? QStringLiteral("btOk") : QStringLiteral("btCancel"));
    QVERIFY(button);
    button->Click();
    QTRY_VERIFY(!HasModalFrames());
    TMessageManager::DefaultManager().Unsubscribe(id);

    // Cancel sends nothing and leaves the scan screen up.
    if (!ok) {
        QVERIFY(codes.isEmpty());
        QCOMPARE(ActiveTag(), int(ScreenTag::BarcodeScan));
        return;
    }
    QCOMPARE(codes.size(), 1);
    QJsonParseError error;
    const QJsonObject code = QJsonDocument::fromJson(codes.first().toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The code's JSON has exactly the keys RealIP and RealPort. QJsonObject::keys returns them in
    // sorted order.
    QCOMPARE(code.keys(), (QStringList{"RealIP", "RealPort"}));
    QCOMPARE(code.value("RealIP").toString(), address);
    QCOMPARE(code.value("RealPort").toString(), port);
    QCOMPARE(ActiveTag(), int(ScreenTag::Home));
    QCOMPARE(ServerIP()->ManualAddres(), address);
    // Only an entry that points at the listening office's address waits for home to report the QR
    // as ready.
    if (address == QLatin1String("127.0.0.1"))
        QTRY_VERIFY(THomeTestBed::Home()->QRReady());
    QVERIFY(bed.Stop());
}

void tst_TbarcodeScanFramePanel::manualEntryRefusesABadPort_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("480 x 760") << QSize(480, 760);
    QTest::newRow("1080 x 1920") << QSize(1080, 1920);
}

void tst_TbarcodeScanFramePanel::manualEntryRefusesABadPort()
{
    QFETCH(QSize, window);
    THomeTestBed bed({}, window);
    QVERIFY(bed.Start());
    TmainFramePanel* home = THomeTestBed::Home();
    QVERIFY(home);
    QStringList codes;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TRawBarcodeMessage>(
        [&](QObject*, const TRawBarcodeMessage& m) { codes << m.Value; });

    // Two visits in one run: each refuses the ports no one can dial, saying
    // so and applying nothing, then takes an entry with an empty port as one
    // with the default port.
    for (const QString& host : {QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.6")}) {
        // Opens the scan screen with home's button through the window, as a user would.
        QVERIFY(TapUntil(bed, home->btGetPhoto,
                         [] { return ActiveTag() == int(ScreenTag::BarcodeScan); }));
        TbarcodeScanFramePanel* screen = Screen();
        QVERIFY(screen);
        // Baselines that no refused entry may change: saved file, manual address and port.
        const QByteArray saved = THomeTestBed::SavedOptions();
        const QString address = ServerIP()->ManualAddres();
        const QString port = ServerIP()->Port();
        const QString expected =
            QStringLiteral("Введите адрес и порт, например 192.168.1.20:8295.");
        const QString badPort =
            QStringLiteral("Неверный порт \"%1\": укажите число от 1 до 65535. ") + expected;
        const QList<std::pair<QString, QString>> refused = {
            {host + QStringLiteral(":abc"), badPort.arg("abc")},
            {host + QStringLiteral(":0"), badPort.arg("0")},
            {host + QStringLiteral(":65536"), badPort.arg("65536")},
            // The server as the settings screen shows it.
            {QStringLiteral("http://") + host + QStringLiteral(":8080"),
             QStringLiteral("Адрес вводится без \"http://\". ") + expected},
        };
        for (const auto& [typed, message] : refused) {
            QVERIFY(EnterManually(bed, screen, typed));
            QTRY_COMPARE(THomeTestBed::TopMessage(), message);
            QVERIFY(CloseMessage(bed));
            // After each refusal the screen stays up, no code is sent and nothing is stored or
            // logged as scanned.
            QCOMPARE(ActiveTag(), int(ScreenTag::BarcodeScan));
            QVERIFY(codes.isEmpty());
            QCOMPARE(ServerIP()->ManualAddres(), address);
            QCOMPARE(ServerIP()->Port(), port);
            QCOMPARE(THomeTestBed::SavedOptions(), saved);
            QCOMPARE(THomeTestBed::LogCount(QStringLiteral("Отсканировали")), 0);
        }

        // Host followed by a bare colon is accepted with port 8295. The screen closes and the
        // address and port are applied.
        QVERIFY(EnterManually(bed, screen, host + QLatin1Char(':')));
        QTRY_COMPARE(ActiveTag(), int(ScreenTag::Home));
        QCOMPARE(codes.size(), 1);
        const QJsonObject code = QJsonDocument::fromJson(codes.takeFirst().toUtf8()).object();
        QCOMPARE(code.value("RealIP").toString(), host);
        QCOMPARE(code.value("RealPort").toString(), QStringLiteral("8295"));
        QCOMPARE(ServerIP()->ManualAddres(), host);
        QCOMPARE(ServerIP()->Port(), QStringLiteral("8295"));
        QVERIFY(!HasModalFrames());
        // Clears the log so the next host's zero-count check is not touched by this visit's
        // accepted entry.
        LogLines().Clear();
    }
    TMessageManager::DefaultManager().Unsubscribe(id);
    QVERIFY(bed.Stop());
}

void tst_TbarcodeScanFramePanel::pickCenterBarcode_data()
{
    // Each pair of integers is a symbol's top and bottom; x always spans 10..30. Symbols are named
    // by their index.
    QTest::addColumn<QList<int>>("boxes"); // top, bottom of each symbol
    QTest::addColumn<bool>("centreLine");
    QTest::addColumn<QString>("picked");

    QTest::newRow("one across") << QList<int>{40, 60} << true << "0";
    // A box whose edge lies exactly on the line at 50 is not across it, so nothing is picked.
    QTest::newRow("top on the line") << QList<int>{50, 60} << true << "";
    QTest::newRow("bottom on the line") << QList<int>{40, 50} << true << "";
    // Two symbols across the line pick nothing.
    QTest::newRow("two across") << QList<int>{40, 60, 45, 55} << true << "";
    QTest::newRow("one across of two") << QList<int>{0, 20, 45, 55} << true << "1";
    QTest::newRow("none") << QList<int>{} << true << "";
    // Without the line the first symbol is taken, wherever it lies.
    QTest::newRow("no line, first") << QList<int>{0, 20, 45, 55} << false << "0";
    QTest::newRow("no line, none") << QList<int>{} << false << "";
}

void tst_TbarcodeScanFramePanel::pickCenterBarcode()
{
    QFETCH(QList<int>, boxes);
    QFETCH(bool, centreLine);
    QFETCH(QString, picked);
    QList<TScanSymbol> symbols;
    // Reads values in pairs; an odd trailing value would be ignored.
    for (qsizetype i = 0; i + 1 < boxes.size(); i += 2)
        symbols << TScanSymbol{QString::number(i / 2), QPoint(10, boxes[i]),
                               QPoint(30, boxes[i + 1])};
    // Image height 100: the line lies at 50.
    QCOMPARE(ChooseBarcode(symbols, 100, centreLine).value_or(QString()), picked);
    // An odd height puts the line between two rows.
    QCOMPARE(PickCenterBarcode({TScanSymbol{"a", QPoint(0, 50), QPoint(9, 51)}}, 101),
             std::optional<QString>("a"));
}

void tst_TbarcodeScanFramePanel::codeAppliedOncePerShowing()
{
    TFakeBackOffice office;
    QVERIFY(office.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    office.acceptSigning();
    // A connection code pointing at the local office's port.
    const QString code =
        QStringLiteral(R"({"RealIP":"127.0.0.1","RealPort":"%1"})").arg(office.portText());
    // Counts decoder calls. It is atomic so the increments stay defined even if the hook runs
    // outside the test thread.
    std::atomic<int> decodes{0};
    // Every frame decodes to two symbols. The first spans rows 0..10. The second spans the whole
    // image height, so on a 48-row frame it crosses the line at 24 while the first does not.
    TbarcodeScanFramePanel::SetScanDecodeProc([&](const QImage& image) {
        ++decodes;
        return QList<TScanSymbol>{
            TScanSymbol{QStringLiteral("not a code"), QPoint(0, 0), QPoint(10, 10)},
            TScanSymbol{code, QPoint(0, 0), QPoint(10, image.height())}};
    });
    THomeTestBed bed;
    QVERIFY(bed.Start());
    TbarcodeScanFramePanel* screen = Open();
    QVERIFY(screen);
    // Without the line the first symbol is taken: not a code, so the screen
    // stays and logs it once.
    for (int i = 0; i < 5; ++i) {
        TFakeCamera::Last()->Feed(BandedFrame(64, 48, 0, 64));
        QTRY_VERIFY(!screen->Scanner().Busy());
        QCoreApplication::processEvents();
    }
    QCOMPARE(ActiveTag(), int(ScreenTag::BarcodeScan));
    // Five decodes of the same first symbol produce a single log line.
    QCOMPARE(THomeTestBed::LogCount(QStringLiteral("Отсканировали \"not a code\"")), 1);
    // With the line, the symbol across it is applied once and the screen closes.
    screen->btFocusClick(nullptr);
    QVERIFY(screen->AimCenter->Visible());
    TFakeCamera::Last()->Feed(BandedFrame(64, 48, 0, 64));
    QTRY_COMPARE(ActiveTag(), int(ScreenTag::Home));
    QVERIFY(screen->ResultReady());
    QCOMPARE(THomeTestBed::LogCount(QStringLiteral("Отсканировали \"{")), 1);
    QTRY_VERIFY(THomeTestBed::Home()->QRReady());
    // At least the five earlier frames and the final one were decoded.
    QVERIFY(decodes >= 6);
    QVERIFY(bed.Stop());
}

QTEST_MAIN(tst_TbarcodeScanFramePanel)
#include "tst_tbarcodescanframepanel.moc"
