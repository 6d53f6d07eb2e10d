// Small helpers shared by several sources of this library.
#pragma once

#include "refbooks/gui/RefEditForm.h"

#include "core/ComponentUtils.h"
#include "core/gui/DesktopAlert.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"

inline TRefFieldDef RefbooksGuiF(const char* Col, const char* Cap, TRefFieldKind Kind = rfText) {
    return RefField(QString::fromUtf8(Col), QString::fromUtf8(Cap), Kind);
}
