/*
 * Collects the dataset objects stored in a FastReport template and resolves the dataset names its
 * bands use. The XML is read in one forward pass into a flat list of definitions, whose class
 * names later decide what kind each one is. Name lookup works on that list: the run's own map is
 * asked first, then the template's queries and tables, and a name with an owner is retried without
 * it.
 */
#include "reports/manager/FR3Datasets.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// A query's parameters: <item Name=… DataType=… Expression=… Value=…/> items.
void FR3ReadParamItems(QXmlStreamReader& X, std::vector<TFR3ParamDef>& Out)
{
    // The loop ends at the parent's closing tag, so each item has to be consumed whole before the
    // next call.
    while (X.readNextStartElement()) {
        if (X.name() == u"item") {
            TFR3ParamDef p;
            const auto a = X.attributes();
            p.Name = a.value(QLatin1String("Name")).toString();
            p.DataType = a.value(QLatin1String("DataType")).toString();
            p.Expression = a.value(QLatin1String("Expression")).toString();
            p.Value = a.value(QLatin1String("Value")).toString();
            if (!p.Name.isEmpty()) Out.push_back(std::move(p));
        }
        X.skipCurrentElement();
    }
}

// A dataset object: its attributes and its parameters (a child element
// "Parameters", or the same XML kept in an attribute by older designers).
TFR3DataDef FR3ReadDataObject(QXmlStreamReader& X)
{
    TFR3DataDef d;
    // Name and attributes must be taken while the reader still stands on the start tag; reading
    // the children moves it on.
    d.Class = X.name().toString();
    for (const auto& a : X.attributes()) d.Props[a.name().toString()] = a.value().toString();
    d.Name = d.Props.value(QStringLiteral("Name"));
    for (const char* attr : {"Parameters", "Params"}) {
        const QString inner = d.Props.value(QLatin1String(attr));
        if (!inner.contains(QLatin1String("<item"))) continue;
        // Bare items such as <item Name="A"/><item Name="B"/> have two roots, which is not
        // well-formed XML, so they get a wrapper first.
        QXmlStreamReader p(inner.contains(QLatin1String("<Parameters")) ? inner : QStringLiteral("<Parameters>") + inner + QStringLiteral("</Parameters>"));
        while (p.readNextStartElement())
            if (p.name() == u"Parameters") {
                FR3ReadParamItems(p, d.Params);
                break;
            }
    }
    while (X.readNextStartElement()) {
        if (X.name() == u"Parameters") FR3ReadParamItems(X, d.Params);
        else X.skipCurrentElement();
    }
    return d;
}

}  // namespace

QString TFR3DataDef::UserName() const
{
    const QString u = Props.value(QStringLiteral("UserName"));
    // A blank user name, even one of spaces only, falls back to the component name.
    return u.trimmed().isEmpty() ? Name : u;
}

bool IsFR3DataObjectClass(const QString& C)
{
    if (C.endsWith(QLatin1String("Control"))) return false;
    static const QRegularExpression kind(QStringLiteral("(Query|Table|Database|StoredProc|DataSet|Dataset)$"));
    return C.startsWith(QLatin1String("Tfrx")) && kind.match(C).hasMatch();
}

QString FR3RefusedEngine(const QString& C)
{
    for (const char* e : {"ADO", "BDE", "DBX"})
        if (C.startsWith(QStringLiteral("Tfrx") + QLatin1String(e))) return QLatin1String(e);
    return {};
}

TFR3DataKind FR3DataKind(const QString& C)
{
    // Must come first: TfrxADOQuery would otherwise fail the FIB/IBX test below and come out as
    // Other.
    if (!FR3RefusedEngine(C).isEmpty()) return TFR3DataKind::Refused;
    if (!C.startsWith(QLatin1String("TfrxFIB")) && !C.startsWith(QLatin1String("TfrxIBX"))) return TFR3DataKind::Other;
    if (C.endsWith(QLatin1String("Query"))) return TFR3DataKind::Query;
    if (C.endsWith(QLatin1String("Table"))) return TFR3DataKind::Table;
    if (C.endsWith(QLatin1String("Database"))) return TFR3DataKind::Database;
    return TFR3DataKind::Other;
}

std::vector<TFR3DataDef> ReadFR3DataObjects(const QString& Text)
{
    std::vector<TFR3DataDef> out;
    QXmlStreamReader x(Text);
    // A different root gives an empty list. Broken XML further on just ends the loops, keeping the
    // objects read so far.
    if (!x.readNextStartElement() || x.name() != u"TfrxReport") return out;
    while (x.readNextStartElement()) {
        const bool data = x.name() == u"TfrxDataPage";
        if (!data && x.name() != u"TfrxDialogPage") {
            x.skipCurrentElement();
            continue;
        }
        // Dataset objects lie on the page itself (a dialog page's may lie in a panel).
        std::function<void()> children = [&] {
            while (x.readNextStartElement()) {
                const QString cls = x.name().toString();
                // A data page yields every Tfrx element, a dialog page only recognised dataset
                // classes. Either branch leaves the reader at the element's end, which the loop
                // relies on.
                if ((data && cls.startsWith(QLatin1String("Tfrx"))) || IsFR3DataObjectClass(cls)) out.push_back(FR3ReadDataObject(x));
                else children();
            }
        };
        children();
    }
    return out;
}

QString FR3FindDataset(const QString& Name, const std::function<QString(const QString&)>& Find)
{
    const QString n = Name.trimmed();
    if (n.isEmpty()) return {};
    if (QString r = Find(n); !r.isEmpty()) return r;
    const int dot = int(n.lastIndexOf(u'.'));
    // "A.B.frDS" is retried as "frDS"; ".frDS" and "frDS." are not retried.
    if (dot > 0 && dot + 1 < n.size()) return Find(n.mid(dot + 1));
    return {};
}

const TFR3DataDef* FR3TemplateDataObject(const std::vector<TFR3DataDef>& Objects, const QString& Name)
{
    // Two passes, so a later object's component name beats an earlier one's user name. The result
    // points into Objects and lasts only while that vector is unchanged.
    for (const TFR3DataDef& d : Objects)
        if (d.Name.compare(Name, Qt::CaseInsensitive) == 0) return &d;
    for (const TFR3DataDef& d : Objects)
        if (d.UserName().compare(Name, Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

TFR3DatasetMap FR3TemplateDatasetMap(const std::vector<TFR3DataDef>& Objects, const TFR3DatasetMap& Run)
{
    // Captured by value, so the returned map can outlive both arguments.
    return [Objects, Run](const QString& N) {
        return FR3FindDataset(N, [&](const QString& Name) {
            if (Run)
                if (QString r = Run(Name); !r.isEmpty()) return r;
            const TFR3DataDef* d = FR3TemplateDataObject(Objects, Name);
            // Answers the component name even when the user name matched; a database or refused
            // object counts as not found.
            return d && (FR3DataKind(d->Class) == TFR3DataKind::Query || FR3DataKind(d->Class) == TFR3DataKind::Table) ? d->Name : QString();
        });
    };
}
