/*
 * Builds the table of documents waiting in the transport module, saves it to a zip and reads it
 * back. Loading parses the module's list, appends a record per entry and fills the figures from
 * each fetched XML body according to its kind. Saving writes the table as it stands and then asks
 * the module again for the list and the documents, so "url.xml" can be newer than "list.cds". Both
 * paths apply the same format check to the list. While loading, an exception in one document
 * becomes a warning; while saving, one document that cannot be fetched ends the save.
 */
#include "marking/EgaisDocsList.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/XmlUtils.h"
#include "core/Zip.h"
#include "marking/EgaisImport.h"
#include "marking/EgaisTransport.h"

#include <QBuffer>
#include <QFileInfo>

namespace {

// The first path that exists wins, even when its element is empty; later paths are tried just for
// missing elements, so their order matters.
QString First(TJclSimpleXMLElem* Root, const QStringList& Paths)
{
    for (const QString& p : Paths)
        if (TJclSimpleXMLElem* e = EgaisFindPath(Root, p))
            return e->Value;
    return QString();
}

// Children are counted whatever their names. A missing element gives 0, the same as an empty one.
int ChildCount(TJclSimpleXMLElem* Root, const QString& Path)
{
    TJclSimpleXMLElem* e = EgaisFindPath(Root, Path);
    return e ? e->ItemCount() : 0;
}

// The figures of one document into the current (appended) record.
void Fill(TClientDataSet& DS, TEgaisDocKind Kind, const QByteArray& Body)
{
    const auto set = [&DS](const char* Field, const QString& V) { DS.FieldByName(QLatin1String(Field))->SetAsString(V); };
    const QString kind = EgaisDocumentKindName(Kind);
    // These kinds have no figures to show: the record keeps its URL and DATA, and the body is not
    // parsed.
    if (kind.isEmpty() || Kind == TEgaisDocKind::TTNHistoryF2Reg || Kind == TEgaisDocKind::ReplyBarcode)
        return;
    TJclSimpleXML xml;
    // Parsing comes before the first field is set here. If it raises, the record holds just URL
    // and DATA, and EgaisDocsLoad turns the exception into a warning.
    xml.LoadFromBytes(Body, kind);
    TJclSimpleXMLElem* root = xml.Root();
    set("TYPE_DOC", kind);
    switch (Kind) {
    case TEgaisDocKind::WayBillV3:
    case TEgaisDocKind::WayBillV4: {
        // The root element is looked for under four names instead of being derived from the kind.
        // For ";Identity" the paths tried are "Document;WayBill;Identity", then
        // "Document;WayBill_v2;Identity" and so on.
        QStringList roots;
        for (const char* r : {"Document;WayBill", "Document;WayBill_v2", "Document;WayBill_v3", "Document;WayBill_v4"})
            roots << QLatin1String(r);
        const auto under = [&roots](const char* Tail) {
            QStringList l;
            for (const QString& r : roots)
                l << r + QLatin1String(Tail);
            return l;
        };
        set("ID_EXTERN", First(root, under(";Identity")));
        set("DATE_DOC", First(root, under(";Header;Date")));
        set("NUMBER_DOC", First(root, under(";Header;Number")));
        set("NAME_ORG", First(root, under(";Header;Shipper;Fullname")));
        set("ID_ORG_EXTERN", First(root, under(";Header;Shipper;ClientRegID")));
        // The first root that has a Content supplies both figures. Without one, RecCount and
        // Summary stay unset.
        for (const QString& r : roots)
            if (TJclSimpleXMLElem* content = EgaisFindPath(root, r + QStringLiteral(";Content"))) {
                int n = 0;
                const Currency sum = EgaisPositionsSum(content, &n);
                DS.FieldByName(QStringLiteral("RecCount"))->SetAsInteger(n);
                DS.FieldByName(QStringLiteral("Summary"))->SetAsCurrency(sum);
                break;
            }
        break;
    }
    case TEgaisDocKind::Form2RegInfo: {
        // The card of the older format, else the one of form 2 that the
        // module sends now.
        const QString r = EgaisFindPath(root, QStringLiteral("Document;TTNInformBReg")) ? QStringLiteral("Document;TTNInformBReg")
                                                                                       : QStringLiteral("Document;TTNInformF2Reg");
        const QString h = r + QStringLiteral(";Header;");
        set("ID_EXTERN", First(root, {h + QStringLiteral("Identity")}));
        set("DATE_DOC", First(root, {h + QStringLiteral("WBDATE")}));
        set("NUMBER_DOC", First(root, {h + QStringLiteral("WBNUMBER")}));
        set("NAME_ORG", First(root, {h + QStringLiteral("Shipper;Fullname")}));
        DS.FieldByName(QStringLiteral("RecCount"))->SetAsInteger(ChildCount(root, r + QStringLiteral(";Content")));
        break;
    }
    case TEgaisDocKind::Ticket:
        set("ID_EXTERN", First(root, {QStringLiteral("Document;Ticket;TransportID")}));
        break;
    case TEgaisDocKind::ReplyRests:
    case TEgaisDocKind::ReplyRestsShop: {
        const QString p = Kind == TEgaisDocKind::ReplyRests ? QStringLiteral("Document;ReplyRests_v2;")
                                                            : QStringLiteral("Document;ReplyRestsShop_v2;");
        set("DATE_DOC", First(root, {p + QStringLiteral("RestsDate")}));
        DS.FieldByName(QStringLiteral("RecCount"))->SetAsInteger(ChildCount(root, p + QStringLiteral("Products")));
        break;
    }
    default:
        break;
    }
}

QString Unreachable(const TEgaisTransport& T) { return EgaisListNotReceived(T, T.Base()); }

// The list's format errors ('' for a good list).
QString ListError(const TEgaisList& L)
{
    // The parser's own problem goes first, and the root's name is tested once a root is known to
    // exist, since the last message quotes that name.
    if (!L.Problem.isEmpty())
        return L.Problem;
    if (!L.HasRoot)
        return QStringLiteral("Полученные данные имеют формат (не определен ROOT)");
    if (!L.RootIsA())
        return QStringLiteral("Полученные данные имеют неверный формат (имя ROOT = ") + L.RootName + u')';
    return QString();
}

}  // namespace

void EgaisDocsCreateDataSet(TClientDataSet& DS)
{
    // Closing and clearing first lets the same dataset be set up again for a reload.
    DS.Close();
    DS.FieldDefs.Clear();
    DS.FieldDefs.Add(QStringLiteral("URL"), ftString, 200);
    DS.FieldDefs.Add(QStringLiteral("DATA"), ftBlob);
    DS.FieldDefs.Add(QStringLiteral("TYPE_DOC"), ftString, 50);
    DS.FieldDefs.Add(QStringLiteral("ID_EXTERN"), ftString, 100);
    DS.FieldDefs.Add(QStringLiteral("DATE_DOC"), ftString, 20);
    DS.FieldDefs.Add(QStringLiteral("NUMBER_DOC"), ftString, 100);
    DS.FieldDefs.Add(QStringLiteral("NAME_ORG"), ftString, 200);
    DS.FieldDefs.Add(QStringLiteral("ID_ORG_EXTERN"), ftString, 100);
    DS.FieldDefs.Add(QStringLiteral("RecCount"), ftInteger);
    DS.FieldDefs.Add(QStringLiteral("Summary"), ftCurrency);
    DS.LogChanges = false;
    DS.CreateDataSet();
}

TEgaisDocsLoadResult EgaisDocsLoad(TEgaisTransport& Transport, TClientDataSet& DS,
                                   const std::function<void(int Done, int Max)>& Progress)
{
    TEgaisDocsLoadResult r;
    // The table is emptied before the module is asked, so after a failed request the caller sees
    // no records rather than those of the previous load.
    EgaisDocsCreateDataSet(DS);
    QByteArray body;
    if (!Transport.ListDocuments(body)) {
        r.Error = Unreachable(Transport);
        return r;
    }
    const TEgaisList list = EgaisParseList(body);
    r.Error = ListError(list);
    if (!r.Error.isEmpty())
        return r;
    // A list with one document shows it; only a list without any is empty.
    if (list.DocumentCount() == 0) {
        r.Info = QStringLiteral("Таблица пуста, документов нет");
        return r;
    }
    // Entries that are not addresses count too, as they also get a record; Done therefore ends
    // equal to Max.
    const int max = int(list.Entries.size());
    int done = 0;
    if (Progress)
        Progress(0, max);
    for (const TEgaisListEntry& e : list.Entries) {
        DS.Append();
        if (!e.IsUrl()) {
            // A child that is not an address is shown as its tag and value, so the user still sees
            // it in its place.
            DS.FieldByName(QStringLiteral("URL"))->SetAsString(QStringLiteral("Тэг: ") + e.Name + QStringLiteral(" = ") + e.Address);
        } else {
            DS.FieldByName(QStringLiteral("URL"))->SetAsString(e.Address);
            // The try covers a single document. After an exception the Post below still runs, so
            // the record stays with whatever was filled before the error.
            try {
                QByteArray doc;
                if (Transport.GetDocument(e.Address, doc)) {
                    DS.FieldByName(QStringLiteral("DATA"))->SetAsBytes(doc);
                    Fill(DS, EgaisDocumentKind(e.Address), doc);
                }
            } catch (const std::exception& x) {
                // The program's own exceptions carry their text as a QString; the text of others
                // is read as UTF-8.
                const auto* ex = dynamic_cast<const Exception*>(&x);
                r.Warnings << QStringLiteral("Ошибка при чтении данных из документа : ") + e.Address + u'\r' +
                                  (ex ? ex->Message() : QString::fromUtf8(x.what()));
            }
        }
        DS.Post();
        if (Progress)
            Progress(++done, max);
    }
    DS.First();
    return r;
}

QString EgaisDocsSaveZip(TEgaisTransport& Transport, TClientDataSet& DS, QByteArray& Zip)
{
    // The caller's Zip is cleared at once and assigned at the very end, so an error halfway never
    // hands over a partial archive.
    Zip.clear();
    QByteArray zip;
    {
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        // The table is written as a UTF-8 XML packet under the entry name that EgaisDocsLoadFile
        // looks for.
        DS.SaveToStream(b, dfXMLUTF8);
        ZipAddStream(QString(), &zip, b.data(), QStringLiteral("list.cds"));
    }
    QByteArray body;
    if (!Transport.ListDocuments(body))
        return Unreachable(Transport);
    ZipAddStream(QString(), &zip, body, QStringLiteral("url.xml"));
    const TEgaisList list = EgaisParseList(body);
    const QString error = ListError(list);
    if (!error.isEmpty())
        return error;
    if (list.DocumentCount() == 0)
        return QString();
    for (const TEgaisListEntry& e : list.Entries) {
        if (!e.IsUrl())
            continue;
        QByteArray doc;
        // One missing document gives up the archive, because it is meant to hold the listed
        // documents completely.
        if (!Transport.GetDocument(e.Address, doc))
            return Unreachable(Transport);
        ZipAddStream(QString(), &zip, doc, EgaisDocumentFileName(e.Address));
    }
    Zip = zip;
    return QString();
}

void EgaisDocsLoadFile(const QString& FileName, TClientDataSet& DS)
{
    // The suffix is compared in upper case, so "list.Zip" also takes the archive path.
    if (QFileInfo(FileName).suffix().toUpper() == QLatin1String("ZIP")) {
        QByteArray list;
        if (!ZipExtractFS(FileName, list, QStringLiteral("list.cds")))
            throw Exception(QStringLiteral("В архиве ") + FileName + QStringLiteral(" нет файла list.cds"));
        // A trial load into a scratch dataset: data that raises here does so before DS is closed,
        // and the list on screen survives.
        TClientDataSet loaded;
        loaded.SetData(list);
        DS.Close();
        DS.SetData(list);
    } else {
        // The same trial for a plain file: it is read twice so that a bad one raises while DS is
        // still untouched.
        TClientDataSet loaded;
        loaded.LoadFromFile(FileName);
        DS.Close();
        DS.LoadFromFile(FileName);
    }
    DS.First();
}
