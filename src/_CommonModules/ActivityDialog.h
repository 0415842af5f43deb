#pragma once

#include "FmxStdCtrls.h"

#include <QPointer>
#include <QString>

// One busy overlay: a grey layer over the whole main window that swallows
// every click, with a centred card showing a message beside a spinning icon.
class TCustomActivityDialog
{
public:
    virtual ~TCustomActivityDialog() = default;
    virtual void ShowMessage(const QString& Msg) = 0;
    virtual void Hide() = 0;
    virtual void UpdateZOrder() = 0;
    virtual bool IsShown() const = 0;
};

// The overlay's root; it tells the dialog when the window has freed it.
class TMyRectangle : public TRectangle
{
    Q_OBJECT
public:
    using TRectangle::TRectangle;
    ~TMyRectangle() override;

    // The label that shows the card (the link CenterContent follows).
    QPointer<TLabel> TagObject;
};

class TWinActivityDialog : public TCustomActivityDialog
{
public:
    ~TWinActivityDialog() override;
    void ShowMessage(const QString& Msg) override;
    void Hide() override;
    void UpdateZOrder() override;
    bool IsShown() const override;

    TMyRectangle* Control() const { return FControl; }

private:
    void SetMessage(const QString& Msg);
    void DoShow();
    TMyRectangle* CreateControl();
    static void CenterContent(TMyRectangle* Rect);

    // Null again once the window has freed the overlay; the next show builds
    // a new one.
    QPointer<TMyRectangle> FControl;
    QString FMessage;
};

using TActivityDialogClass = TCustomActivityDialog* (*)();
template <class T> TCustomActivityDialog* ActivityDialogClassOf()
{
    return new T();
}

// Facade over the one dialog instance, created at the first show.
class TActivityDialog
{
public:
    TActivityDialog() = delete;
    static void ShowMessage(const QString& Msg);
    static void Hide();
    static void UpdateZOrder();
    static bool IsShown();
};

// A different class frees the current instance; the next show makes one of the new class.
void SetActivityDialogClass(TActivityDialogClass Value);
TActivityDialogClass ActivityDialogClass();
TCustomActivityDialog* ActivityDialogInstance();
// Set once a window has freed an overlay.
extern bool OverlayDestroyed;
