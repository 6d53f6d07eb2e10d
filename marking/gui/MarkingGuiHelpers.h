// Small helpers shared by several sources of this library.
#pragma once

#include "marking/gui/CheckCountMarksForms.h"
#include "core/ComponentUtils.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Parsers.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/PartnerForms.h"
#include "db/DBThread.h"
#include "goods/gui/ListThread.h"
#include "refbooks/RefElement.h"
#include "reports/manager/RepoManager.h"
#include <QDateEdit>
#include "marking/gui/CheckMarksInStoragesForm.h"
#include "gridviews/TreeViewHelper.h"
#include "marking/gui/CheckMarksOutExternalForm.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "marking/GisMTCash.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/gui/MdlpDialogs.h"
#include "mdlp/gui/MdlpJournalForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"

// The date an empty date editor shows.
inline const QDate kMarkingGuiNoDate(1899, 12, 30);

// An editor showing kMarkingGuiNoDate (30.12.1899) gives a null QDate, so callers test for "no
// date" with isNull() and never compare with the marker themselves. Other dates pass unchanged.
inline QDate markingGuiDateOf(const QDateEdit* E) { return E->date() == kMarkingGuiNoDate ? QDate() : E->date(); }

// Null reads as 0, so a caller cannot tell a missing id from a stored zero.
inline int64_t markingGuiNum(const Variant& V) { return V.IsNull() ? 0 : V.ToInt64(); }

// Null gives an empty string and outer spaces are cut, so a blank or padded value can be tested
// with isEmpty().
inline QString markingGuiText(const Variant& V) { return V.IsNull() ? QString() : V.ToString().trimmed(); }
