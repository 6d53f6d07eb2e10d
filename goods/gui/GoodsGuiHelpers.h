// Small helpers shared by several sources of this library.
#pragma once

#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "gridviews/TreeViewHelper.h"
#include "refbooks/RefElementProducers.h"
#include "goods/gui/BatchRowActions.h"
#include "core/Zip.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Pictures.h"

// Turns the text of an ID into a number, ignoring outer blanks: " 42 " gives 42. Empty,
// non-numeric or overflowing text gives 0, the value for no ID.
inline int64_t GoodsGuiToID(const QString& T) {
    bool ok = false;
    const int64_t v = T.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}
