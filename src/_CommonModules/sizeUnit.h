#pragma once
// Scaling of the whole interface to the window: one process-wide factor, one
// truncation rule, once-only scaling of style objects, text measurement.

#include "FmxTypes.h"

class QWidget;
class TControl;

// Min(main form's client width, its whole outer height) / design width; 1.0
// until SetDesignSize runs with a main form.
extern float ScaleFactor;

// 0 and 1 stay; otherwise Trunc(v * ScaleFactor), or Trunc(v) when that is
// below 1 in magnitude.
float ScaleValue(float v);
// The fixed-size form: 0 and 1 stay; otherwise Trunc(v * ScaleFactor), no fallback.
int ScaleValue(int v);

using TStyleScaledProc = void (*)(const QString& StyleName, TFmxObject* StyleObject);
// Called in order after a style resource has been scaled; empty entries are skipped.
extern TStyleScaledProc StyleScaledHooks[3];

void SetDesignSize(const TSizeF& DesignSize);
void ScaleControl(TFmxObject* Obj, bool Recursive);
void ScaleStyleObject(TFmxObject* Obj);
void ScaleStyleResource(const QString& StyleName);
void InitStyles(TControl* Frame);
void ForEachControl(TControl* Control, const std::function<void(TControl*)>& Proc);
TRectF ScreenRectToForm(const TRectF& R, QWidget* Form);
float TextWidth(const TFont& Font, const QString& Text);
float TextHeight(const TFont& Font, const QString& Text, float MaxWidth);
