#pragma once
// What the MDLP list windows share: date edits that may stay empty, the
// vocabulary combos, the chooser of a party's MDLP place id, writing a
// document to a numbered file and opening it, and grid columns by titles.
#include "mdlp/MdlpJournals.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QDateEdit;
class QLineEdit;
class TClientDataSet;
class TznDBGrid;

// A date edit whose lowest date reads as empty.
QDateEdit* MdlpNewDateEdit(QWidget* Parent, const char* Name);
QDate MdlpDateOf(const QDateEdit* E);
void MdlpClearDate(QDateEdit* E);
// "ВСЕ" and the list's rows: "code - name" (WithCode) or the short names.
QStringList MdlpVocabItems(const QList<TMdlpVocabRow>& Rows, bool WithCode);
// The organisation chooser, again until the chosen one has an MDLP place
// id ("Не найден контрагент: …", "ID адреса не указан в выбранной
// организации"); the edit receives it. Cancel leaves the edit.
void ChooseMdlpParty(QLineEdit* Edit);
// The first free Prefix + n + ".xml" in Dir (empty: the temporary folder),
// the text written as UTF-8 and opened by Open (nullptr: its associated
// program); the file's name, empty after an error alert.
QString MdlpSaveAndOpen(const QString& Dir, const QString& Prefix, const QString& Text,
                        const std::function<void(const QString&)>& Open);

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
