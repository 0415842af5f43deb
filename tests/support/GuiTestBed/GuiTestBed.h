#pragma once

// What the GUI tests share: the program's main form, shown at the design size,
// and a touch where the user would put a finger.

#include "FmxStdCtrls.h"
#include "HandlerBoundary.h"
#include "ModalFrame.h"
#include "main.h"

#include <QtTest>

#include <memory>

// A new form of the design size, shown and made the program's main form.
template <class T = TForm> std::unique_ptr<T> ShowMainForm(int width = 480, int height = 760)
{
    SetHandlerErrorLog(AddLog);
    auto form = std::make_unique<T>();
    form->SetSize(width, height);
    form->show();
    SetMainForm(form.get());
    return form;
}

// Unregisters and frees the main form made by ShowMainForm.
template <class T> void FreeMainForm(std::unique_ptr<T>& form)
{
    SetMainForm(nullptr);
    form.reset();
}

// Asks every open modal frame to close; they go one tick later.
inline void CloseModalFrames()
{
    for (TModalFrame* f : GetModalFrames())
        f->Close();
}

// A press and release where the user would touch: on the topmost child there.
inline void ClickAt(QWidget* form, QPoint pos)
{
    QWidget* target = form->childAt(pos);
    if (!target)
        target = form;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(form, pos));
}
