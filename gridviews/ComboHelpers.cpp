/*
 * Fills combo boxes with items that carry 64-bit IDs and finds or selects them by ID. The helper
 * is a child object of its combo box, which therefore owns it and serves as the place to look it
 * up. The query-based helpers keep their SQL text, run it in a short read transaction and add each
 * row through the base class. When no database is given, the data module's one is used.
 */
#include "gridviews/ComboHelpers.h"

#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "datamodule/OrgLookups.h"
#include "db/znDBUnify.h"
#include "gridviews/IDArray.h"

#include <QComboBox>

// A given database wins, then the data module's; the result is never null, because having neither
// raises.
TFbDatabase* DefaultHelperDatabase(TFbDatabase* DB) {
    if (DB) return DB;
    if (IDMFibInterface* dm = GetDMFibInterface())
        if (TFbDatabase* db = dm->GetFibDB()) return db;
    throw Exception(QStringLiteral("Нет подключения к базе данных"));
}

TComboBoxHelper::TComboBoxHelper(QComboBox* Combo) : QObject(Combo), FCombo(Combo) {
    if (!Combo) throw Exception(QStringLiteral("TComboBoxHelper: список не задан"));
    setObjectName(QStringLiteral("TComboBoxHelper"));
}

void TComboBoxHelper::NotFound() {
    throw Exception(QStringLiteral("GetHelper: искомый объект типа TComboBoxHelper не найден"));
}

TComboBoxHelper* TComboBoxHelper::GetHelper(QComboBox* Combo, bool Raise) {
    // The helper is searched among the direct children. dynamic_cast is used because the helper
    // classes have no Q_OBJECT, which qobject_cast requires.
    if (Combo)
        for (QObject* c : Combo->children())
            if (auto* h = dynamic_cast<TComboBoxHelper*>(c)) return h;
    if (Raise) NotFound();
    return nullptr;
}

void TComboBoxHelper::Clear() { FCombo->clear(); }

int TComboBoxHelper::Add(int64_t ID, const QString& Name) {
    FCombo->addItem(Name, QVariant(qlonglong(ID)));
    return FCombo->count() - 1;
}

int64_t TComboBoxHelper::IDAt(int Index) const {
    // An index of -1, meaning no selection, gives 0, the same value as the empty item, so callers
    // cannot tell the two apart by ID.
    if (Index < 0 || Index >= FCombo->count()) return 0;
    return FCombo->itemData(Index).toLongLong();
}

int64_t TComboBoxHelper::GetID() const { return IDAt(FCombo->currentIndex()); }

int TComboBoxHelper::IndexOfID(int64_t Value) const {
    // Items without data are passed over; otherwise they would convert to 0 and be taken for the
    // item of ID 0.
    for (int i = 0; i < FCombo->count(); ++i)
        if (FCombo->itemData(i).isValid() && FCombo->itemData(i).toLongLong() == Value) return i;
    return -1;
}

// An unknown ID gives index -1, which clears the selection.
void TComboBoxHelper::SetID(int64_t Value) { FCombo->setCurrentIndex(IndexOfID(Value)); }

// Leaves the list unfilled, so that a derived class can build FSQL first and then call FillFrom
// itself.
TK5ComboBoxHelper::TK5ComboBoxHelper(QComboBox* Combo, TFbDatabase* DB, bool WithNulls)
    : TComboBoxHelper(Combo), FDB(DB), FWithNulls(WithNulls) {}

TK5ComboBoxHelper::TK5ComboBoxHelper(QComboBox* Combo, const QString& SQL, TFbDatabase* DB, bool WithNulls)
    : TComboBoxHelper(Combo), FSQL(SQL), FDB(DB), FWithNulls(WithNulls) {
    FillFrom(FSQL);
}

void TK5ComboBoxHelper::Refresh() {
    // The ID is read before the refill, which clears the list. If its row is gone afterwards,
    // nothing is selected.
    const int64_t id = GetID();
    FillFrom(FSQL);
    SetID(id);
}

void TK5ComboBoxHelper::FillFrom(const QString& SQL) {
    Clear();
    if (FWithNulls) Add(0, QString());
    // An empty text is allowed: the list then holds at most the empty item, and no database is
    // needed.
    if (SQL.trimmed().isEmpty()) return;
    TFbTransaction tr(nullptr, DefaultHelperDatabase(FDB));
    tr.Params = QStringList{QStringLiteral("read"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
                            QStringLiteral("read_committed")};
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(SQL);
    q.ExecQuery();
    // The columns are found by name; if a name is missing, the first column serves as the ID and
    // the second as the name.
    const int idCol = q.FieldIndex(QStringLiteral("id"));
    const int nameCol = q.FieldIndex(QStringLiteral("name"));
    while (!q.Eof()) {
        Add(q.FieldValue(idCol >= 0 ? idCol : 0).ToInt64(), q.FieldValue(nameCol >= 0 ? nameCol : 1).ToString());
        q.Next();
    }
    q.Close();
    tr.Commit();
}

QList<qint64> MDLPMainOrgIDs(TFbDatabase* DB) {
    TOrgLookups lookups(DefaultHelperDatabase(DB));
    QList<qint64> ids;
    for (int64_t id : lookups.MDLPGetMainOrgs()) ids.append(qint64(id));
    return ids;
}

TMDLPOurOrgsHelper::TMDLPOurOrgsHelper(QComboBox* Combo, bool WithNulls, TFbDatabase* DB)
    : TK5ComboBoxHelper(Combo, DB, WithNulls) {
    const QList<qint64> ids = MDLPMainOrgIDs(DB);
    // With no organisations the text stays empty, because "in ()" is not valid SQL. The IDs are
    // written into the text here, so a later Refresh reads the same set again.
    FSQL = ids.isEmpty() ? QString()
                         : QStringLiteral("select ID,NAME from orgs where id in (") + IDsToString(ids) +
                               QStringLiteral(") order by NAME");
    FillFrom(FSQL);
}
