#include "reports/manager/FR3Queries.h"

#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "db/SqlParams.h"
#include "datamodule/DataModule.h"
#include "reports/manager/FR3Datasets.h"
#include "scripting/ModuleArgs.h"
#include "scripting/Script.h"

#include <QRegularExpression>

namespace {

// A table's name as an identifier of the statement: a plain name as
// Firebird keeps it (upper case), anything else quoted as written.
QString FR3TableIdentifier(const QString& Name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    const QString n = Name.trimmed();
    const QString id = plain.match(n).hasMatch() ? n.toUpper() : n;
    return u'"' + QString(id).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The statement of a query or table as the template gives it.
QString FR3DataStatement(const TFR3DataDef& D)
{
    if (FR3DataKind(D.Class) != TFR3DataKind::Table) {
        for (const char* k : {"SQL.Text", "SQL"})
            if (D.Props.contains(QLatin1String(k))) return D.Props.value(QLatin1String(k));
        if (D.Props.contains(QStringLiteral("SQL.UTF8"))) return D.Props.value(QStringLiteral("SQL.UTF8"));
        return {};
    }
    const QString table = D.Props.value(QStringLiteral("TableName"));
    if (table.trimmed().isEmpty()) return {};
    QString sql = QStringLiteral("select * from ") + FR3TableIdentifier(table);
    // "DETAIL=MASTER;…": the rows whose field equals the master's.
    QStringList where;
    for (const QString& pair : D.Props.value(QStringLiteral("MasterFields")).split(u';', Qt::SkipEmptyParts)) {
        const QString detail = pair.section(u'=', 0, 0).trimmed();
        const QString master = pair.contains(u'=') ? pair.section(u'=', 1).trimmed() : detail;
        if (detail.isEmpty() || master.isEmpty()) continue;
        where << FR3TableIdentifier(detail) + QStringLiteral(" = :") + u'"' + QString(master).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    if (!where.isEmpty()) sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    QStringList order;
    for (const QString& f : D.Props.value(QStringLiteral("IndexFieldNames")).split(u';', Qt::SkipEmptyParts))
        if (!f.trimmed().isEmpty()) order << FR3TableIdentifier(f);
    if (!order.isEmpty()) sql += QStringLiteral(" order by ") + order.join(QStringLiteral(", "));
    return sql;
}

bool FR3SameName(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

}  // namespace

TFR3Query::TFR3Query(const TFR3DataDef& Def, std::function<Variant(const QString&)> Evaluate, std::function<TDataSet*(const QString&)> FindDataset,
                     std::function<bool(const QString&, Variant&)> Variable)
    : m_class(Def.Class), m_def(Def), m_evaluate(std::move(Evaluate)), m_find(std::move(FindDataset)), m_variable(std::move(Variable))
{
    Name = Def.Name;
    UserName = Def.UserName();
    SQLLines.SetText(QString(FR3DataStatement(Def)).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    for (const TFR3ParamDef& p : Def.Params) {
        auto item = std::make_unique<TFR3QueryParam>();
        item->Def = p;
        ParamItems.push_back(std::move(item));
    }
    ParamList.Query = this;
}

TFR3QueryParam* TFR3Query::ParamByName(const QString& N)
{
    for (const auto& p : ParamItems)
        if (FR3SameName(p->Def.Name, N)) return p.get();
    // A parameter the statement has and the template did not list.
    for (const QString& n : ParseSqlParams(SQLLines.Text()).Names)
        if (FR3SameName(n, N)) {
            auto item = std::make_unique<TFR3QueryParam>();
            item->Def.Name = n;
            ParamItems.push_back(std::move(item));
            return ParamItems.back().get();
        }
    return nullptr;
}

std::map<QString, Variant> TFR3Query::CurrentParams() const
{
    std::map<QString, Variant> out;
    TDataSet* master = nullptr;
    const QString masterName = m_def.Props.value(QStringLiteral("Master"));
    if (!masterName.trimmed().isEmpty() && m_find) master = m_find(masterName);
    for (const QString& n : ParseSqlParams(SQLLines.Text()).Names) {
        if (n.isEmpty()) continue;
        const TFR3QueryParam* item = nullptr;
        for (const auto& p : ParamItems)
            if (FR3SameName(p->Def.Name, n)) item = p.get();
        Variant v = Variant::Null();
        TField* f = master && master->Active() ? master->FindField(n) : nullptr;
        if (item && !item->Def.Expression.trimmed().isEmpty() && m_evaluate) v = m_evaluate(item->Def.Expression);
        else if (f) v = f->Value();
        else if (item && item->ValueSet) v = item->Value;
        else if (m_variable && m_variable(n, v)) {
        } else if (item && !item->Def.Value.isEmpty()) v = Variant(item->Def.Value);
        out[n.toUpper()] = v;
    }
    return out;
}

void TFR3Query::InternalOpen()
{
    if (!Transaction && Attach) Attach();
    SQL = SQLLines.Text();
    if (SQL.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("Запрос %1 шаблона не выполнен: в нём нет текста SQL").arg(Name));
    ClearParams();
    for (const auto& [n, v] : CurrentParams()) SetParam(n, v);
    TFbQueryDataSet::InternalOpen();
}

void TFR3Query::Renew()
{
    if (Active()) {
        // The same parameters: the rows read stay.
        const std::map<QString, Variant> now = CurrentParams();
        bool same = SQL == SQLLines.Text() && now.size() == Params().size();
        for (const auto& [n, v] : now) same = same && Params().count(n) && Params().at(n) == v;
        if (same) return;
        Close();
    }
    Open();
}

TFR3Queries::TFR3Queries(const TFR3Template& T, std::function<Variant(const QString&)> Evaluate, std::function<TDataSet*(const QString&)> FindDataset,
                         std::function<bool(const QString&, Variant&)> Variable)
{
    for (const TFR3DataDef& d : T.DataObjects) {
        const TFR3DataKind k = FR3DataKind(d.Class);
        if (k == TFR3DataKind::Database && !d.Name.isEmpty()) {
            TDM* dm = DM();
            m_databases.push_back(std::make_unique<TFR3Database>(d, dm ? dm->FibDB() : nullptr));
        }
        if (k != TFR3DataKind::Query && k != TFR3DataKind::Table) continue;
        m_queries.push_back(std::make_unique<TFR3Query>(d, Evaluate, FindDataset, Variable));
        m_queries.back()->Attach = [this] { Attach(); };
        m_list.push_back(m_queries.back().get());
    }
}

TFR3Queries::~TFR3Queries()
{
    for (TFR3Query* q : m_list)
        if (q->Active()) q->Close();
    EndRun();
}

std::vector<TObject*> TFR3Queries::ScriptObjects() const
{
    std::vector<TObject*> out;
    for (const auto& d : m_databases) out.push_back(d.get());
    for (TFR3Query* q : m_list) out.push_back(q);
    return out;
}

TFR3Query* TFR3Queries::Find(TDataSet* DS) const
{
    for (TFR3Query* q : m_list)
        if (q == DS) return q;
    return nullptr;
}

void TFR3Queries::CheckSupported(const TFR3Template& T)
{
    for (const TFR3DataDef& d : T.DataObjects)
        if (const QString engine = FR3RefusedEngine(d.Class); !engine.isEmpty())
            throw Exception(QStringLiteral("Объект %1 шаблона (%2) не поддерживается: соединения %3 на этом рабочем месте не работают, "
                                           "запросы шаблона выполняются только к базе данных программы (Firebird: FIB, IBX)")
                                .arg(d.Name, d.Class, engine));
}

void TFR3Queries::OpenAll()
{
    if (m_list.empty()) return;
    Attach();
    for (TFR3Query* q : m_list) q->Renew();
}

void TFR3Queries::Attach()
{
    if (m_list.empty() || (m_tr && m_list.front()->Transaction == m_tr.get())) return;
    TDM* dm = DM();
    TFbDatabase* db = dm ? dm->FibDB() : nullptr;
    if (!db || !db->Connected())
        throw Exception(QStringLiteral("Запрос %1 шаблона не выполнен: нет подключения к базе данных программы").arg(m_list.front()->Name));
    if (!m_tr) {
        // Read only: a template's statement changes nothing.
        m_tr = std::make_unique<TFbTransaction>(nullptr, db);
        m_tr->SetParams(false, false, false);
    }
    for (TFR3Query* q : m_list) {
        q->Database = db;
        q->Transaction = m_tr.get();
    }
}

void TFR3Queries::BeforeWalk(TDataSet* DS)
{
    if (TFR3Query* q = Find(DS); q && q->Transaction) q->Renew();
}

void TFR3Queries::EndRun()
{
    if (m_tr && m_tr->Active()) {
        try {
            m_tr->Commit();
        } catch (...) {
        }
    }
}

// ---- the script's classes

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

TFR3Query& FR3QueryOf(TObject* O) { return *ScriptObjectAs<TFR3Query>(O); }
TFR3QueryParam& FR3ParamOf(TObject* O) { return *ScriptObjectAs<TFR3QueryParam>(O); }

Variant FR3ParamByNameOf(TFR3Query& Q, const QString& Name)
{
    TFR3QueryParam* p = Q.ParamByName(Name);
    if (!p) throw EScriptError(QStringLiteral("У запроса %1 нет параметра %2").arg(Q.Name, Name));
    return Variant::FromObject(p);
}

}  // namespace

void AddFR3QueryClasses(TfsScript& s, const std::vector<TObject*>& Objects)
{
    CV* item = s.AddClass(QStringLiteral("TfrxParamItem"), QStringLiteral("TPersistent"));
    item->AddProperty(QStringLiteral("Name"), QStringLiteral("String"), [](TObject* i, CV*, const QString&) { return Variant(FR3ParamOf(i).Def.Name); });
    item->AddProperty(QStringLiteral("DataType"), QStringLiteral("String"), [](TObject* i, CV*, const QString&) { return Variant(FR3ParamOf(i).Def.DataType); });
    item->AddProperty(QStringLiteral("Expression"), QStringLiteral("String"),
                      [](TObject* i, CV*, const QString&) { return Variant(FR3ParamOf(i).Def.Expression); },
                      [](TObject* i, CV*, const QString&, const Variant& v) { FR3ParamOf(i).Def.Expression = v.ToString(); });
    item->AddProperty(QStringLiteral("Value"), QStringLiteral("Variant"), [](TObject* i, CV*, const QString&) { return FR3ParamOf(i).Value; },
                      [](TObject* i, CV*, const QString&, const Variant& v) {
                          TFR3QueryParam& p = FR3ParamOf(i);
                          p.Value = v;
                          p.ValueSet = true;
                      });
    CV* params = s.AddClass(QStringLiteral("TfrxParams"), QStringLiteral("TPersistent"));
    auto paramsOf = [](TObject* i) -> TFR3Query& {
        auto* l = ScriptObjectAs<TFR3QueryParams>(i);
        if (!l->Query) ScriptNilError();
        return *l->Query;
    };
    params->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TfrxParamItem"),
                               [paramsOf](TObject* i, CV*, const QString&, H& h) {
                                   TFR3Query& q = paramsOf(i);
                                   const int n = int(h.GetVParam(0).ToInt64());
                                   if (n < 0 || n >= int(q.ParamItems.size())) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(n));
                                   return Variant::FromObject(q.ParamItems[size_t(n)].get());
                               },
                               true);
    params->AddMethod(QStringLiteral("function ParamByName(const Value: String): TfrxParamItem"),
                      [paramsOf](TObject* i, CV*, const QString&, H& h) { return FR3ParamByNameOf(paramsOf(i), h.ParamStr(0)); });
    params->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), [paramsOf](TObject* i, CV*, const QString&) { return Variant(int(paramsOf(i).ParamItems.size())); });

    CV* query = s.AddClass(QStringLiteral("TfrxCustomQuery"), QStringLiteral("TDataSet"));
    query->AddProperty(QStringLiteral("SQL"), QStringLiteral("TStrings"), [](TObject* i, CV*, const QString&) { return Variant::FromObject(&FR3QueryOf(i).SQLLines); });
    query->AddProperty(QStringLiteral("Params"), QStringLiteral("TfrxParams"), [](TObject* i, CV*, const QString&) { return Variant::FromObject(&FR3QueryOf(i).ParamList); });
    query->AddProperty(QStringLiteral("UserName"), QStringLiteral("String"), [](TObject* i, CV*, const QString&) { return Variant(FR3QueryOf(i).UserName); });
    query->AddProperty(QStringLiteral("Name"), QStringLiteral("String"), [](TObject* i, CV*, const QString&) { return Variant(FR3QueryOf(i).Name); });
    query->AddProperty(QStringLiteral("RecNo"), QStringLiteral("Integer"), [](TObject* i, CV*, const QString&) { return Variant(FR3QueryOf(i).RecNo() - 1); });
    query->AddProperty(QStringLiteral("Active"), QStringLiteral("Boolean"), [](TObject* i, CV*, const QString&) { return Variant(FR3QueryOf(i).Active()); },
                       [](TObject* i, CV*, const QString&, const Variant& v) {
                           TFR3Query& q = FR3QueryOf(i);
                           if (v.ToBool() && !q.Active()) q.Open();
                           else if (!v.ToBool() && q.Active()) q.Close();
                       });
    query->AddMethod(QStringLiteral("function ParamByName(const Value: String): TfrxParamItem"),
                     [](TObject* i, CV*, const QString&, H& h) { return FR3ParamByNameOf(FR3QueryOf(i), h.ParamStr(0)); });
    // Read before anything opened it: the query opens on demand.
    auto opened = [](TObject* i) -> TFR3Query& {
        TFR3Query& q = FR3QueryOf(i);
        if (!q.Active()) q.Open();
        return q;
    };
    query->AddMethod(QStringLiteral("function FieldByName(const FieldName: string): TField"),
                     [opened](TObject* i, CV*, const QString&, H& h) { return Variant::FromObject(opened(i).FieldByName(h.ParamStr(0))); });
    query->AddMethod(QStringLiteral("procedure First"), [opened](TObject* i, CV*, const QString&, H&) {
        opened(i).First();
        return Variant();
    });
    query->AddProperty(QStringLiteral("RecordCount"), QStringLiteral("Integer"), [opened](TObject* i, CV*, const QString&) { return Variant(opened(i).RecordCount()); });
    query->AddProperty(QStringLiteral("Eof"), QStringLiteral("Boolean"), [opened](TObject* i, CV*, const QString&) { return Variant(opened(i).Eof()); });
    query->AddMethod(QStringLiteral("procedure ExecSQL"), [](TObject* i, CV*, const QString&, H&) {
        TFR3Query& q = FR3QueryOf(i);
        if (q.Active()) q.Close();
        q.Open();
        return Variant();
    });
    for (TObject* o : Objects) {
        if (auto* q = dynamic_cast<TFR3Query*>(o)) {
            if (!s.FindClass(q->ClassName())) s.AddClass(q->ClassName(), QStringLiteral("TfrxCustomQuery"));
            s.AddObject(q->Name, q);
        } else if (auto* d = dynamic_cast<TFR3Database*>(o)) {
            if (!s.FindClass(d->ClassName())) {
                // Its properties as the template writes them (empty when not written).
                CV* c = s.AddClass(d->ClassName(), QStringLiteral("TComponent"));
                c->SetDynamicResolver([](TObject* inst, CV* cls, const QString& up) {
                    if (!dynamic_cast<TFR3Database*>(inst)) return false;
                    cls->AddProperty(
                        up, QStringLiteral("Variant"),
                        [](TObject* i, CV*, const QString& n) {
                            auto* db = dynamic_cast<TFR3Database*>(i);
                            if (!db) return Variant();
                            for (auto it = db->Props.cbegin(); it != db->Props.cend(); ++it)
                                if (it.key().compare(n, Qt::CaseInsensitive) == 0) return Variant(it.value());
                            return Variant(QString());
                        },
                        [](TObject* i, CV*, const QString& n, const Variant& v) {
                            if (auto* db = dynamic_cast<TFR3Database*>(i)) db->Props.insert(n, v.ToString());
                        });
                    return true;
                });
            }
            s.AddObject(d->Name, d);
        }
    }
}
