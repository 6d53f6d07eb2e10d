// Small helpers shared by several sources of this library.
#pragma once

#include "club/gui/ContractEditForms.h"
#include "club/ClubRefElements.h"
#include "club/ContractContacts.h"
#include "club/ContractTypeElements.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/gui/MenuOperations.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/OrgsTools.h"
#include <QDateEdit>
#include "club/gui/MoneyOrgCardForm.h"
#include "club/PaymentJoins.h"
#include "club/gui/CheckPayTovarForm.h"
#include "club/gui/PaymentEditForms.h"
#include "core/ComponentUtils.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "db/DBThread.h"
#include "goods/gui/ListThread.h"
#include "reports/manager/RepoManager.h"
#include "goods/gui/GridColumns.h"
#include "club/gui/PaySummForm.h"
#include "cash/gui/CashForm.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/gui/OutSummaryGoodsForm.h"
#include "gridviews/TreeViewHelper.h"
#include "refbooks/gui/RefTreeFollow.h"
#include "club/gui/ContactEditForms.h"
#include "club/gui/ContactsForm.h"
#include "club/gui/ClubFormKit.h"
#include "refbooks/RefElements.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/ContractGoodsForm.h"
#include "club/gui/ContractTypeForms.h"
#include "core/Rational.h"
#include "scripting/MyFastScript.h"
#include "club/gui/SelectContractOutForm.h"
#include "club/gui/ServiceJobEditDialogs.h"
#include "club/ClubServiceElements.h"
#include "club/gui/ServiceJobJournalForm.h"
#include "core/gui/ShellUtils.h"
#include "settings/UserProgram.h"
#include "club/gui/ServiceJobAutoCreateForm.h"
#include "club/gui/VisitJournalForm.h"
#include "club/VisitJournal.h"

// The date an empty date editor shows.
inline const QDate kClubGuiNoDate(1900, 1, 1);

// A day up to and including 01.01.1900 counts as no date and comes back as an invalid QDate, so
// callers test isValid() and not the day itself: 01.01.1900 gives QDate(), 02.01.1900 gives
// 02.01.1900.
inline QDate ClubGuiDateIn(const QDateEdit* E) { return E->date() <= kClubGuiNoDate ? QDate() : E->date(); }

// For plain ASCII names such as class names; Cyrillic bytes would be read here as single Latin-1
// letters, so captions go through ClubGuiU.
inline QString ClubGuiSec(const char* Class) { return QString::fromLatin1(Class); }

// Decodes the literal as UTF-8, so the source must be kept in that encoding.
inline QString ClubGuiU(const char* S) { return QString::fromUtf8(S); }

// The value is passed as it stands, with its time part and with no test for an empty edit; a
// caller that needs "no date" has to check first.
inline Variant clubGuiDateVar(const TEmptyDateEdit* E) { return Variant::FromDateTime(E->Value()); }

// The value 0 is tested before the conversion, so an empty edit gives an invalid date and not the
// day that 0 would convert to.
inline QDate clubGuiQdate(const TEmptyDateEdit* E) { return E->Value() == 0 ? QDate() : DateTimeToQDate(E->Value()); }

// A null element gives 0, so the result of a lookup can be passed in untested.
inline int64_t clubGuiRefID(TznRefElement* R) { return R ? R->IDInt() : 0; }
