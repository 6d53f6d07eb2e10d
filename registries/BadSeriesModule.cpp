/*
 * Connects the rejected-series code to the script engine and to the registry of access rights.
 * RegisterBadSeriesModule declares three rights and fills three hooks, through which scripts then
 * reach the loaders, the importer and the full scan. The two dispatch functions choose a target by
 * an exact, upper-case name and unpack a positional argument list with small helpers, so a short
 * list yields defaults and no out-of-range read. The caption functions fetch the caption list
 * through the data module's statements on each call and keep nothing in between.
 */
#include "registries/BadSeriesModule.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/BadSeriesScan.h"
#include "registries/BadSeriesImport.h"
#include "registries/BadSeriesJobs.h"
#include "registries/BadSeriesSources.h"
#include "scripting/db/DbScriptModules.h"
#include "settings/Rights.h"

namespace {

Variant Arg(const std::vector<Variant>& A, size_t i) { return i < A.size() ? A[i] : Variant(); }
// A missing argument, an empty one and NULL all give Default; an explicit false still overrides a
// Default of true.
bool BoolArg(const std::vector<Variant>& A, size_t i, bool Default)
{
    const Variant v = Arg(A, i);
    return v.IsEmptyOrNull() ? Default : v.ToBool();
}
QString StrArg(const std::vector<Variant>& A, size_t i)
{
    const Variant v = Arg(A, i);
    return v.IsEmptyOrNull() ? QString() : v.ToString();
}
TDateTime DateArg(const std::vector<Variant>& A, size_t i)
{
    const Variant v = Arg(A, i);
    return v.IsEmptyOrNull() ? TDateTime(0) : v.ToDateTime();
}

void LoadBadSeriesFromScript(const QString& Source, TClientDataSet* Table, TObject* Grid, const std::vector<Variant>& A)
{
    if (Source == QLatin1String("RZNDDIALOG")) return LoadBadSeriesFromRZNDDialog();
    if (Source == QLatin1String("RZNDDAYS")) return LoadBadSeriesFromRZNDDays(Arg(A, 0).IsEmptyOrNull() ? 0 : Arg(A, 0).ToInt());
    // The two sources above work on a table of their own, so they are served before this check;
    // the ones below fill the caller's table.
    if (!Table) throw Exception(QStringLiteral("Таблица не открыта"));
    // A Grid that is no dataset becomes null in the cast, and the file reader then maps the
    // columns onto Table itself.
    if (Source == QLatin1String("FILE")) return LoadBadSeriesFile(Table, dynamic_cast<TDataSet*>(Grid));
    if (Source == QLatin1String("RZND")) {
        // Argument 0 is the dialog flag, so the search criteria start at index 1.
        TRzndSearch s;
        s.Letter = StrArg(A, 1);
        s.DateFrom = DateArg(A, 2);
        s.DateTo = DateArg(A, 3);
        s.Seria = StrArg(A, 4);
        s.Name = StrArg(A, 5);
        s.Producer = StrArg(A, 6);
        s.Country = StrArg(A, 7);
        return LoadBadSeriesFileFromRZND(Table, BoolArg(A, 0, false), s);
    }
    if (Source == QLatin1String("FN")) return LoadBadSeriesFileFromFN(Table);
    if (Source == QLatin1String("MZ")) return LoadBadSeriesFileFromMZ(Table);
    throw Exception(QStringLiteral("Неизвестный источник забракованных серий: ") + Source);
}

// An unknown name returns an empty Variant without an error, unlike the loader above, which raises
// for an unknown source.
Variant BadSeriesCall(const QString& Name, const std::vector<Variant>& A)
{
    if (Name == QLatin1String("SCANBADSERIES_FULL")) {
        const Variant storage = Arg(A, 1);
        ScanBadSeries_full(BoolArg(A, 0, true), storage.IsEmptyOrNull() ? 0 : int64_t(storage.ToDouble()), BoolArg(A, 2, true),
                           BoolArg(A, 3, true), BoolArg(A, 4, false));
        return Variant();
    }
    if (Name == QLatin1String("GETBADSERIESTYPECOUNT")) return Variant(GetBadSeriaTypeCount());
    if (Name == QLatin1String("GETBADSERIESTYPENAME")) return Variant(GetBadSeriaTypeName(Arg(A, 0).ToInt()));
    return Variant();
}

}  // namespace

int GetBadSeriaTypeCount() { return int(BadSeriesKindCaptions(DM()->Statements()).size()); }

QString GetBadSeriaTypeName(int Kind)
{
    const QStringList captions = BadSeriesKindCaptions(DM()->Statements());
    if (Kind == 0) return captions.value(0);
    // Kinds count from 1 and the list from 0: with 8 captions, kind 8 reads index 7 and kind 9
    // gives an empty text.
    return Kind >= 1 && Kind <= captions.size() ? captions.at(Kind - 1) : QString();
}

void RegisterBadSeriesModule()
{
    RegisterAccessRight({QStringLiteral("REF:BADSERIES"), QStringLiteral("Реестр забракованных серий"),
                         QStringLiteral("Работа с забракованных серий"), true, true, -1});
    RegisterAccessRight({QStringLiteral("REF:BADSERIES:Импорт"), QStringLiteral("Загрузка реестра забракованных серий"),
                         QStringLiteral("Доступ к меню загрузки реестра забракованных серий"), true, true, 0});
    RegisterAccessRight({QStringLiteral("REF:BADSERIES:EDIT"), QStringLiteral("Редактирование"),
                         QStringLiteral("Добавление, изменение и удаление забракованных серий и писем, регистрация кодов"),
                         true, true, 0});
    TDbScriptHooks& h = DbScriptHooks();
    h.ImportBadSeries = [](TClientDataSet* Table, bool DelOld, bool CheckDate, int& Added, int& Deleted, int& Errors,
                           TMyWait* Wait) { ImportBadSeries(Table, DelOld, CheckDate, Added, Deleted, Errors, Wait); };
    h.LoadBadSeries = &LoadBadSeriesFromScript;
    h.BadSeriesCall = &BadSeriesCall;
}
