/*
 * Gathers rejected series from a web service or a user's file into rows of one in-memory work
 * table. On the service path the criteria become a request address, the answer is downloaded as a
 * workbook into a temporary file, read into a dataset and copied with one work row per series. On
 * the file path installed hooks read the file and map its columns. FetchAndImport runs the service
 * path on a table of its own and passes the result to ImportBadSeries. The installed search dialog
 * is shared state and must be set before a load that asks for it.
 */
#include "registries/BadSeriesSources.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/ExcelImport.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/HttpClient.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "registries/BadSeriesImport.h"
#include "scripting/DataScriptModules.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QUrl>
#include <cstdlib>
#include <memory>

namespace {

// The function-local static is created on first use, so the dialog can be installed during
// start-up whatever the order in which modules are initialised.
TRzndSearchDialog& SearchDialog()
{
    static TRzndSearchDialog d;
    return d;
}

// NULL reads as an empty text, which the callers treat as not given.
QString Column(TDataSet* DS, const QString& Name)
{
    TField* f = DS->FieldByName(Name);  // a missing column: the dataset's own error
    return f->IsNull() ? QString() : f->AsString();
}

QString DateText(TDateTime D) { return DateTimeToQDate(D).toString(QStringLiteral("dd.MM.yyyy")); }

// A typed value in the query: every byte but the unreserved ones
// percent-encoded, so that "&", "=", "+" or "#" in a name stay in the value.
QString BadSeriesSourcesQueryValue(const QString& V) { return QString::fromLatin1(QUrl::toPercentEncoding(V)); }

const char* const kDefaultServiceURL = "https://roszdravnadzor.gov.ru/services/lssearch";

}  // namespace

// Throws away the rows and the layout the table had. It is closed before its field definitions
// change, and the filter is switched off so that one left from earlier use cannot hide the new
// rows.
void InitBadSeriesWorkTable(TClientDataSet* Table)
{
    Table->Close();
    Table->SetFiltered(false);
    Table->FieldDefs.Clear();
    struct Def {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    // The readers address these columns by name, so a renamed entry must be changed there too. The
    // size counts only for the text fields and is 0 for the rest.
    static const Def defs[] = {
        {"IDPRIMARY", ftAutoInc, 0},      {"CODE", ftString, 50},           {"NAME", ftString, 250},
        {"NAMETHIS", ftString, 250},      {"PRODUCERNAME", ftString, 100},  {"PRODUCERNAMETHIS", ftString, 100},
        {"AGENTNAME", ftString, 100},     {"COUNTRYNAME", ftString, 100},   {"COUNTRYNAMETHIS", ftString, 100},
        {"SERIA", ftString, 100},         {"SERIA_ORIGINAL", ftString, 100}, {"MESS", ftString, 200},
        {"BREAKDATE", ftDate, 0},         {"DATELETTER", ftDate, 0},        {"PARAMNAME", ftString, 100},
        {"NOTOK", ftSmallint, 0},         {"FORM", ftString, 100},          {"ID_GROUP_BS", ftInteger, 0},
        {"REDIR", ftSmallint, 0},         {"POSTNAME", ftString, 100},      {"EXCEPTMESSAGE", ftString, 300},
        {"DUBLICATE", ftSmallint, 0},     {"BARCODE", ftString, 100},
    };
    for (const Def& d : defs) Table->FieldDefs.Add(QString::fromLatin1(d.Name), d.Type, d.Size);
    Table->CreateDataSet();
}

void SplitBadSeriesProducer(const QString& Text, QString& Producer, QString& Country)
{
    // Only the first slash splits: "A/B/C" gives producer "A" and country "B/C".
    const int slash = Text.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        Producer = Text;
        Country.clear();
        return;
    }
    Producer = Text.left(slash);
    Country = Text.mid(slash + 1, 1000);
}

// Strips the words around a series number, working in upper case. "анализ №45 изг. 2020" becomes
// "АНАЛИЗ №45 ИЗГ. 2020", then "№45 ИЗГ. 2020", then "№45" and finally "45".
QString CleanRzndSeria(const QString& Part)
{
    QString s = Part.trimmed().toUpper();
    if (s.startsWith(QStringLiteral("АН.")))
        s = s.mid(3).trimmed();
    else if (s.startsWith(QStringLiteral("АНАЛИЗ")))
        s = s.mid(6).trimmed();
    // Each marker starts with a space, so the same letters inside a series number do not cut it.
    // The text from the marker on is dropped.
    for (const QString& cut : {QStringLiteral(" ОТ "), QStringLiteral(" ИЗГ."), QStringLiteral(" ИЗГ ")}) {
        const int at = s.indexOf(cut);
        if (at >= 0) s = s.left(at);
        s = s.trimmed();
    }
    // The number sign is removed last because it may stand behind a prefix: in "АН. №7" it comes
    // to the front only after "АН." is gone.
    if (s.startsWith(QStringLiteral("№"))) s = s.mid(1);
    return s.trimmed();
}

void ParseRzndLetter(const QString& Text, QString& Letter, TDateTime& Date)
{
    QString s = Text;
    // Skips spaces and number signs in any mix and number at the start, so that " № 5" and "№5"
    // both begin with the digit.
    int i = 0;
    while (i < s.size() && (s[i] == QLatin1Char(' ') || s[i] == QChar(0x2116))) ++i;
    s = s.mid(i);
    Date = 0;
    const int at = s.indexOf(QStringLiteral(" от "));
    // Without " от " the whole remaining text is the letter's number and Date stays 0. The search
    // is case-sensitive and needs a space on both sides.
    if (at < 0) {
        Letter = s;
        return;
    }
    // The 4 is the length of " от ": in "01И-1/20 от 10.01.2020" the marker is found at 8 and the
    // date text starts at 12.
    const QString dateText = s.mid(at + 4).trimmed();
    Letter = s.left(at).trimmed();
    if (!dateText.isEmpty()) Date = StrToDateProtected(dateText, 0);
}

// True only when all seven criteria are unset; the loader then adds a date bound of its own. A
// date counts as unset when it is 0.
bool TRzndSearch::Empty() const
{
    return Letter.isEmpty() && DateFrom == 0 && DateTo == 0 && Seria.isEmpty() && Name.isEmpty() && Producer.isEmpty() &&
           Country.isEmpty();
}

QString RzndRequestURL(const QString& Base, const TRzndSearch& S)
{
    // Each criterion brings its own "&", so the order and number of them do not matter: series 123
    // alone gives "?&series=123&xls=1".
    QString url = Base + QStringLiteral("?");
    if (!S.Letter.isEmpty()) url += QStringLiteral("&let_num=") + BadSeriesSourcesQueryValue(S.Letter);
    // Dates consist of digits and dots, which need no percent-encoding, unlike the typed texts.
    if (S.DateFrom != 0) url += QStringLiteral("&let_from=") + DateText(S.DateFrom);
    if (S.DateTo != 0) url += QStringLiteral("&let_to=") + DateText(S.DateTo);
    if (!S.Seria.isEmpty()) url += QStringLiteral("&series=") + BadSeriesSourcesQueryValue(S.Seria);
    if (!S.Name.isEmpty()) url += QStringLiteral("&tn=") + BadSeriesSourcesQueryValue(S.Name);
    return url + QStringLiteral("&xls=1");
}

QString RzndServiceURL()
{
    TAppIniFile* ini = AppIniFile();
    const QString def = QString::fromLatin1(kDefaultServiceURL);
    return ini ? ini->ReadString(QStringLiteral("LoadBadSeriesFromRZND"), QStringLiteral("ServiceURL"), def) : def;
}

bool FillBadSeriesFromRzndAnswer(TClientDataSet* Table, TDataSet* Answer, const TRzndSearch& S, TMyWait* WF)
{
    // The headings occur in more than one spelling. The name column and the producer column are
    // each settled once here, the first spelling found winning, and used for all rows.
    QString nameField;
    if (Answer->FindField(QStringLiteral("ТН")))
        nameField = QStringLiteral("ТН");
    else if (Answer->FindField(QStringLiteral("Торговое наименование")))
        nameField = QStringLiteral("Торговое наименование");
    else
        throw Exception(QStringLiteral("Не найдено поле с наименованием товара в справочнике забракованных серий"));
    QString producerField;
    for (const QString& f : {QStringLiteral("Производитель"), QStringLiteral("Производитель (выпускающий контроль качества)"),
                             QStringLiteral("Производитель _выпускающий конт")}) {
        if (Answer->FindField(f)) {
            producerField = f;
            break;
        }
    }
    if (producerField.isEmpty())
        throw Exception(QStringLiteral("Не найдено поле с именем производителя в справочнике забракованных серий"));
    for (const QString& f : {QStringLiteral("Серия"), QStringLiteral("Упаковка"), QStringLiteral("Страна"),
                             QStringLiteral("Информационное письмо"), QStringLiteral("Тип"), QStringLiteral("Статус ЛС")})
        Answer->FieldByName(f);  // a missing column: the dataset's own error, the table untouched
    InitBadSeriesWorkTable(Table);

    Answer->First();
    while (!Answer->Eof()) {
        const QString producer = Column(Answer, producerField), country = Column(Answer, QStringLiteral("Страна"));
        // An empty criterion accepts every row; otherwise a part is enough, so "завод" accepts
        // "ЗАВОД №1".
        const bool wanted = (S.Producer.isEmpty() || producer.contains(S.Producer, Qt::CaseInsensitive)) &&
                            (S.Country.isEmpty() || country.contains(S.Country, Qt::CaseInsensitive));
        const QString seria = Column(Answer, QStringLiteral("Серия"));
        // A cell may list several series: "12, 34" gives rows "12" and "34", both with
        // SERIA_ORIGINAL "12, 34" and DUBLICATE 1. A single series leaves DUBLICATE unset. An
        // empty piece, as after a trailing comma, counts as a part too.
        const QStringList parts = seria.split(QLatin1Char(','));
        if (wanted && !seria.isEmpty()) {
            const QString name = Column(Answer, nameField), form = Column(Answer, QStringLiteral("Упаковка"));
            QString letter;
            TDateTime letterDate = 0;
            ParseRzndLetter(Column(Answer, QStringLiteral("Информационное письмо")), letter, letterDate);
            QString param = Column(Answer, QStringLiteral("Тип"));
            const QString status = Column(Answer, QStringLiteral("Статус ЛС"));
            if (!status.isEmpty()) param += QStringLiteral(" / ") + status;
            for (const QString& part : parts) {
                Table->Append();
                Table->FieldByName(QStringLiteral("NAME"))->SetAsString(name);
                Table->FieldByName(QStringLiteral("FORM"))->SetAsString(form);
                Table->FieldByName(QStringLiteral("PRODUCERNAME"))->SetAsString(producer);
                Table->FieldByName(QStringLiteral("COUNTRYNAME"))->SetAsString(country);
                Table->FieldByName(QStringLiteral("MESS"))->SetAsString(letter);
                // 0 means that the letter names no date; the field then stays NULL.
                if (letterDate != 0) Table->FieldByName(QStringLiteral("DATELETTER"))->SetAsDateTime(letterDate);
                Table->FieldByName(QStringLiteral("PARAMNAME"))->SetAsString(param);
                Table->FieldByName(QStringLiteral("SERIA"))->SetAsString(CleanRzndSeria(part));
                Table->FieldByName(QStringLiteral("SERIA_ORIGINAL"))->SetAsString(seria);
                if (parts.size() >= 2) Table->FieldByName(QStringLiteral("DUBLICATE"))->SetValue(Variant(1));
                Table->Post();
            }
        }
        // Done for passed-over rows as well, so a narrow filter over a long answer still reacts to
        // a stop. A stop falls between answer rows, so the series of one cell are written all
        // together or not at all.
        QCoreApplication::processEvents();
        if (WF && WF->CheckStopHint()) return false;
        Answer->Next();
    }
    return true;
}

void SetRzndSearchDialog(TRzndSearchDialog Dialog) { SearchDialog() = std::move(Dialog); }

// S is a copy, so what the dialog changes is not seen by the caller. Table is not touched until
// the workbook has been downloaded, read and its columns checked; an error before that keeps its
// contents.
void LoadBadSeriesFileFromRZND(TClientDataSet* Table, bool FromDialog, TRzndSearch S, TMyWait* WF)
{
    if (FromDialog) {
        TAppIniFile* ini = AppIniFile();
        // The remembered date is offered only when the caller brings none.
        if (S.DateFrom == 0 && ini)
            S.DateFrom = ini->ReadDate(QStringLiteral("importbadseriesfromrznd"), QStringLiteral("date_from"), 0);
        // The user closed the search dialog: nothing to load, nothing to say.
        if (!SearchDialog() || !SearchDialog()(S)) throw EAbort(QStringLiteral("Отменено пользователем"));
        // Reached only after the dialog was confirmed, so a cancelled search does not change the
        // remembered date.
        if (ini) ini->WriteDate(QStringLiteral("importbadseriesfromrznd"), QStringLiteral("date_from"), S.DateFrom);
    }
    // With no criterion at all the request still gets a bound: today as its latest letter date.
    if (S.Empty()) S.DateTo = DateOf(Now());
    const QString url = RzndRequestURL(RzndServiceURL(), S);

    std::unique_ptr<TMyWait> ownWait;
    if (!WF) {
        ownWait = std::make_unique<TMyWait>(QString(), nullptr, nullptr, true);
        WF = ownWait.get();
    }
    WF->SetText(QStringLiteral("Идет чтение данных с сайта ") + QUrl(url).host());
    const QString file = GetUniqueFileName1(QString(), QStringLiteral("tmp"), QStringLiteral("xls"));
    // Deletes the temporary workbook on every way out. Declared before the HTTP object and the
    // answer dataset, it is destroyed after both.
    struct Remove {
        QString F;
        ~Remove() { QFile::remove(F); }
    } remove{file};

    TznHTTPSend http;
    http.ShowWaitForm = false;
    http.FailOnHttpError = true;  // an error page is no workbook
    http.ResultFileName = file;
    // The transfer's own error text is shown when there is one; the general text with the address
    // is the fallback.
    if (!http.HTTPMethod(QStringLiteral("GET"), url))
        throw Exception(!http.MethodResultText().isEmpty() ? http.MethodResultText()
                                                           : QStringLiteral("Не могу получить данные с ресурса ") + url);
    if (!QFile::exists(file)) throw Exception(QStringLiteral("Файл ") + file + QStringLiteral(" не найден!"));

    // The answer goes into a separate dataset because its columns are the service's headings,
    // which still have to be translated into the work layout.
    TClientDataSet answer;
    ReadXLS(&answer, file, false, true, 0, false, QString(), QString(), true, WF, true);
    Table->DisableControls();
    struct Enable {
        TDataSet* T;
        ~Enable() { T->EnableControls(); }
    } enable{Table};
    // A stop raises nothing here: the rows copied so far stay, and the table is placed on its
    // first row as after a full load.
    FillBadSeriesFromRzndAnswer(Table, &answer, S, WF);
    Table->First();
}

// Both hooks are checked before the dialog opens, so the user does not choose a file that cannot
// be mapped afterwards.
void LoadBadSeriesFile(TClientDataSet* Table, TDataSet* GridData)
{
    TTableScriptHooks& hooks = TableScriptHooks();
    if (!hooks.ReadTableDialog || !hooks.CopyTab2Tab)
        throw Exception(QStringLiteral("Чтение табличных файлов недоступно: не установлен модуль приема файлов"));
    Table->DisableControls();
    struct Enable {
        TDataSet* T;
        ~Enable() { T->EnableControls(); }
    } enable{Table};
    TClientDataSet source;
    QString variant;
    // The file is read into source first; when the dialog reports false, Table still has its old
    // rows and layout.
    if (!hooks.ReadTableDialog(&source, QString(), QString(), QString(), QString(), variant)) return;
    InitBadSeriesWorkTable(Table);
    QString mapVariant;
    // The mapping goes to GridData when it is given, otherwise to Table. The layout is rebuilt
    // beforehand so that the target columns exist.
    hooks.CopyTab2Tab(&source, GridData ? static_cast<TObject*>(GridData) : static_cast<TObject*>(Table), QStringList(), true,
                      mapVariant);
}

namespace {

// The common body of the two public wrappers. Days is used only without the dialog. Work table and
// wait are local, so a table open in a window is not affected.
void FetchAndImport(const QString& LogName, bool FromDialog, int Days)
{
    TLogFile log(LogName, 10000000);
    TClientDataSet table;
    TMyWait wait(QStringLiteral("Загрузка забракованных серий с сайта Росздравнадзора"), nullptr, nullptr, true);
    try {
        log.AddStr(QStringLiteral("Старт"));
        log.AddStr(QStringLiteral("Чтение данных"));
        TRzndSearch s;
        if (FromDialog) {
            TAppIniFile* ini = AppIniFile();
            const TDateTime def = QDateToDateTime(QDate::currentDate().addMonths(-12));
            const TDateTime start =
                ini ? ini->ReadDate(QStringLiteral("LoadBadSeriesFromRZND"), QStringLiteral("DateStart"), def) : def;
            // A date other than 0 passed here takes precedence over the one the loader itself
            // remembers under another settings section.
            s.DateFrom = start;
            LoadBadSeriesFileFromRZND(&table, true, s, &wait);
            if (ini) ini->WriteDate(QStringLiteral("LoadBadSeriesFromRZND"), QStringLiteral("DateStart"), start);
        } else {
            // Days 7 and -7 both start a week before today; 0 starts today.
            s.DateFrom = DateOf(Now()) - std::abs(Days);
            LoadBadSeriesFileFromRZND(&table, false, s, &wait);
        }
        // Tested before RecordCount, so a table that was never created is reported as an error and
        // not taken for an empty answer.
        if (!table.Active()) throw Exception(QStringLiteral("Полученная таблица не открыта"));
        if (table.RecordCount() == 0) {
            CreateHintW(QStringLiteral("Данных нет"));
            log.AddStr(QStringLiteral("Данных нет"));
            return;
        }
        log.AddStr(QStringLiteral("Сохранение данных"));
        int added = 0, deleted = 0, errors = 0;
        ImportBadSeries(&table, false, true, added, deleted, errors, &wait);
        // One text serves both outputs: the log takes it as it is, while the alert drops the first
        // letter and puts a capital in its place, giving "Добавлено: 5, ...".
        const QString counts = QStringLiteral("добавлено: %1, удалено: %2, ошибок: %3").arg(added).arg(deleted).arg(errors);
        log.AddStr(QStringLiteral("Завершено, ") + counts);
        CreateHintI(QStringLiteral("Загрузка забракованных серий завершена\rД") + counts.mid(1));
    } catch (const EAbort& e) {
        log.AddStr(e.Message());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        log.AddStr(QStringLiteral("Ошибка: ") + e.Message());
    }
}

}  // namespace

// The 0 has no effect, since the dialog form takes its start date from the settings.
void LoadBadSeriesFromRZNDDialog() { FetchAndImport(QStringLiteral("LoadBadSeriesFromRZND"), true, 0); }

void LoadBadSeriesFromRZNDDays(int DaysCont) { FetchAndImport(QStringLiteral("LoadBadSeriesFromRZNDDays"), false, DaysCont); }
