/*
 * Loads the price workbook into registry_prices and brings the table in line with it. Run chooses
 * the source, gets a file through Download or the user's choice, passes a .zip through Unpack, has
 * ReadWorkbook merge two sheets into one dataset and gives that to Store. Store first looks up or
 * inserts each named row and collects the IDs, and only then deletes rows whose IDs were not
 * collected. Wait is shared by the steps for progress and stop requests, and may be null. Work is
 * committed in batches, so a stopped load keeps those already committed.
 */
#include "registries/RegistryPricesLoader.h"

#include "core/OutsideText.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/ExcelImport.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/HttpClient.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "registries/ProducerReestr.h"
#include "settings/AppIniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <memory>
#include <zip.h>

namespace {

const QString kLog = QStringLiteral("LoadRegistryFromRosminzdrav");
const QString kStopped = QStringLiteral("Операция загрузки реестра цен остановлена");

// The workbook's columns the loader looks up.
const char* const kColMnn = "МНН";
// The headings go to FindField and FieldByName as they stand, cut-off words and underscores
// included, so tidying the spelling would make ReadWorkbook refuse the file.
const char* const kColName = "Торговое наименование лекарстве";
const char* const kColForm = "Лекарственная форма_ дозировка_";
const char* const kColCompany = "Владелец РУ_производитель_упако";
const char* const kColPlaceCap = "Коли__чество в потреб_ упаков__";
const char* const kColPrice = "Предельная цена руб_ без НДС";
const char* const kColRegNumber = "_ РУ";
const char* const kColRegDate = "Дата регистрации цены___ решени";
const char* const kColBarcode = "Штрих_код _EAN13_";
const char* const kColAtx = "Код АТХ";
const char* const kColPrimary = "Цена указана для первич_ упаков";
const char* const kColDateStart = "Дата вступления в силу";

// The 23 columns the find and insert statements compare and write, in order.
const QStringList& StoredColumns() {
    // Each name becomes both a column and a :parameter of the two statements, so a column added
    // here also needs its pair in params in Store.
    static const QStringList c = {
        "reg_date",           "order_number",       "reg_number",       "name",
        "form",               "name_producer_full", "name_producer",    "name_producer_country",
        "name_owner",         "name_owner_country", "name_packer",      "name_packer_country",
        "name_issuing_control", "name_issuing_control_country", "price", "place_cap",
        "mnn",                "barcode",            "atx",              "name_source",
        "code",               "isprimary_pack",     "date_start"};
    return c;
}

// Only the first letter changes and the rest keeps its case. The result is what gets stored and
// compared, so a different normalisation here can make rows already in the table look new.
QString FirstUpper(QString S) {
    S = S.trimmed();
    if (!S.isEmpty()) S[0] = S[0].toUpper();
    return S;
}

// Lets Download accept plain http for the local machine. QUrl::host() returns an IPv6 address
// without brackets, hence the bare "::1".
bool IsLoopbackHost(const QString& Host) {
    return Host == QLatin1String("localhost") || Host.startsWith(QLatin1String("127.")) || Host == QLatin1String("::1");
}

}  // namespace

// One instance serves the whole process and its callbacks start empty. The loader tests each
// before calling: without AskSource or ChooseFile a dialog load ends, and without ConfirmFewRows
// the old rows stay.
TRegistryLoaderUi& RegistryLoaderUi() {
    static TRegistryLoaderUi ui;
    return ui;
}

QString RegistryPricesSite() {
    QString s = QStringLiteral("https://grls.rosminzdrav.ru");
    if (TAppIniFile* ini = AppIniFile()) s = ini->ReadString(QStringLiteral("loadregistry"), QStringLiteral("site"), s);
    while (s.endsWith(u'/')) s.chop(1);
    return s;
}

QString RegistryPricesDomain(const QString& Site) {
    const QUrl u(Site);
    if (!u.isValid() || u.host().isEmpty()) return Site;
    return u.host() + (u.port() > 0 ? u':' + QString::number(u.port()) : QString());
}

// Slashes are cut here as well because Download appends paths that begin with one, and a caller
// may pass a site that did not come from RegistryPricesSite.
TRegistryPricesLoader::TRegistryPricesLoader(TFbDatabase* DB, const QString& Site) : FDB(DB), FSite(Site) {
    while (FSite.endsWith(u'/')) FSite.chop(1);
}

TRegistryPricesLoader::~TRegistryPricesLoader() = default;

void TRegistryPricesLoader::Log(const QString& Text) { SaveToLog(kLog, Text); }

void TRegistryPricesLoader::Say(const QString& Text, bool Warning) {
    Log(Text);
    Messages << Text;
    if (Warning) CreateHintW(Text, QStringLiteral("Реестр цен"), 30);
    else CreateHintI(Text, QStringLiteral("Реестр цен"), 30);
}

// Without a wait window there is nobody to ask, so the load cannot be stopped.
bool TRegistryPricesLoader::Stopped() { return Wait && Wait->CheckStop(); }

bool TRegistryPricesLoader::Run() {
    Added = Deleted = EmptyDecisions = 0;
    DeletionSkipped = false;
    Messages.clear();
    Log(QStringLiteral("Старт"));
    Log(QStringLiteral("UseDialog = ") + (UseDialog ? QStringLiteral("True") : QStringLiteral("False")));
    std::unique_ptr<TMyWait> ownWait;
    QStringList temporary;
    // The destructor deletes the listed files on every way out of Run, exceptions included. Only
    // downloaded and unpacked files are listed, so a file the user picked is left alone.
    struct Cleanup {
        QStringList& Files;
        ~Cleanup() {
            for (const QString& f : Files) QFile::remove(f);
        }
    } cleanup{temporary};
    try {
        // Without the dialog the site is the source, and no question is asked.
        int source = 1;
        if (UseDialog) {
            const QString q = QStringLiteral("Принять свежий файл реестра цен с сайта ") + RegistryPricesDomain(FSite) +
                              QStringLiteral("?");
            source = RegistryLoaderUi().AskSource ? RegistryLoaderUi().AskSource(q) : 0;
        }
        if (source != 1 && source != 2) {
            Log(QStringLiteral("Процедура остановлена"));
            return false;
        }
        QString file;
        if (source == 1) {
            Log(QStringLiteral("Прием с сайта"));
            file = Download();
            temporary << file;
        } else {
            Log(QStringLiteral("Прием из файла"));
            TAppIniFile* ini = AppIniFile();
            const QString dir = ini ? ini->ReadString(QStringLiteral("importregistry"), QStringLiteral("dir"), QString())
                                    : QString();
            if (RegistryLoaderUi().ChooseFile)
                file = RegistryLoaderUi().ChooseFile(QStringLiteral("Укажите файл реестра цен"),
                                                     QStringLiteral("Реестры (xls,zip)|*.XLS;*.ZIP"), dir);
            // A cancelled choice ends the load before any wait window is made or any row is
            // touched.
            if (file.isEmpty()) return false;
            // The chosen file's folder becomes the starting folder of the next choice.
            if (ini) ini->WriteString(QStringLiteral("importregistry"), QStringLiteral("dir"),
                                      QFileInfo(file).absolutePath());
            Log(file);
        }
        if (!Wait) {
            ownWait = std::make_unique<TMyWait>(QStringLiteral("Идет импорт файла ") + file, nullptr, nullptr, true);
            Wait = ownWait.get();
        }
        // Wait must not outlive a window made here. This guard leaves scope with the try block and
        // clears the pointer before ownWait destroys the window; a caller's window is left in
        // place.
        struct WaitReset {
            TMyWait*& W;
            bool Own;
            ~WaitReset() {
                if (Own) W = nullptr;
            }
        } waitReset{Wait, ownWait != nullptr};
        // The extension alone decides, in either case of letters; a file with any other one goes
        // to ReadWorkbook directly.
        if (QFileInfo(file).suffix().compare(QLatin1String("ZIP"), Qt::CaseInsensitive) == 0) {
            Wait->SetAdvancedText(QStringLiteral("Распаковка файла"));
            const QString unpacked = Unpack(file, GetTempFolder());
            // A downloaded archive is of no more use once unpacked, so it goes at once rather than
            // at the end. A user's archive is not in the list and stays.
            if (temporary.contains(file)) {
                QFile::remove(file);
                temporary.removeAll(file);
            }
            file = unpacked;
            temporary << file;
            Wait->SetText(QStringLiteral("Идет импорт файла ") + file);
        }
        if (!QFileInfo::exists(file)) throw Exception(QStringLiteral("Не найден файл ") + file);
        FileName = QFileInfo(file).fileName();
        // An unattended load records the name of the file it took, writing the setting only when
        // the name has changed.
        if (!UseDialog)
            if (TAppIniFile* ini = AppIniFile())
                if (ini->ReadString(QStringLiteral("loadregistry"), QStringLiteral("lastfilename"), QString()) != FileName)
                    ini->WriteString(QStringLiteral("loadregistry"), QStringLiteral("lastfilename"), FileName);
        TClientDataSet rows;
        ReadWorkbook(file, rows);
        return Store(rows);
    } catch (const Exception& e) {
        // The error is logged here and then passed on, so the caller still has to handle it.
        Log(QStringLiteral("Ошибка: ") + e.Message());
        throw;
    }
}

// Takes two requests: the first reads the page that carries the file's identifier, the second
// fetches the file by it. A failure at either step raises, so a returned name means the answer was
// written in full.
QString TRegistryPricesLoader::Download() {
    const QUrl site(FSite);
    if (site.scheme() != QLatin1String("https") && !(site.scheme() == QLatin1String("http") && IsLoopbackHost(site.host())))
        throw Exception(QStringLiteral("Адрес сайта реестра цен должен начинаться с https://: ") + FSite);
    const QString page = FSite + QStringLiteral("/PriceLims.aspx");
    TznHTTPSend http;
    http.ShowWaitForm = false;
    http.FailOnHttpError = true;
    if (Wait) Wait->SetText(QStringLiteral("Проверка ресурса: ") + page);
    if (!http.HTTPMethod(QStringLiteral("GET"), page))
        throw Exception(QStringLiteral("Загрузка реестра цен с сайта: Не могу получить данные с http-сервера"));
    const QString text = QString::fromUtf8(http.Document);
    // The cut runs from the key itself up to the next single quote: from "...?FileGUID=abc'" it
    // takes "FileGUID=abc". The first occurrence on the page is used.
    const int at = text.indexOf(QLatin1String("FileGUID="));
    if (at < 0)
        throw Exception(QStringLiteral("Не найдена ссылка на файл FileGUID. Обратитесь в техподдержку или попробуйте "
                                       "закачать файл вручную"));
    const int end = text.indexOf(u'\'', at);
    if (end < 0)
        throw Exception(QStringLiteral("Не найдена закрывающая скобка в файле загрузки после FileGUID. Обратитесь в "
                                       "техподдержку или попробуйте закачать файл вручную"));
    // Only the query part comes from the page; the host and path are built from FSite, so the page
    // cannot redirect this request to another site by its link.
    const QString address = FSite + QStringLiteral("/GetLimPrice.ashx?") + text.mid(at, end - at);
    // The link comes from the site's page: a message shows no more of it than of any answer.
    if (Wait) Wait->SetText(QStringLiteral("Чтение файла с: ") + OutsideTextForMessage(address));
    http.Clear();
    if (!http.HTTPMethod(QStringLiteral("GET"), address))
        throw Exception(QStringLiteral("Не могу получить данные с ресурса ") + OutsideTextForMessage(address));
    const QString target = GetUniqueFileName(GetTempFolder(), QStringLiteral("tempfile.zip"));
    QFile f(target);
    // A short write counts as a failure too, otherwise a truncated archive would go on to Unpack.
    if (!f.open(QIODevice::WriteOnly) || f.write(http.Document) != http.Document.size())
        throw Exception(QStringLiteral("Не могу получить данные с ресурса ") + address);
    return target;
}

// Entries are tried in archive order and the first one that is a file is written and returned;
// those after it are not looked at.
QString TRegistryPricesLoader::Unpack(const QString& ZipName, const QString& Folder) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(ZipName).constData(), ZIP_RDONLY, &err);
    if (!z) throw EZipError(QStringLiteral("Не могу открыть архив ") + ZipName);
    // Closes the archive on return and on every throw. The entry's own guard lives inside the
    // loop, so the entry is closed before its archive.
    std::unique_ptr<zip_t, int (*)(zip_t*)> guard(z, zip_close);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
        const QString name = QString::fromUtf8(st.name);
        // Folder entries are recognised by their trailing slash and passed over.
        if (name.endsWith(u'/')) continue;
        // A refused name ends the whole unpacking instead of moving on to the next entry.
        if (!IsSafeArchiveEntryName(name)) throw EZipError(QStringLiteral("Недопустимое имя в архиве: ") + name);
        // The declared size allows a refusal before any file is created. It can be missing or
        // untrue, so the reading loop counts the real bytes again.
        if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > MaxUnpackedSize)
            throw EZipError(QStringLiteral("Файл в архиве слишком велик: ") + name);
        // Only the item's own name: the file stays in Folder whatever the archive says.
        QDir().mkpath(Folder);
        const QString target = GetUniqueFileName(Folder, QFileInfo(name).fileName());
        zip_file_t* zf = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!zf) throw EZipError(QStringLiteral("Не могу распаковать ") + name);
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> fguard(zf, zip_fclose);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly)) throw EFCreateError(QStringLiteral("Не удалось создать файл ") + target);
        QByteArray buf(1 << 16, Qt::Uninitialized);
        qint64 total = 0;
        for (;;) {
            const zip_int64_t r = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()));
            if (r == 0) break;
            total += r;
            // The order of the tests matters: a negative r must not reach write, and the limit is
            // checked before writing, so the file on disk never exceeds it. With the default limit
            // a total of 536870912 bytes still passes and one more byte raises.
            if (r < 0 || total > MaxUnpackedSize || out.write(buf.constData(), r) != r) {
                // The file is closed first because Windows does not delete a file that is still
                // open.
                out.close();
                QFile::remove(target);
                throw EZipError(r < 0 ? QStringLiteral("Не могу распаковать ") + name
                                      : QStringLiteral("Файл в архиве слишком велик: ") + name);
            }
        }
        return target;
    }
    // Reached when no entry was a file, for instance with an archive of folders only.
    throw EZipError(QStringLiteral("Архив ") + ZipName + QStringLiteral(" пуст"));
}

void TRegistryPricesLoader::ReadWorkbook(const QString& File, TClientDataSet& Rows) {
    if (Wait) Wait->SetAdvancedText(QStringLiteral("Чтение файла из Excel"));
    // Keeps the import options the same for each sheet, so that the field names of the two
    // datasets agree and can be matched below.
    auto read = [&](TClientDataSet& Dest, const QString& Sheet) {
        return ReadXLS(&Dest, File, false, true, 2, false, QString(), QString(), false, Wait, false, xfcDefault, Sheet);
    };
    if (!read(Rows, QStringLiteral("Действующие")))
        throw Exception(QStringLiteral("Не могу прочесть Excel файл: ") + File);
    TClientDataSet second;
    // The sheet's name is tried with "ё" and then with "е". A message that the page was not found
    // moves on to the next name; any other error is passed on, so a damaged file is not mistaken
    // for a missing sheet.
    for (const QString& sheet : {QStringLiteral("Изменённые"), QStringLiteral("Измененные")}) {
        if (second.Active()) break;
        try {
            read(second, sheet);
        } catch (const Exception& e) {
            if (!e.Message().toUpper().startsWith(QStringLiteral("НЕ НАЙДЕНА СТРАНИЦА"))) throw;
        }
    }
    // The last candidate is read outside the try, so when it is missing as well its error reaches
    // the caller.
    if (!second.Active() && !read(second, QStringLiteral("Архив")))
        throw Exception(QStringLiteral("Не могу прочесть Excel файл (2): ") + File);
    // Values are copied by field name, not by position, so the sheets may order their columns
    // differently. A field that Rows lacks is dropped.
    for (second.First(); !second.Eof(); second.Next()) {
        Rows.Append();
        for (int i = 0; i < second.FieldCount(); ++i)
            if (TField* f = Rows.FindField(second.Fields(i)->FieldName())) f->SetAsString(second.Fields(i)->AsString());
        Rows.Post();
    }
    // Checked before Store runs, so a workbook with a changed heading raises while the table is
    // still untouched. Store's FieldByName calls rely on this.
    for (const char* c : {kColMnn, kColName, kColForm, kColCompany, kColPlaceCap, kColPrice, kColRegNumber, kColRegDate,
                          kColBarcode, kColAtx, kColPrimary, kColDateStart})
        if (!Rows.FindField(QString::fromUtf8(c)))
            throw Exception(QStringLiteral("Не найдено поле: \"") + QString::fromUtf8(c) + u'"');
}

// The order is fixed: count the old rows, insert, compare the counts, delete. Deleting relies on
// the complete set of confirmed IDs, which exists only after the last row has been read.
bool TRegistryPricesLoader::Store(TClientDataSet& Rows) {
    const QString source = RegistryPricesDomain(FSite) + QStringLiteral("/PriceLims.aspx");
    TFbTransaction tr(nullptr, FDB);
    // The batches below commit and then simply run the next statement, which relies on the
    // transaction starting again by itself.
    tr.AutoStart = true;
    // Declared lengths of the text columns.
    QHash<QString, int> lengths;
    {
        TFbQuery q(nullptr, &tr);
        // The system tables pad names with spaces and hold them in capitals, hence the trim here
        // and the lower case in the map. Columns without a character length, such as numbers and
        // dates, stay out of it.
        q.SetSQL(QStringLiteral("select trim(rf.rdb$field_name), f.rdb$character_length from rdb$relation_fields rf "
                                "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                                "where rf.rdb$relation_name = 'REGISTRY_PRICES' and f.rdb$character_length is not null"));
        for (q.ExecQuery(); !q.Eof(); q.Next())
            lengths[q.FieldValue(0).ToString().toLower()] = q.FieldValue(1).ToInt();
        q.Close();
    }
    int before = 0;
    {
        // Counted before the first insert, otherwise new rows would hide a truncated file. The
        // source is cut to the column's length, as the stored value was, so that the comparison
        // finds it.
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select count(*) from registry_prices where name_source = :src"));
        q.SetParamByName(QStringLiteral("src"), Variant(source.left(lengths.value(QStringLiteral("name_source"), 100))));
        q.ExecQuery();
        before = q.FieldValue(0).ToInt();
        q.Close();
    }
    QStringList conds, values;
    for (const QString& c : StoredColumns()) {
        // Treats two nulls as equal. With a plain "=" no row would ever be found, since code is
        // always null, and each load would insert the entire workbook again.
        conds << QStringLiteral("b.") + c + QStringLiteral(" is not distinct from :") + c;
        values << u':' + c;
    }
    TFbQuery find(nullptr, &tr), ins(nullptr, &tr), del(nullptr, &tr);
    find.SetSQL(QStringLiteral("select b.id  from registry_prices b where ") + conds.join(QStringLiteral(" and ")));
    ins.SetSQL(QStringLiteral("insert into registry_prices (") + StoredColumns().join(u',') + QStringLiteral(") values (") +
               values.join(u',') + QStringLiteral(") returning(id)"));
    del.SetSQL(QStringLiteral("delete from registry_prices where id=:id"));

    // Cuts first and trims second, so a space left at the cut goes too: with length 5, "abcd ef"
    // becomes "abcd ". and then "abcd". Length 0 means unknown and cuts nothing. Skipping the cut
    // would make long values differ from their stored form.
    auto cut = [&](const QString& Column, const QString& Value) {
        const int len = lengths.value(Column, 0);
        return (len > 0 ? Value.left(len) : Value).trimmed();
    };
    // Empty text is stored as null, and compared as null by the find statement.
    auto text = [&](const QString& Column, const QString& Value) {
        const QString v = cut(Column, Value);
        return v.isEmpty() ? Variant::Null() : Variant(v);
    };
    auto col = [&](const char* Name) { return Rows.FieldByName(QString::fromUtf8(Name))->AsString(); };

    // IDs of rows found or inserted; whatever is missing here is deleted later. A row repeated in
    // the workbook finds its first copy and adds nothing.
    QSet<qint64> confirmed;
    int read = 0;
    QElapsedTimer shown;
    if (Wait) {
        Wait->SetProgressBarMax(Rows.RecordCount());
        Wait->ShowProgress();
    }
    Rows.DisableControls();
    struct Enable {
        TClientDataSet& R;
        ~Enable() { R.EnableControls(); }
    } enable{Rows};
    int recNo = 0;
    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        ++recNo;
        if (Wait) {
            Wait->SetProgressBarPosition(recNo);
            // The text is refreshed at the first row and then at most about twice a second, so
            // that drawing does not slow the import.
            if (!shown.isValid() || shown.elapsed() > 500) {
                Wait->SetAdvancedText(QStringLiteral("Добавлено: ") + QString::number(Added) + QStringLiteral(" строк"));
                shown.restart();
            }
        }
        // A stop here comes before any deletion: batches already committed stay, next to all the
        // old rows.
        if (Stopped()) {
            Log(kStopped);
            return false;
        }
        // A row without a name is skipped. It does not count in read either, so blank lines cannot
        // make a short file look complete.
        const QString name = FirstUpper(col(kColName));
        if (!name.isEmpty()) {
            ++read;
            QString dateText, order;
            SplitRegistryDecision(col(kColRegDate), dateText, order);
            if (order == QLatin1String("?-")) ++EmptyDecisions;
            const TDateTime dateStart = StrToDateProtected(col(kColDateStart), 0);
            TDateTime regDate = StrToDateProtected(dateText, 0);
            // Zero stands for a missing or unreadable date. reg_date then takes the start date,
            // and is written even if that is zero too, while date_start itself becomes null.
            if (regDate == 0) regDate = dateStart;
            const QString full = FirstUpper(col(kColCompany));
            const TRegistryCompanies c = ParseRegistryCompanies(full);
            const double placeCap = StrToFloatProtected(col(kColPlaceCap), 0);
            // Find and insert are fed from this one list, so a row inserted now is found unchanged
            // by the next load. A value prepared differently for one of them would break that.
            const std::vector<std::pair<QString, Variant>> params = {
                {"reg_date", Variant::FromDateTime(regDate)},
                {"order_number", text("order_number", order)},
                {"reg_number", text("reg_number", col(kColRegNumber))},
                {"name", Variant(cut("name", name))},
                {"form", text("form", col(kColForm))},
                {"name_producer_full", text("name_producer_full", full)},
                {"name_producer", text("name_producer", FirstUpper(c.Producer))},
                {"name_producer_country", text("name_producer_country", FirstUpper(c.ProducerCountry))},
                {"name_owner", text("name_owner", FirstUpper(c.Owner))},
                {"name_owner_country", text("name_owner_country", FirstUpper(c.OwnerCountry))},
                {"name_packer", text("name_packer", FirstUpper(c.Packer))},
                {"name_packer_country", text("name_packer_country", FirstUpper(c.PackerCountry))},
                {"name_issuing_control", text("name_issuing_control", FirstUpper(c.IssuingControl))},
                {"name_issuing_control_country", text("name_issuing_control_country", FirstUpper(c.IssuingControlCountry))},
                {"price", Variant(StrToFloatProtected(col(kColPrice), 0))},
                {"place_cap", placeCap == 0 ? Variant::Null() : Variant(int(placeCap))},
                {"mnn", text("mnn", FirstUpper(col(kColMnn)))},
                {"barcode", text("barcode", col(kColBarcode))},
                {"atx", text("atx", col(kColAtx))},
                {"name_source", text("name_source", source)},
                {"code", Variant::Null()},
                {"isprimary_pack", Variant(StrToBoolProtected(col(kColPrimary)) ? 1 : 0)},
                {"date_start", dateStart == 0 ? Variant::Null() : Variant::FromDateTime(dateStart)}};
            for (const auto& p : params) find.SetParamByName(p.first, p.second);
            find.ExecQuery();
            // Zero means not found. If several stored rows match, only the first is confirmed, and
            // the deletion phase removes its duplicates.
            qint64 id = find.Eof() ? 0 : find.FieldValue(0).ToInt64();
            find.Close();
            if (id == 0) {
                for (const auto& p : params) ins.SetParamByName(p.first, p.second);
                ins.ExecQuery();
                id = ins.FieldValue(0).ToInt64();
                ins.Close();
                ++Added;
            }
            confirmed.insert(id);
        }
        // recNo counts skipped rows too, so a batch may have run no statement at all; Active()
        // avoids committing a transaction that never started.
        if (recNo % 100 == 0 && tr.Active()) tr.Commit();
    }
    // Commits the last partial batch: of 250 rows, 200 are committed in the loop and 50 here.
    if (tr.Active()) tr.Commit();

    // A workbook holding far fewer rows than the register has from the
    // ministry is taken for a truncated one: its old rows stay.
    if (read * 2 < before) {
        // With 1000 rows before, 499 read rows are too few (998 < 1000) and 500 are enough. An
        // empty table never gets here, so a first load passes.
        const QString few = QStringLiteral("Файл реестра содержит подозрительно мало строк (%1 из %2)").arg(read).arg(before);
        // Deleting in spite of this takes a dialog load, a callback and a yes; an unattended load
        // keeps the old rows and warns.
        const bool go = UseDialog && RegistryLoaderUi().ConfirmFewRows &&
                        RegistryLoaderUi().ConfirmFewRows(few + QStringLiteral(". Удалить старые строки реестра?"));
        if (!go) {
            DeletionSkipped = true;
            Say(few + QStringLiteral(": старые строки не удалены"), true);
        }
    }
    if (!DeletionSkipped) {
        QList<qint64> ids;
        {
            TFbQuery q(nullptr, &tr);
            // The IDs are collected first, so that the commits below do not fall inside an open
            // cursor. The source is not filtered: unconfirmed rows of another name_source go as
            // well, though before did not count them.
            q.SetSQL(QStringLiteral("select id from registry_prices"));
            for (q.ExecQuery(); !q.Eof(); q.Next()) ids << q.FieldValue(0).ToInt64();
            q.Close();
        }
        int n = 0;
        for (qint64 id : ids) {
            ++n;
            if (Wait)
                Wait->SetAdvancedText(QStringLiteral("Удаление старых строк реестра (") + QString::number(Deleted) +
                                      QStringLiteral(" найдено)"));
            if (!confirmed.contains(id)) {
                del.SetParamByName(QStringLiteral("id"), Variant(id));
                del.ExecQuery();
                del.Close();
                ++Deleted;
            }
            // n counts rows examined, not rows deleted, so a batch may hold few deletions or none.
            if (n % 100 == 0 && tr.Active()) tr.Commit();
            // A stop here keeps the deletions already committed and returns without a summary.
            if (Stopped()) {
                Log(kStopped);
                return false;
            }
        }
        if (tr.Active()) tr.Commit();
    }
    Summary = QStringLiteral("Файл: ") + FileName + u'\r' + QStringLiteral("Добавлено: ") + QString::number(Added) +
              QStringLiteral(" строк") + u'\r' + QStringLiteral("Удалено строк: ") + QString::number(Deleted);
    Log(Summary);
    CreateHintI(Summary, QStringLiteral("Реестр цен"), 30);
    if (EmptyDecisions > 0)
        Say(QStringLiteral("Внимание: принято строк реестра с пустыми датами: ") + QString::number(EmptyDecisions), true);
    return true;
}

// Opens a second attachment with the main one's parameters, so the batch commits do not touch
// transactions of the main connection. db is declared before loader and therefore outlives it.
bool LoadRegistryFromRosminzdrav(bool UseDialog, TMyWait* MainWaitForm) {
    TFbDatabase* main = DM() ? DM()->GetFibDB() : nullptr;
    if (!main) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    TFbDatabase db;
    db.AssignConnectionParams(*main);
    db.Open();
    TRegistryPricesLoader loader(&db, RegistryPricesSite());
    loader.UseDialog = UseDialog;
    loader.Wait = MainWaitForm;
    return loader.Run();
}
