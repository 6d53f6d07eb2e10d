#pragma once
// Named lists of 64-bit identifiers that long SQL conditions reach through
// the transaction's temporary table TEMP_IDS (ID, TAGVALUE) instead of a
// literal "in (...)" list.
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>

class TFbTransaction;

class TIDArray {
public:
    // Lists longer than this go to TEMP_IDS; shorter ones are written into the SQL text.
    static constexpr int TempTableThreshold = 100;

    // The number of lists.
    int Count() const { return int(Lists.size()); }
    bool Exists(const QString& Name) const { return Lists.contains(Name); }
    // The list of that name (created empty when missing).
    QList<qint64>& Items(const QString& Name) { return Lists[Name]; }
    QList<qint64> Get(const QString& Name) const { return Lists.value(Name); }
    // Replaces the list of that name.
    void Add(const QString& Name, const QList<qint64>& IDs) { Lists[Name] = IDs; }
    void Clear() { Lists.clear(); }
    // True when the list goes to the temporary table at Save.
    static bool NeedsTempTable(int Size) { return Size > TempTableThreshold; }

    // Writes every list holding more than 100 identifiers into TEMP_IDS
    // through the (started) transaction, tagged with the list's name. The
    // rows vanish when the transaction ends.
    void Save(TFbTransaction* Tr) const;

    // The lists as the background query thread takes them (TDBThread::IDArr).
    QMap<QString, QList<qint64>> Lists;
};

// The sub-select that reads a saved list back: "select ti.id from temp_ids ti
// where ti.TagValue = '<name>'" (quotes in the name doubled).
QString TempIDsSelect(const QString& Name);
// Identifiers joined by "," in decimal.
QString IDsToString(const QList<qint64>& IDs);
