#pragma once
// Drop-down lists whose items carry 64-bit IDs: TComboBoxHelper attaches to
// a combo box (a child of it) and reads or selects the item by ID;
// TK5ComboBoxHelper fills it from a select of "id, name"; TMDLPOurOrgsHelper
// lists the main own organisations that work with MDLP.
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>

class QComboBox;
class TFbDatabase;

class TComboBoxHelper : public QObject {
public:
    explicit TComboBoxHelper(QComboBox* Combo);
    // The first helper attached to the combo box (of class T); nullptr or
    // "GetHelper: искомый объект типа TComboBoxHelper не найден".
    static TComboBoxHelper* GetHelper(QComboBox* Combo, bool Raise = true);
    template <class T>
    static T* GetHelper(QComboBox* Combo, bool Raise = true) {
        auto* h = dynamic_cast<T*>(GetHelper(Combo, false));
        if (!h && Raise) NotFound();
        return h;
    }

    QComboBox* Combo() const { return FCombo; }
    void Clear();
    // Appends an item carrying ID; returns its index.
    int Add(int64_t ID, const QString& Name);
    // The ID of the selected item; 0 with no selection.
    int64_t GetID() const;
    int64_t ID() const { return GetID(); }
    // Selects the item of that ID; no selection when none carries it.
    void SetID(int64_t Value);
    int IndexOfID(int64_t Value) const;
    int64_t IDAt(int Index) const;

protected:
    [[noreturn]] static void NotFound();
    QComboBox* FCombo = nullptr;
};

class TK5ComboBoxHelper : public TComboBoxHelper {
public:
    // Fills the combo from SQL (columns id and name) on DB, else the data
    // module's database. WithNulls puts an empty item (ID 0) first.
    TK5ComboBoxHelper(QComboBox* Combo, const QString& SQL, TFbDatabase* DB = nullptr, bool WithNulls = false);
    QString SQL() const { return FSQL; }
    // Reads the list again, keeping the selected ID.
    void Refresh();

protected:
    TK5ComboBoxHelper(QComboBox* Combo, TFbDatabase* DB, bool WithNulls);
    void FillFrom(const QString& SQL);
    QString FSQL;
    TFbDatabase* FDB = nullptr;
    bool FWithNulls = false;
};

// IDs, in ascending order, of the main own organisations working with MDLP
// (the data module's lookup: storages with an MDLP participant ID that are
// the parent of another organisation).
QList<qint64> MDLPMainOrgIDs(TFbDatabase* DB);

class TMDLPOurOrgsHelper : public TK5ComboBoxHelper {
public:
    // "select ID,NAME from orgs where id in (...)" over the main own
    // organisations; WithNulls adds the empty entry (ID 0 = none).
    explicit TMDLPOurOrgsHelper(QComboBox* Combo, bool WithNulls = false, TFbDatabase* DB = nullptr);
};

// The data module's database (raises when there is none).
TFbDatabase* DefaultHelperDatabase(TFbDatabase* DB);
