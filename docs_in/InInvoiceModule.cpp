/*
 * Makes the incoming invoices available to the rest of the program: it keeps the list of open
 * documents, builds return invoices from a dataset, and registers the access rights and script
 * functions. A script call enters through one of the Call functions, which unpack the parameters
 * by position and turn errors into script errors. ImportReturnInvoice checks its arguments first,
 * then fills a document without a window row by row and saves it once at the end.
 * RegisterInInvoices connects the rights and the script module.
 */
#include "docs_in/InInvoiceModule.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "db/FbClient.h"
#include "docs_in/ImportAutoSave.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportRowSet.h"
#include "docs_in/InInvoiceDoc.h"
#include "scripting/Script.h"
#include "settings/Rights.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <cmath>
#include <optional>
#include "docs_in/DocsInHelpers.h"

namespace {

// The document is not owned and its pointer does not clear itself, so RemoveOpenInInvoice must run
// before the document is destroyed. The holder is a QPointer and turns null on its own when the
// object goes away.
struct OpenDoc {
    TInInvoiceDoc* Doc;
    QPointer<QObject> Holder;
};
QList<OpenDoc>& openDocs()
{
    // Created at the first call, so the list does not depend on the order in which static objects
    // are initialised.
    static QList<OpenDoc> docs;
    return docs;
}

// "name=value" pairs separated by ";" or ",", trimmed; names in upper case.
QHash<QString, QString> PairList(const QString& Text)
{
    // Only the first "=" splits an item, so a value may contain more of them: "price=COST; a=b=c"
    // gives PRICE with COST and A with "b=c". Items without "=" are ignored, and a repeated name
    // keeps its last value.
    QHash<QString, QString> r;
    for (const QString& item : Text.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        r.insert(item.left(eq).trimmed().toUpper(), item.mid(eq + 1).trimmed());
    }
    return r;
}


// One row of a select on the data module's connection (empty when none).
std::vector<Variant> Row(TFbDatabase* DB, const QString& SQL, int64_t ID)
{
    // Each call runs in a transaction of its own. The values are copied out before the query is
    // closed, in the order of the select list, so callers address them by position.
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(SQL);
    q.SetParam(0, Variant(ID));
    q.ExecQuery();
    std::vector<Variant> r;
    if (q.Open() && !q.Eof()) r = q.RowValues();
    q.Close();
    tr.Commit();
    return r;
}

using CV = TfsClassVariable;

// A script error passes through unchanged and other standard exceptions become one with the same
// text, so a script sees a single kind of failure. The two functions below follow the same
// pattern.
Variant CallImportReturnInvoice(TObject*, CV*, const QString&, TfsMethodHelper& h)
{
    try {
        // The cast gives null when the script passes an object that is not a dataset;
        // ImportReturnInvoice then refuses it with its own message.
        auto* ds = dynamic_cast<TDataSet*>(h.ParamObject(2));
        ImportReturnInvoice(h.GetVParam(0).ToInt64(), h.GetVParam(1).ToInt64(), ds, h.ParamStr(3), h.ParamStr(4),
                            h.GetVParam(5).ToBool(), h.ParamStr(6), h.GetVParam(7).ToDateTime(), h.ParamStr(8));
    } catch (const EScriptError&) {
        throw;
    } catch (const std::exception& e) {
        throw EScriptError(QString::fromUtf8(e.what()));
    }
    return Variant();
}

Variant CallImportInvoice(TObject*, CV*, const QString&, TfsMethodHelper& h)
{
    try {
        ImportInvoice(h.GetVParam(0).ToInt64(), h.ParamStr(1));
    } catch (const EScriptError&) {
        throw;
    } catch (const std::exception& e) {
        throw EScriptError(QString::fromUtf8(e.what()));
    }
    return Variant();
}

Variant CallAutoSaveInvoices(TObject*, CV*, const QString&, TfsMethodHelper& h)
{
    try {
        // The last three parameters are optional. They are read only when the call supplied them,
        // and otherwise take the same defaults as the declaration registered below.
        const int n = h.Count();
        return Variant(AutoSaveInvoices(h.ParamStr(0), h.GetVParam(1).ToBool(), n > 2 ? h.ParamStr(2) : QString(),
                                        n > 3 && h.GetVParam(3).ToBool(), n > 4 ? h.ParamStr(4) : QString()));
    } catch (const EScriptError&) {
        throw;
    } catch (const std::exception& e) {
        throw EScriptError(QString::fromUtf8(e.what()));
    }
}

class TcallmethodclassInInvoices : public TfsRTTIModule {
public:
    explicit TcallmethodclassInInvoices(TfsScript* s) : TfsRTTIModule(s)
    {
        // The handlers read parameters by index, so the order in these declarations is binding:
        // the dataset must stay at position 2 and the document number at 8. A change here needs
        // the same change in the matching Call function.
        s->AddMethod(QStringLiteral("procedure ImportReturnInvoice(ID_STORAGE_FROM,ID_STORAGE_TO: Int64; DataSet: TDataSet; "
                                    "FieldList: string; ControlFieldList: string; Shipped: boolean; CODE_DOC_REASON: string; "
                                    "Date_DOC: TDateTime; Number_DOC: string)"),
                     CallImportReturnInvoice, QStringLiteral("Orvanta"),
                     QStringLiteral("Сохранит возвратную накладную. Вернёт ID накладной или Exception в случае неудачи."));
        s->AddMethod(QStringLiteral("procedure ImportInvoice(ID_ORG: Int64; FileName: string)"), CallImportInvoice,
                     QStringLiteral("Orvanta"), QStringLiteral("Импорт накладной в реестр импортируемых накладных"));
        s->AddMethod(QStringLiteral("function AutoSaveInvoices(IDList: string; DisablePriceWarnings: boolean; "
                                    "Comments: string = ''; NoHints: boolean = false; CheckBSGroups: string = ''): integer"),
                     CallAutoSaveInvoices, QStringLiteral("Orvanta"),
                     QStringLiteral("Автоматический генератор накладных из реестра импортируемых накладных"));
        // Gives scripts the program's own delimiters, so a script that builds a list of marks need
        // not repeat their values.
        s->AddConst(QStringLiteral("MARKS_ARRAY_DELIMITER"), QStringLiteral("string"), Variant(MARKS_ARRAY_DELIMITER));
        s->AddConst(QStringLiteral("MARKS_ARRAY_INTERNAL_DELIMITER"), QStringLiteral("string"),
                    Variant(MARKS_ARRAY_INTERNAL_DELIMITER));
    }
};

}  // namespace

void AddOpenInInvoice(TInInvoiceDoc* Doc, QObject* Holder)
{
    // Removing the document first keeps it in the list at most once; adding it again only replaces
    // its holder.
    RemoveOpenInInvoice(Doc);
    openDocs().append({Doc, Holder});
}

void RemoveOpenInInvoice(TInInvoiceDoc* Doc)
{
    auto& l = openDocs();
    // Walks backwards, because removing an entry shifts those after it and a forward loop would
    // skip one.
    for (int i = int(l.size()) - 1; i >= 0; --i)
        if (l[i].Doc == Doc) l.removeAt(i);
}

// The result is borrowed from the list and is null when no open document has this ID.
TInInvoiceDoc* FindOpenInInvoiceDoc(int64_t ID)
{
    for (const OpenDoc& d : openDocs())
        if (d.Doc->FActiveID == ID) return d.Doc;
    return nullptr;
}

QObject* FindOpenInInvoiceForm(int64_t ID)
{
    // Unlike the search for the document, this one passes over entries whose holder is absent or
    // already destroyed and goes on to the next.
    for (const OpenDoc& d : openDocs())
        if (d.Doc->FActiveID == ID && d.Holder) return d.Holder.data();
    return nullptr;
}

// Refuses by exception at the first problem. The arguments are checked before a document is
// opened, and SaveInvoice is called only after the last record has passed, so one bad record stops
// the whole import.
void ImportReturnInvoice(int64_t ID_STORAGE_FROM, int64_t ID_STORAGE_TO, TDataSet* DataSet, const QString& FieldList,
                         const QString& ControlFieldList, bool Shipped, const QString& CODE_DOC_REASON,
                         TDateTime Date_DOC, const QString& Number_DOC)
{
    TDM* dm = DM();
    if (!dm) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    TFbDatabase* db = dm->UIBDB();
    // The supplier and the receiving storage are both looked up in the same table, orgs.
    const QString orgSQL = QStringLiteral("select id from orgs where id = :id");
    if (!ID_STORAGE_FROM) throw Exception(QStringLiteral("Не указан поставщик"));
    if (Row(db, orgSQL, ID_STORAGE_FROM).empty())
        throw Exception(QStringLiteral("Не найден в базе поставщик с кодом: ") + QString::number(ID_STORAGE_FROM));
    if (!ID_STORAGE_TO) throw Exception(QStringLiteral("Не указан склад получателя"));
    if (Row(db, orgSQL, ID_STORAGE_TO).empty())
        throw Exception(QStringLiteral("Не найден в базе склад получателя с кодом: ") + QString::number(ID_STORAGE_TO));
    if (!DataSet) throw Exception(QStringLiteral("Не указан датасет с данными"));
    if (!DataSet->Active()) throw Exception(QStringLiteral("Датасет с данными не открыт"));
    if (DataSet->IsEmpty()) throw Exception(QStringLiteral("Датасет с данными пуст"));
    if (CODE_DOC_REASON.isEmpty()) throw Exception(QStringLiteral("Не указан  код основания возврата"));
    const Variant reason = dm->QueryValue(QStringLiteral("select first 1 id from doc_reasons where code = :CODE"),
                                          TVariantDynArray{Variant(CODE_DOC_REASON)}, nullptr);
    if (reason.IsEmptyOrNull())
        throw Exception(QStringLiteral("Не найден в базе код основания возврата: ") + CODE_DOC_REASON);

    const QHash<QString, QString> fields = PairList(FieldList), controls = PairList(ControlFieldList);
    // A logical name without a pair in FieldList stands for itself. With "PRICE=COST" the price is
    // read from COST, and without it from PRICE. A missing optional field gives null.
    auto fieldOf = [&](const char* logical, bool required) -> TField* {
        const QString name = fields.value(QString::fromLatin1(logical), QString::fromLatin1(logical));
        TField* f = DataSet->FindField(name);
        if (!f && required) throw Exception(QStringLiteral("Не найдено поле: ") + name);
        return f;
    };
    TField* fRow = fieldOf("ID_ROW", true);
    TField* fPrice = fieldOf("PRICE", true);
    TField* fQuantity = fieldOf("QUANTITY", true);
    TField* fNDS = fieldOf("NDS", false);
    // Controls work the other way round: a column is compared only when ControlFieldList names it,
    // but a named column that the dataset lacks is an error.
    auto control = [&](const char* logical) -> TField* {
        const QString name = controls.value(QString::fromLatin1(logical));
        if (name.isEmpty()) return nullptr;
        TField* f = DataSet->FindField(name);
        if (!f) throw Exception(QStringLiteral("Не найдено поле: ") + name);
        return f;
    };
    TField* cSeria = control("SERIA");
    TField* cBarcode = control("BARCODE");
    TField* cPriceFirst = control("PRICE_FIRST");
    TField* cName = control("NAME");

    TInInvoiceDoc doc(db, dm->FIni());
    // Set before the invoice is opened, since this code may be run by a script with nobody to
    // answer a dialog.
    doc.NoDialog = true;
    doc.Header.IDOrgs = ID_STORAGE_FROM;
    doc.Header.IDStorage = ID_STORAGE_TO;
    doc.Header.IDDocReasons = reason.ToInt64();
    if (!doc.OpenInvoice(0, -1)) throw Exception(QStringLiteral("Не удалось открыть новую накладную"));
    doc.Header.NumberDocOrgs = Number_DOC;
    doc.Header.DateDocOrgs = Date_DOC;
    // A return that has not been shipped yet carries no shipping date.
    if (!Shipped) doc.Header.DateShipping = 0;

    TDMLookups lk(dm);
    int record = 0;
    // Pairs BeginReads with EndReads even when a record throws. The guard is declared after doc,
    // so it is destroyed first and never touches a dead document.
    struct Reads {
        TInInvoiceDoc& d;
        explicit Reads(TInInvoiceDoc& D) : d(D) { d.BeginReads(); }
        ~Reads() { d.EndReads(); }
    };
    std::optional<Reads> reads(std::in_place, doc);  // the rows' refills share one read transaction
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
        ++record;
        const QString rowText = fRow->AsString().trimmed();
        bool ok = false;
        const int64_t outRow = rowText.toLongLong(&ok);
        // Text that is not a whole number, an empty value and zero are all refused, because each
        // record must name a row of an outgoing invoice.
        if (!ok || !outRow)
            throw Exception(QStringLiteral("Поле ") + fRow->FieldName() + QStringLiteral(" имеет недопустимое значение: ") + rowText);
        const auto out = Row(db, QStringLiteral("select id,id_in_invoices_rows,NDS from out_invoices_rows where id = :id"), outRow);
        if (out.empty())
            throw Exception(QStringLiteral("Не найдена строка расходной накладной с ID = ") + QString::number(outRow));
        int64_t cards = 0, goods = 0;
        // The outgoing row points to the incoming row its goods came from, and that row gives the
        // card and the goods. Without such a link both stay zero and the control comparisons are
        // skipped.
        const int64_t inRow = DocsInI64(out[1]);
        if (inRow) {
            const auto in = Row(db, QStringLiteral("select id,id_cards,ID_GOODS from in_invoices_rows where id = :id"), inRow);
            if (in.empty())
                throw Exception(QStringLiteral("Не найдена строка приходной накладной с ID = ") + QString::number(inRow));
            cards = DocsInI64(in[1]);
            goods = DocsInI64(in[2]);
            const auto card = Row(db, QStringLiteral("select id,seria,barcode,price_first from cards where id = :id"), cards);
            if (card.empty()) throw Exception(QStringLiteral("Не найдена карточка с ID = ") + QString::number(cards));
            const QString n = QString::number(record);
            // Series, barcode and name are compared as exact text, so a difference in case or
            // spaces is a refusal. The message gives the record's number, counted from 1.
            if (cSeria && card[1].ToString() != cSeria->AsString())
                throw Exception(QStringLiteral("Серии различаются в строке файла: ") + n);
            if (cBarcode && card[2].ToString() != cBarcode->AsString())
                throw Exception(QStringLiteral("Штрихкоды различаются в строке файла: ") + n);
            // Compared as money and not as text, so 10.5 and 10.50 are equal.
            if (cPriceFirst && card[3].ToCurrency() != Currency::FromDouble(StrToFloatProtected(cPriceFirst->AsString())))
                throw Exception(QStringLiteral("Цены производителей различаются в строке файла: ") + n);
            if (cName) {
                const auto g = Row(db, QStringLiteral("select id,CODE,NAME from GOODS where id = :id"), goods);
                if (g.empty()) throw Exception(QStringLiteral("Не найден товар с ID = ") + QString::number(goods));
                if (g[2].ToString() != cName->AsString())
                    throw Exception(QStringLiteral("Наименования товаров различаются в строке файла: ") + n);
            }
        }
        // The row is appended only after the record has passed its checks.
        doc.AppendRow();
        TDataSet& t = doc.TaThis;
        // Zero means that no card was found and is stored as null, not as a reference to ID 0.
        t.FieldByName(QStringLiteral("ID_CARDS"))->SetValue(cards ? Variant(cards) : Variant::Null());
        t.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(goods ? Variant(goods) : Variant::Null());
        t.FieldByName(QStringLiteral("ID_OUT_INVOICES_ROWS"))->SetAsLargeInt(outRow);
        // The quantity is stored as a fraction in two integer fields, the form in which the mark
        // scanner reads it. A denominator that is not positive is written as 1.
        TRational q = TRational::Create(StrToFloatProtected(fQuantity->AsString()), 6);
        q.Normalize();
        t.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(q.Numerator);
        t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(q.Denominator > 0 ? q.Denominator : 1);
        const Currency price = Currency::FromDouble(StrToFloatProtected(fPrice->AsString()));
        t.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(price);
        t.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(price);
        // The rate comes from the dataset when it has the field, otherwise from the outgoing row.
        // The conversion to int drops any fractional part.
        const int nds = fNDS ? int(StrToFloatProtected(fNDS->AsString())) : int(DocsInI64(out[2]));
        t.FieldByName(QStringLiteral("NDS"))->SetAsInteger(nds);
        t.FieldByName(QStringLiteral("NDS_OUT"))->SetAsInteger(lk.CheckFixNDSOut(nds));
        // Called once all fields are filled and before the row is posted, so it sees the complete
        // row.
        doc.SetRecord();
        doc.PostRow();
    }
    // Ends the shared read transaction before the save; this early end is the reason the guard
    // sits in an optional.
    reads.reset();
    if (!doc.SaveInvoice()) {
        // The message is taken before CloseInvoice, so closing the document cannot affect the text
        // that is raised.
        const QString msg = doc.MSGResult();
        doc.CloseInvoice();
        throw Exception(msg.isEmpty() ? QStringLiteral("Неопознанная ошибка при сохранении накладной.") : msg);
    }
    doc.CloseInvoice();
}

void RegisterInInvoices()
{
    // Later calls return at once, so the rights and the script module are registered a single
    // time.
    static bool done = false;
    if (done) return;
    done = true;
    // These rights come from the table InInvoiceRights, so a new right of the document is added
    // there. A hint may be absent and then becomes an empty string.
    for (const TInInvoiceRight& r : InInvoiceRights()) {
        TAccessRightInfo info;
        info.Key = QString::fromUtf8(r.Key);
        info.Caption = QString::fromUtf8(r.Caption);
        info.Hint = r.Hint ? QString::fromUtf8(r.Hint) : QString();
        info.Checking = true;
        info.DefaultValue = true;
        info.Order = 0;
        RegisterAccessRight(info);
    }
    // The import of suppliers' invoices and its button that changes our
    // reference books; the goods divider (the table goods_divide) and its editing.
    const QString divider = QStringLiteral("\"Делитель товаров в приходных накладных\"");
    const QString refsButton =
        QStringLiteral("\"Внести изменения в наименования товаров, производителей и стран  в нашем справочнике\"");
    struct TRight {
        QString Key, Caption, Hint;
    };
    // Rights outside that table are listed here. Like those above, they are registered as checked
    // and granted by default.
    const TRight importRights[] = {
        {QStringLiteral("OPER:IN_INVOICES:IMPORT_INVOICES"), QStringLiteral("Импорт приходной накладной"),
         QStringLiteral("Доступ к процедуре импорта приходных накладных")},
        {QStringLiteral("OPER:IN_INVOICES:IMPORT_INVOICES:EDIT_REFS"), QStringLiteral("Доступ к кнопке ") + refsButton,
         QStringLiteral("Возможность пользоваться кнопкой ") + refsButton},
        {QStringLiteral("REF:GOODSDIVIDE"), QStringLiteral("Делитель товаров в приходных накладных"),
         QStringLiteral("Доступ к справочнику ") + divider},
        {QStringLiteral("REF:GOODSDIVIDE:EDIT"), QStringLiteral("Редактирование"),
         QStringLiteral("Доступ к редактированию справочника ") + divider},
    };
    for (const TRight& r : importRights) {
        TAccessRightInfo info;
        info.Key = r.Key;
        info.Caption = r.Caption;
        info.Hint = r.Hint;
        info.Checking = true;
        info.DefaultValue = true;
        info.Order = 0;
        RegisterAccessRight(info);
    }
    // Hands the script module's class to the registry under this name; its constructor adds the
    // functions when it is created for a script.
    fsRegisterModule<TcallmethodclassInInvoices>(QStringLiteral("Tcallmethodclass"));
}
