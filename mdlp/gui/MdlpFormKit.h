#pragma once
// What the MDLP list windows share: date edits that may stay empty, the
// vocabulary combos, the chooser of a party's MDLP place id, writing a
// document to a numbered file and opening it, and grid columns by titles.
#include "core/gui/FormUtils.h"
#include "mdlp/MdlpJournals.h"

#include <QLineEdit>

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QToolBar;
class QWidget;
class TAppIniFile;
class TClientDataSet;
class TFbDatabase;
class TMDLPOurOrgsHelper;
class TznDBGrid;

// A date edit whose lowest date reads as empty.
QDateEdit* MdlpNewDateEdit(QWidget* Parent, const char* Name);
QDate MdlpDateOf(const QDateEdit* E);
void MdlpClearDate(QDateEdit* E);
// "ВСЕ" and the list's rows: "code - name" (WithCode) or the short names.
QStringList MdlpVocabItems(const QList<TMdlpVocabRow>& Rows, bool WithCode);
// The organisation chooser, again until the chosen one has an MDLP place
// id ("Не найден контрагент: …", "ID адреса не указан в выбранной
// организации"); the edit receives it. Cancel leaves the edit. With
// StorageOrParticipant a storage is chosen and its participant id stands in
// for a missing place id ("ID адреса или ID организации не указаны …").
void ChooseMdlpParty(QLineEdit* Edit, bool StorageOrParticipant = false);
// The first free Prefix + n + ".xml" in Dir (empty: the temporary folder),
// the text written as UTF-8 and opened by Open (nullptr: its associated
// program); the file's name, empty after an error alert.
QString MdlpSaveAndOpen(const QString& Dir, const QString& Prefix, const QString& Text,
                        const std::function<void(const QString&)>& Open);

// An action of the window (its shortcut works within the window).
QAction* MdlpNewAction(QWidget* Owner, const char* Name, const QString& Caption, const QString& Hint = QString());
// A tool button of Main with the drop-down radio pair "Показать в окне
// просмотра XML" (checked) and "Выгрузить во внешний файл"; a chosen item
// becomes checked, then Run runs.
void MdlpAddRadioPair(QWidget* Owner, QToolBar* Bar, QAction* Main, const char* XmlName, const char* FileName, QAction*& X,
                      QAction*& F, const std::function<void()>& Run);
// A filter control with the check box that keeps it for the next opening.
QWidget* MdlpFixedRow(QWidget* Parent, QWidget* W, QCheckBox*& Fix, const char* FixName);
// A place-id edit with the button of ChooseMdlpParty.
QWidget* MdlpPartyRow(QWidget* Parent, QLineEdit*& Edit, const char* Name);
// The combo's items from the first; the stored index (Section/Key) when
// Fixed; a failure is a warning under Header and the window opens anyway.
void MdlpFillCombo(QComboBox* C, const QStringList& Items, TAppIniFile* Ini, const QString& Section, const char* Key,
                   bool Fixed, const QString& Header);
// The list of our main organisations in Combo, made on the first call that
// has a database (the first one chosen); ID other than 0 is chosen.
void MdlpSetOurOrg(QComboBox* Combo, TMDLPOurOrgsHelper*& Helper, TFbDatabase* DB, int64_t ID);
// The shared setting "mdlp"/"filterstorageid" (empty without a data module).
QString MdlpFilterStorageID();
// "Class: s,sss с." of a list run to the log "CheckTimes".
void MdlpLogListTime(const QString& Class, int64_t StartTick);

struct TMdlpGridCol {
    const char* Field;
    const char* Title;
};
// Binds the grid to the dataset with the columns (of the fields the dataset
// has) and their titles.
void MdlpAttachGrid(TznDBGrid* Grid, TClientDataSet* C, const TMdlpGridCol* Cols, int Count);
template <int N>
void MdlpAttachGrid(TznDBGrid* Grid, TClientDataSet* C, const TMdlpGridCol (&Cols)[N])
{
    MdlpAttachGrid(Grid, C, Cols, N);
}

// A journal or server-list window on documents: an open window of the class
// unless NewWindow, the organisation (0: any) and the ids put in, both dates
// cleared, the list run.
template <class T>
T* MdlpShowDocuments(int64_t Organisation, bool NewWindow, const QString& DocumentIDs)
{
    T* f = NewWindow ? nullptr : FindFormByClass<T>(nullptr, true);
    if (!f) f = ShowChildForm<T>();
    f->SetMainOrgID(Organisation);
    f->EditDocumentID->setText(DocumentIDs);
    MdlpClearDate(f->EditMinDate);
    MdlpClearDate(f->EditMaxDate);
    f->show();
    f->raise();
    f->ActionOpenExecute();
    return f;
}
