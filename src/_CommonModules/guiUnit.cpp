#include "guiUnit.h"

#include "ActivityDialog.h"
#include "Exceptions.h"
#include "ModalFrame.h"

void TFrameManager::RegisterPanel(int Tag, TuniFramePanelClass PanelClass)
{
    ORVEL_ASSERT(Panels.count(Tag) == 0,
                 QStringLiteral("Повторная регистрация фрейма: Tag= %1").arg(Tag));
    auto rec = std::make_unique<TPanelRec>();
    rec->Tag = Tag;
    rec->PanelClass = PanelClass;
    Panels.emplace(Tag, std::move(rec));
}

bool TFrameManager::UnregisterPanel(int Tag)
{
    const auto it = Panels.find(Tag);
    if (it == Panels.end() || it->second->Panel)
        return false;
    Panels.erase(it);
    return true;
}

TuniFramePanel* TFrameManager::GetFramePanel(int tag, bool ForceCreate)
{
    const auto it = Panels.find(tag);
    if (it == Panels.end())
        return nullptr;
    TPanelRec& rec = *it->second;
    if (rec.Panel)
        return rec.Panel;
    if (!ForceCreate || !rec.PanelClass)
        return nullptr;
    TuniFramePanel* panel = rec.PanelClass(MainForm());
    rec.Panel = panel;
    connect(panel, &QObject::destroyed, this, &TFrameManager::FreeNotification);
    panel->SetTag(tag);
    panel->SetName(QString::fromLatin1(panel->metaObject()->className()) + QString::number(tag));
    return panel;
}

TuniFramePanel* TFrameManager::ActivePanel() const
{
    const auto it = Panels.find(FActiveTag);
    return it != Panels.end() ? it->second->Panel : nullptr;
}

TuniFramePanel* TFrameManager::ShowUniForm(int panelTag, int returnTag, const QVariant& Param)
{
    if (panelTag == FActiveTag)
        return ActivePanel();
    // Outside the guarded part: a failing constructor reaches the caller,
    // whose handler boundary logs and shows it with the caller unchanged.
    TuniFramePanel* oldPanel = ActivePanel();
    TuniFramePanel* newPanel = GetFramePanel(panelTag, true);
    try {
        ORVEL_ASSERT(newPanel != nullptr,
                     QStringLiteral("Не найден фрейм для отображения: Tag= %1").arg(panelTag));
        if (returnTag != -1)
            newPanel->setReturnTag(returnTag);
        newPanel->SetParam(Param);
        if (oldPanel) {
            oldPanel->OnHide();
            oldPanel->SetVisible(false);
        }
        FActiveTag = panelTag;
        newPanel->OnShow(oldPanel);
        // OnShow may have switched to another screen; that call did the rest.
        if (FActiveTag == panelTag) {
            newPanel->SetVisible(true);
            newPanel->BringToFront();
            BringModalsToFront();
            TActivityDialog::UpdateZOrder();
            newPanel->OnAfterShow();
            // Counted from the end of the switch: a tap that came in while the
            // screen was being shown reaches it only after this.
            Presented(newPanel);
        }
        // OnShow switched to another screen: that one is the active screen now.
        return ActivePanel();
    } catch (const std::exception& e) {
        TuniFramePanel* active = ActivePanel();
        if (active) {
            if (!active->parentWidget())
                active->setParent(MainForm());
            active->SetVisible(true);
        }
        ShowMessage(QStringLiteral("ShowUniForm(%1,%2) raise ").arg(panelTag).arg(returnTag) +
                    QLatin1Char('"') + ExceptionMessage(e) + QLatin1Char('"'));
        return active;
    }
}

TuniFramePanel* TFrameManager::ShowPanelInPlace(int tag, const QVariant& Param)
{
    // OnShow tells a screen it is in front of the user; one behind would take
    // on what belongs to the screen in front (the pad turns the program's
    // pointer compression off).
    if (tag != FActiveTag)
        return nullptr;
    TuniFramePanel* panel = ActivePanel();
    if (!panel)
        return nullptr;
    panel->SetParam(Param);
    // Whatever OnShow got to change is new under the finger, also when it
    // failed half-way.
    try {
        panel->OnShow(nullptr);
    } catch (...) {
        Presented(panel);
        throw;
    }
    Presented(panel);
    return panel;
}

TuniFramePanel* TFrameManager::SetPanelParam(int tag, const QVariant& Param)
{
    if (tag == FActiveTag)
        return nullptr;
    TuniFramePanel* panel = GetFramePanel(tag, true);
    if (!panel)
        return nullptr;
    panel->SetParam(Param);
    panel->ParamChanged();
    return panel;
}

void TFrameManager::Presented(TuniFramePanel* Panel)
{
    if (Panel && Panel == ActivePanel())
        LayerChanged(Panel);
}

void TFrameManager::FreeNotification(QObject* AObject)
{
    for (auto& [tag, rec] : Panels) {
        if (rec->Panel == AObject) {
            rec->Panel = nullptr;
            if (tag == FActiveTag)
                FActiveTag = -1;
            return;
        }
    }
}

TFrameManager* FrameManager()
{
    static TFrameManager manager;
    return &manager;
}

void RegisterPanel(int Tag, TuniFramePanelClass PanelClass)
{
    FrameManager()->RegisterPanel(Tag, PanelClass);
}

TuniFramePanel* GetFramePanel(int tag, bool ForceCreate)
{
    return FrameManager()->GetFramePanel(tag, ForceCreate);
}

TuniFramePanel* ShowUniForm(int panelTag, int returnTag, const QVariant& Param)
{
    return FrameManager()->ShowUniForm(panelTag, returnTag, Param);
}

TuniFramePanel* ShowUniForm(int panelTag, int returnTag)
{
    return FrameManager()->ShowUniForm(panelTag, returnTag, QVariant());
}

TuniFramePanel* ShowPanelInPlace(int tag, const QVariant& Param)
{
    return FrameManager()->ShowPanelInPlace(tag, Param);
}

TuniFramePanel* SetPanelParam(int tag, const QVariant& Param)
{
    return FrameManager()->SetPanelParam(tag, Param);
}

TuniFramePanel* ActivePanel()
{
    return FrameManager()->ActivePanel();
}

QWidget* FrontLayer()
{
    const QList<TModalFrame*> frames = GetModalFrames();
    for (auto it = frames.crbegin(); it != frames.crend(); ++it)
        if (TControl* control = (*it)->Control())
            return control;
    return ActivePanel();
}
