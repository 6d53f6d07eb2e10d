/*
 * Keeps the table of announcement sounds and picks one for an event by the time of day. A table
 * comes either new from NewAudioFilesTable or from disk through LoadAudioFiles, and
 * ChooseEventSound then scans it by row number, leaving its current record alone.
 */
#include "cash/CashSounds.h"

#include "core/ClientDataSet.h"

#include <QFile>
#include <cmath>

std::unique_ptr<TClientDataSet> NewAudioFilesTable()
{
    auto t = std::make_unique<TClientDataSet>();
    t->AddField(QStringLiteral("ID"), ftAutoInc, 0);
    t->AddField(QStringLiteral("Type"), ftString, 50);
    t->AddField(QStringLiteral("FileName"), ftString, 200);
    t->AddField(QStringLiteral("MinTime"), ftTime, 0);
    t->AddField(QStringLiteral("MaxTime"), ftTime, 0);
    t->AddIndex(QStringLiteral("IDPRIMARY"), QStringLiteral("ID"), ixPrimary | ixUnique);
    t->AddIndex(QStringLiteral("TYPE"), QStringLiteral("Type"));
    t->CreateDataSet();
    // No change log is kept for this table, whether new or loaded.
    t->LogChanges = false;
    return t;
}

std::unique_ptr<TClientDataSet> LoadAudioFiles(const QString& FileName)
{
    if (!QFile::exists(FileName))
        return nullptr;
    auto t = std::make_unique<TClientDataSet>();
    t->LoadFromFile(FileName);
    t->LogChanges = false;
    return t;
}

QString ChooseEventSound(TClientDataSet& Table, const QString& EventType, TDateTime Now)
{
    // The fraction of a TDateTime is the time of day: 0.75 is 18:00.
    const double time = Now - std::floor(Now);
    TField* type = Table.FieldByName(QStringLiteral("Type"));
    TField* file = Table.FieldByName(QStringLiteral("FileName"));
    TField* minT = Table.FieldByName(QStringLiteral("MinTime"));
    TField* maxT = Table.FieldByName(QStringLiteral("MaxTime"));
    // Drops any date part stored with the time, so that only clock times are compared.
    const auto timeOf = [](const Variant& v) { return v.ToDouble() - std::floor(v.ToDouble()); };
    for (int r = 0; r < Table.RecordCount(); ++r) {
        if (Table.ValueAt(r, type).ToString().compare(EventType, Qt::CaseInsensitive) != 0)
            continue;
        const Variant lo = Table.ValueAt(r, minT), hi = Table.ValueAt(r, maxT);
        // Both bounds are inclusive: with 0.5 as MinTime, a sound can play at exactly 12:00.
        if (!lo.IsEmptyOrNull() && timeOf(lo) > time)
            continue;
        if (!hi.IsEmptyOrNull() && timeOf(hi) < time)
            continue;
        return Table.ValueAt(r, file).ToString();
    }
    return QString();
}
