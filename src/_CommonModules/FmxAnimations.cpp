/*
 * Supplies the timed pieces of the control set. There is a spinning-arc indicator, a float
 * animation that drives one named property of its parent and follows the parent's show and hide, a
 * colour animation that only jumps between two values, and a timer. Both animations react to style
 * triggers through TriggerChanged, matching "Name=value" strings held in Trigger and
 * TriggerInverse. All property writes go to the parent through SetFmxProperty.
 */
#include "FmxStdCtrls.h"

#include "FmxStdCtrlsImpl.h"
#include "HandlerBoundary.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

using namespace FmxProps;
using namespace FmxStdCtrlsImpl;

// ---------------------------------------------------------------------------
// TAniIndicator

TAniIndicator::TAniIndicator(QWidget* parent) : TControl(parent)
{
    FTimer = new QTimer(this);
    FTimer->setInterval(50);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // Each 50 ms tick turns the arc by 30 degrees, so a full turn takes 12 ticks, or 600 ms.
        FPhase = (FPhase + 30) % 360;
        update();
    });
}

void TAniIndicator::SetIsEnabled(bool v)
{
    // The flag gates Paint, so a stopped indicator draws nothing rather than a frozen arc.
    FEnabled = v;
    if (v)
        FTimer->start();
    else
        FTimer->stop();
    update();
}

void TAniIndicator::Paint(QPainter& canvas)
{
    if (!FEnabled)
        return;
    // The arc fills 80% of the shorter side, centred, with a pen a tenth of that and at least 2: a
    // 40x60 widget gives a 32-pixel circle and a 3.2 pen.
    const qreal s = std::min(width(), height()) * 0.8;
    const QRectF r((width() - s) / 2, (height() - s) / 2, s, s);
    canvas.setPen(
        QPen(QColor(0xFF417485), std::max<qreal>(2, s / 10), Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree; starting at -FPhase moves the 270-degree arc
    // clockwise as FPhase grows.
    canvas.drawArc(r, -FPhase * 16, 270 * 16);
}

// ---------------------------------------------------------------------------
// Animations

namespace {
// Splits at the first '=': the trimmed name must equal trigger exactly, and the value, with
// semicolons removed, is read by ToBool. "IsMouseOver=true;" matches ("IsMouseOver", true); an
// empty string or one starting with '=' never matches.
bool MatchTrigger(const QString& condition, const QString& trigger, bool value)
{
    if (condition.isEmpty())
        return false;
    const int eq = condition.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    return condition.left(eq).trimmed() == trigger &&
           ToBool(condition.mid(eq + 1).trimmed().remove(QLatin1Char(';'))) == value;
}
} // namespace

TFloatAnimation::TFloatAnimation(QObject* parent) : TFmxNonVisual(parent)
{
    // Watching the parent's events lets eventFilter start and stop the animation with the parent's
    // show and hide.
    if (parent)
        parent->installEventFilter(this);
}

TFloatAnimation::~TFloatAnimation() = default;

void TFloatAnimation::Apply(float v)
{
    // With no parent the value is dropped.
    if (parent())
        SetFmxProperty(parent(), PropertyName, v);
}

bool TFloatAnimation::Running() const
{
    return FAnim && FAnim->state() == QAbstractAnimation::Running;
}

void TFloatAnimation::Start()
{
    // The QVariantAnimation is made on the first start and reused afterwards.
    if (!FAnim) {
        FAnim = new QVariantAnimation(this);
        connect(FAnim, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { Apply(v.toFloat()); });
    }
    FAnim->stop();
    FAnim->setStartValue(StartValue);
    FAnim->setEndValue(StopValue);
    // Duration is in seconds, so 0.25 gives 250 ms; a zero duration still runs for 1 ms.
    FAnim->setDuration(std::max(1, int(std::lround(Duration * 1000))));
    // A loop count of -1 repeats until Stop.
    FAnim->setLoopCount(Loop ? -1 : 1);
    FAnim->start();
}

void TFloatAnimation::Stop()
{
    if (FAnim)
        FAnim->stop();
}

void TFloatAnimation::SetEnabled(bool v)
{
    FEnabled = v;
    auto w = qobject_cast<QWidget*>(parent());
    // Starts only if the parent is a visible widget or not a widget at all; otherwise the parent's
    // Show event starts it later.
    if (v && (!w || w->isVisible()))
        Start();
    else if (!v)
        Stop();
}

bool TFloatAnimation::eventFilter(QObject* o, QEvent* e)
{
    if (o == parent() && FEnabled) {
        // The Running check keeps a repeated Show from restarting the animation at StartValue.
        if (e->type() == QEvent::Show && !Running())
            Start();
        else if (e->type() == QEvent::Hide)
            Stop();
    }
    // Returning false lets the parent still receive every event.
    return false;
}

void TFloatAnimation::TriggerChanged(const QString& trigger, bool value)
{
    // A trigger sets the end value at once, without animating; when both strings match, Trigger
    // wins.
    if (MatchTrigger(Trigger, trigger, value))
        Apply(StopValue);
    else if (MatchTrigger(TriggerInverse, trigger, value))
        Apply(StartValue);
}

void TFloatAnimation::AssignFrom(const TFmxNonVisual& src)
{
    TFmxNonVisual::AssignFrom(src);
    // The flag is set through SetEnabled, so the copy starts or stops according to its own
    // parent's visibility.
    if (auto s = qobject_cast<const TFloatAnimation*>(&src))
        SetEnabled(s->FEnabled);
}

TColorAnimation::TColorAnimation(QObject* parent) : TFmxNonVisual(parent) {}

void TColorAnimation::TriggerChanged(const QString& trigger, bool value)
{
    // With no parent there is nothing to colour.
    if (!parent())
        return;
    if (MatchTrigger(Trigger, trigger, value))
        SetFmxProperty(parent(), PropertyName, StopValue);
    else if (MatchTrigger(TriggerInverse, trigger, value))
        SetFmxProperty(parent(), PropertyName, StartValue);
}

// ---------------------------------------------------------------------------
// TTimer

TTimer::TTimer(QObject* parent) : TFmxNonVisual(parent)
{
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, [this] {
        if (OnTimer)
            CallGuarded("TTimer.OnTimer", [&] { OnTimer(this); });
    });
}

int TTimer::Interval() const
{
    return FTimer->interval();
}

void TTimer::SetInterval(int ms)
{
    FTimer->setInterval(ms);
}

bool TTimer::Enabled() const
{
    // This reads the timer's own state, so it stays false after SetInterval until
    // SetEnabled(true).
    return FTimer->isActive();
}

void TTimer::SetEnabled(bool v)
{
    if (v)
        FTimer->start();
    else
        FTimer->stop();
}
