/*
 * Keeps the marked rows of a grid as keys held twice, in a hash set for quick lookup and in a list
 * for marking order. The space bar reaches it through an event filter, painting through a wrapper
 * around the grid's cell colouring handler, and bulk marking through a walk of the dataset. Both
 * containers are edited together, and a change ends in Changed, which repaints before it notifies
 * the listener. A window has to assign its own OnGetCellParams before the helper is created,
 * because a later assignment would replace the wrapper.
 */
#include "gridviews/SelectionRows.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "gridviews/ZnDBGrid.h"

#include <QKeyEvent>

TSelectionRowsHelper::TSelectionRowsHelper(TznDBGrid* Grid, const QString& KeyField)
    : QObject(Grid), KeyField(KeyField), FGrid(Grid) {
    if (!Grid) throw Exception(QStringLiteral("TSelectionRowsHelper: таблица не задана"));
    setObjectName(QStringLiteral("TSelectionRowsHelper"));
    Grid->installEventFilter(this);
    // Marked rows are painted before the window's own colouring handler runs,
    // so the window can still override them.
    TGetCellParamsEvent previous = Grid->OnGetCellParams;
    Grid->OnGetCellParams = [this, previous](TznDBGrid* Sender, TField* Field, TCellFont& AFont, TColor& Background,
                                             bool Highlight) {
        if (PaintSelected && !FKeys.isEmpty() && Field && Field->DataSet() && !this->KeyField.isEmpty()) {
            TField* key = Field->DataSet()->FindField(this->KeyField);
            if (key && FKeys.contains(key->AsString())) {
                // GetValue is false when no "SELECTED" rule exists or when the rule does not cover
                // this field; only then does ColorSelected apply, and it changes just the text
                // colour.
                if (!Sender->ShowColumnProperties().GetValue(QStringLiteral("SELECTED"), Field, Background, AFont) &&
                    Sender->ColorSelected != clNone && Sender->ColorSelected != 0)
                    AFont.Color = Sender->ColorSelected;
            }
        }
        if (previous) previous(Sender, Field, AFont, Background, Highlight);
    };
}

TSelectionRowsHelper::~TSelectionRowsHelper() = default;

TSelectionRowsHelper* GetSelectionRowsHelper(TznDBGrid* Grid, bool Raise) {
    if (Grid)
        for (QObject* c : Grid->children())
            if (auto* h = dynamic_cast<TSelectionRowsHelper*>(c)) return h;
    if (Raise)
        throw Exception(QStringLiteral("GetSelectionRowsHelper: искомый объект типа TSelectionRowsHelper не найден"));
    return nullptr;
}

void TSelectionRowsHelper::Changed() {
    if (FGrid->viewport()) FGrid->viewport()->update();
    if (OnChange) OnChange();
}

void TSelectionRowsHelper::Clear() {
    FKeys.clear();
    FOrder.clear();
    Changed();
}

void TSelectionRowsHelper::SetIsSelected(const QString& Key, bool Value) {
    // Leaving early when nothing changes keeps FOrder free of duplicates and spares listeners an
    // empty notification.
    if (Value == FKeys.contains(Key)) return;
    if (Value) {
        FKeys.insert(Key);
        FOrder.append(Key);
    } else {
        FKeys.remove(Key);
        FOrder.removeOne(Key);
    }
    Changed();
}

void TSelectionRowsHelper::InvertSelection(const QString& Key) { SetIsSelected(Key, !GetIsSelected(Key)); }

QString TSelectionRowsHelper::KeyOf(TDataSet* DS) const {
    if (KeyField.isEmpty()) return QString::number(DS->RecNo());
    return DS->FieldByName(KeyField)->AsString();
}

QString TSelectionRowsHelper::CurrentKey() const {
    TDataSet* ds = FGrid->DataSet();
    // With no current row the result is an empty string, which InvertCurrent takes as nothing to
    // toggle.
    if (!ds || !ds->Active() || ds->IsEmpty()) return QString();
    return KeyOf(ds);
}

void TSelectionRowsHelper::InvertCurrent() {
    const QString key = CurrentKey();
    if (!key.isEmpty()) InvertSelection(key);
}

void TSelectionRowsHelper::SetSelectionAll(int Mode, const QString& KeyFieldName) {
    // The new key field stays in force for later painting and toggling; marks already held are not
    // converted to it.
    if (!KeyFieldName.isEmpty()) KeyField = KeyFieldName;
    TDataSet* ds = FGrid->DataSet();
    // Unmarking needs no rows, so it works with a closed or absent dataset too.
    if (Mode == stNone) {
        FKeys.clear();
        FOrder.clear();
        Changed();
        return;
    }
    if (!ds || !ds->Active()) return;
    ds->CheckBrowseMode();
    const TBookmark keep = ds->GetBookmark();
    ds->DisableControls();
    try {
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const QString key = KeyOf(ds);
            // With rows 1, 2, 3 and only 2 marked, stAll gives the order 2, 1, 3, while inverting
            // gives 1, 3. Marks whose rows are not in the dataset are left as they are.
            const bool on = Mode == stAll ? true : !FKeys.contains(key);
            if (on == FKeys.contains(key)) continue;
            if (on) {
                FKeys.insert(key);
                FOrder.append(key);
            } else {
                FKeys.remove(key);
                FOrder.removeOne(key);
            }
        }
    } catch (...) {
        // A failed walk must still restore the row and balance DisableControls before the error
        // goes on.
        if (ds->BookmarkValid(keep)) ds->GotoBookmark(keep);
        ds->EnableControls();
        throw;
    }
    if (ds->BookmarkValid(keep)) ds->GotoBookmark(keep);
    ds->EnableControls();
    // One notification covers the whole walk, which is why the loop edits the containers directly.
    Changed();
}

QList<qint64> TSelectionRowsHelper::GetSelectionIDInt64Arr() const {
    QList<qint64> r;
    for (const QString& k : FOrder) {
        bool ok = false;
        // Spaces around the number are accepted, so " 42 " gives 42, while "A7" is skipped.
        const qint64 v = k.trimmed().toLongLong(&ok);
        if (ok) r.append(v);
    }
    return r;
}

bool TSelectionRowsHelper::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FGrid && FEnabled && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // While a cell editor is open, the space belongs to the text being typed. A handled key
        // returns true, so the grid does not process it as well.
        if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier && !FGrid->isPersistentEditorOpen(FGrid->currentIndex())) {
            InvertCurrent();
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}
