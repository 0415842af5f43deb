/*
 * An application-wide event filter that swallows presses, keys, touches, wheel, tablet and
 * context-menu events sent to any widget or window while the object exists.
 */
#include "InputBlock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

TInputBlock::TInputBlock()
{
    // Without an application object nothing is installed, and the block then holds nothing back.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TInputBlock::~TInputBlock()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TInputBlock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
        // Returning true drops the event; events sent to objects that are neither widgets nor
        // windows still go through.
        return watched->isWidgetType() || watched->isWindowType();
    default:
        return false;
    }
}
