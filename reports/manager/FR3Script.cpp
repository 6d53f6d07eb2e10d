#include "reports/manager/FR3Script.h"

#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/LogFile.h"
#include "reports/manager/FR3Datasets.h"
#include "reports/manager/FR3Functions.h"
#include "reports/manager/FR3Import.h"
#include "reports/manager/FR3Queries.h"
#include "reports/printed_forms/QRModel.h"
#include "scripting/ScriptImpl.h"

#include <QRegularExpression>
#include <cmath>
#include <map>
#include <QSet>

namespace {

const QString kFR3ScriptLog = QStringLiteral("FastReport");
constexpr int kClNone = 0x1FFFFFFF;

TFR3DialogRunner& RunnerSlot()
{
    static TFR3DialogRunner r;
    return r;
}

bool Same(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

}  // namespace

void SetFR3DialogRunner(TFR3DialogRunner Runner) { RunnerSlot() = std::move(Runner); }
const TFR3DialogRunner& FR3DialogRunner() { return RunnerSlot(); }

QString TFR3Control::Event(const QString& N) const
{
    for (auto it = Props.cbegin(); it != Props.cend(); ++it)
        if (Same(it.key(), N)) return it.value().trimmed();
    return {};
}

void TFR3Control::ReadFrom(const QMap<QString, QString>& P)
{
    Props = P;
    auto boolOf = [&](const char* K, bool D) {
        const QString v = P.value(QLatin1String(K));
        return v.isEmpty() ? D : Same(v, QStringLiteral("True")) || v == u"1";
    };
    auto intOf = [&](const char* K, int D) {
        bool ok = false;
        const int v = int(std::lround(P.value(QLatin1String(K)).replace(u',', u'.').toDouble(&ok)));
        return ok ? v : D;
    };
    Text = P.value(QStringLiteral("Text"));
    if (P.contains(QStringLiteral("Lines.Text"))) Text = P.value(QStringLiteral("Lines.Text"));
    Caption = P.value(QStringLiteral("Caption"));
    Hint = P.value(QStringLiteral("Hint"));
    Checked = boolOf("Checked", false);
    Visible = boolOf("Visible", true);
    Enabled = boolOf("Enabled", true);
    ItemIndex = intOf("ItemIndex", -1);
    Left = intOf("Left", 0);
    Top = intOf("Top", 0);
    Width = intOf("Width", 0);
    Height = intOf("Height", 0);
    const QString mr = P.value(QStringLiteral("ModalResult"));
    static const QStringList names = {QStringLiteral("mrNone"), QStringLiteral("mrOk"), QStringLiteral("mrCancel"), QStringLiteral("mrAbort"),
                                      QStringLiteral("mrRetry"), QStringLiteral("mrIgnore"), QStringLiteral("mrYes"), QStringLiteral("mrNo")};
    ModalResult = 0;
    for (int i = 0; i < names.size(); ++i)
        if (Same(mr, names[i])) ModalResult = i;
    if (!ModalResult) ModalResult = intOf("ModalResult", 0);
    Items.SetText(QString(P.value(QStringLiteral("Items.Text"))).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    if (IsCombo() && ItemIndex < 0 && !Text.isEmpty()) ItemIndex = Items.IndexOf(Text);
    const QString date = P.value(QStringLiteral("Date"));
    if (!date.isEmpty()) {
        bool ok = false;
        const double d = QString(date).replace(u',', u'.').toDouble(&ok);
        if (ok) Date = d;
        else if (const QDate q = QDate::fromString(date, QStringLiteral("dd.MM.yyyy")); q.isValid()) Date = QDateToDateTime(q);
    } else if (Class == u"TfrxDateEditControl") {
        Date = std::floor(Now());
    }
    const QString value = P.value(QStringLiteral("Value"));
    if (!value.isEmpty()) {
        Value = Variant(QString(value).replace(u',', u'.').toDouble());
        if (Text.isEmpty()) Text = value;
    }
    if (P.contains(QStringLiteral("Color"))) Color = intOf("Color", kClNone);
}

// ---- the script's text

QString FR3ScriptText(const QString& S)
{
    static const QRegularExpression ref(QStringLiteral("\\G<([\\w#]+|[\\w ]+\\.\"[^\"\\n]*\")>"), QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    out.reserve(S.size());
    const int n = int(S.size());
    int i = 0;
    while (i < n) {
        const QChar c = S[i];
        auto copyTo = [&](int End) {
            out += S.mid(i, End - i);
            i = End;
        };
        if (c == u'\'') {
            int j = i + 1;
            while (j < n && S[j] != u'\'' && S[j] != u'\n') ++j;
            copyTo(std::min(n, j + 1));
        } else if (c == u'{') {
            const int j = int(S.indexOf(u'}', i));
            copyTo(j < 0 ? n : j + 1);
        } else if (c == u'(' && i + 1 < n && S[i + 1] == u'*') {
            const int j = int(S.indexOf(QLatin1String("*)"), i + 2));
            copyTo(j < 0 ? n : j + 2);
        } else if (c == u'/' && i + 1 < n && S[i + 1] == u'/') {
            const int j = int(S.indexOf(u'\n', i));
            copyTo(j < 0 ? n : j);
        } else if (c == u'<') {
            const QRegularExpressionMatch m = ref.match(S, i);
            if (m.hasMatch()) {
                out += QStringLiteral("Get('") + QString(m.captured(1)).replace(u'\'', QLatin1String("''")) + QStringLiteral("')");
                i += int(m.capturedLength());
            } else {
                out += c;
                ++i;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// ---- the objects

namespace {

// An object of a report page (band, memo, any view) or the page itself.
class TFR3ElementObj : public TObject {
public:
    QString ClassName() const override { return Class; }
    QString Class, Name;
    TQRElement* E = nullptr;  // none for a page and for an object the program does not print
    bool IsPage = false;
    bool PageVisible = true;
    // The properties as the template writes them; the script reads and
    // writes any other property here.
    QMap<QString, QString> Props;
    QString* Prop(const QString& Upper)
    {
        for (auto it = Props.begin(); it != Props.end(); ++it)
            if (it.key().toUpper() == Upper) return &it.value();
        return nullptr;
    }
};

class TFR3FontObj : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TFont"); }
    TQRElement* E = nullptr;
};

class TFR3LinesObj : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TWideStrings"); }
    TFR3ElementObj* Memo = nullptr;
};

class TFR3ReportObj : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TfrxReport"); }
};

class TFR3EngineObj : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TfrxEngine"); }
};

struct TElemState {
    TQRElement* E;
    bool Enabled;
    TColor Color;
    bool Transparent;
    TQRFont Font;
    int Left, Top, Width, Height;
    bool HadText;
    QString Text;
};

}  // namespace

struct TFR3ScriptRun::TImpl {
    TFR3ScriptRun& Self;
    TFR3Template& T;
    QString Name;
    std::vector<std::unique_ptr<TObject>> Objects;
    QHash<const TQRElement*, TFR3ElementObj*> ByElement;
    QHash<QString, TFR3ElementObj*> Pages;
    std::vector<std::unique_ptr<TFR3Control>> Controls;
    std::map<const TQRElement*, std::unique_ptr<TFR3FontObj>> Fonts;
    std::map<const TFR3ElementObj*, std::unique_ptr<TFR3LinesObj>> Lines;
    TFR3ReportObj Report;
    TFR3EngineObj Engine;
    // Report variables written by the script (upper-case names).
    QHash<QString, Variant> Vars;
    // Memo texts given by the script.
    QHash<const TQRElement*, QString> Texts;
    QHash<QString, std::shared_ptr<TQRElementExpression>> TextExprs;
    QHash<QString, std::shared_ptr<TQRExpression>> VarExprs;
    // Texts the script gave variables, compiled as expressions.
    QHash<QString, std::shared_ptr<TQRExpression>> ScriptExprs;
    QSet<QString> Evaluating;
    TQREvContext Ctx;
    TQRPrinter* Printer = nullptr;
    bool Stopped = false;
    bool ClaimVariables = false;
    // The report variables the script's text writes (upper-case names).
    QSet<QString> ScriptVariables;
    std::vector<std::vector<TElemState>> Bands;
    // The state the passes start from.
    std::deque<Variant> SavedGlobals;
    std::vector<TElemState> SavedElements;
    QHash<QString, Variant> SavedVars;
    QHash<const TQRElement*, QString> SavedTexts;
    bool Saved = false;
    QSet<QString> LoggedMissing;

    TImpl(TFR3ScriptRun& S, TFR3Template& Tm, const QString& N) : Self(S), T(Tm), Name(N) {}

    TfsScript& Script() { return *Self.m_script; }

    TElemState StateOf(TQRElement* E) const
    {
        const auto t = Texts.constFind(E);
        return {E, E->Enabled, E->Color, E->Transparent, E->Font, E->Left, E->Top, E->Width, E->Height, t != Texts.cend(),
                t != Texts.cend() ? *t : QString()};
    }
    void Restore(const TElemState& S)
    {
        TQRElement* e = S.E;
        e->Enabled = S.Enabled;
        e->Color = S.Color;
        e->Transparent = S.Transparent;
        e->Font = S.Font;
        e->Left = S.Left;
        e->Top = S.Top;
        e->Width = S.Width;
        e->Height = S.Height;
        if (S.HadText) Texts[e] = S.Text;
        else Texts.remove(e);
    }

    [[noreturn]] void Raise(const QString& Message, int Row)
    {
        throw Exception(QStringLiteral("Ошибка в скрипте отчета %1, строка %2: %3").arg(Name).arg(Row).arg(Message));
    }

    // The error of a call into the script: raised in a strict pass, else
    // logged and the events stopped.
    void Failed(const QString& Message)
    {
        const int row = Script().Impl()->curPos.row;
        if (Self.Strict) Raise(Message, row);
        if (!Stopped) {
            Stopped = true;
            Self.LenientError = QStringLiteral("Ошибка в скрипте отчета %1, строка %2: %3").arg(Name).arg(row).arg(Message);
            SaveToLog(kFR3ScriptLog, Self.LenientError);
        }
    }

    Variant CallProc(const QString& Proc, TObject* Sender, std::vector<Variant> Args = {})
    {
        auto& syms = Script().Impl()->syms;
        auto it = syms.constFind(fs::UpperName(Proc));
        if (it == syms.cend() || it->k != fs::Sym::Func) {
            // An event naming no procedure of the script runs nothing (logged once).
            const QString msg = QStringLiteral("процедура %1 не найдена").arg(Proc);
            if (!LoggedMissing.contains(Proc)) {
                LoggedMissing.insert(Proc);
                SaveToLog(kFR3ScriptLog, QStringLiteral("Шаблон %1: %2").arg(Name, msg));
            }
            return Variant();
        }
        std::vector<Variant> args;
        if (!it->fn->params.empty()) args.push_back(Variant::FromObject(Sender));
        for (Variant& a : Args)
            if (args.size() < it->fn->params.size()) args.push_back(std::move(a));
        try {
            return Script().CallFunction(Proc, args);
        } catch (...) {
            QString cls, msg;
            fs::ExceptionInfo(std::current_exception(), cls, msg);
            Failed(msg);
        }
        return Variant();
    }

    // An object's event ("" for the report).
    void Fire(const QString& Object, const QString& Event, TObject* Sender)
    {
        if (Stopped) return;
        const auto o = T.Events.constFind(Object);
        if (o == T.Events.cend()) return;
        const QString proc = o->value(Event);
        if (!proc.isEmpty()) CallProc(proc, Sender);
    }
    void FireElement(TQRElement& E, const QString& Event)
    {
        if (T.Events.isEmpty()) return;
        if (TFR3ElementObj* o = ByElement.value(&E)) Fire(o->Name, Event, o);
    }

    QString MemoText(const TFR3ElementObj& O) const
    {
        if (!O.E) return {};
        const auto t = Texts.constFind(O.E);
        if (t != Texts.cend()) return *t;
        const auto m = T.MemoTexts.constFind(O.E->Name);
        return m != T.MemoTexts.cend() ? *m : QString(O.E->Caption).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }

    TDataSet* DataSetOf(const QString& FRName) const
    {
        const QString run = Self.Map ? Self.Map(FRName) : QString();
        const QString name = run.isEmpty() ? FRName : run;
        for (TDataSet* ds : Self.DataSets)
            if (ds && Same(ds->Name, name)) return ds;
        return nullptr;
    }

    // A value the script gave a report variable. A text is an expression,
    // as the report's variables are: the script's '''ноябрь''' (the text in
    // quotes) prints ноябрь, '2+3' prints 5. A text that is no expression of
    // the report (an unknown name, a sentence) prints as it is, where
    // FastReport would stop with an error.
    Variant ScriptValue(const Variant& V)
    {
        if (!V.IsText()) return V;
        const QString text = V.ToString();
        if (text.trimmed().isEmpty() || Evaluating.contains(text)) return V;
        std::shared_ptr<TQRExpression>& x = ScriptExprs[text];
        if (!x) {
            x = std::make_shared<TQRExpression>();
            const TFR3DatasetMap map = [this](const QString& N) { return Self.Map ? Self.Map(N) : QString(); };
            Evaluating.insert(text);
            x->Compile(FR3ExpressionToQR(text, map), &Ctx);
            Evaluating.remove(text);
        }
        if (!x->Compiled()) return V;
        Evaluating.insert(text);
        const TQREvResult r = x->Value();
        Evaluating.remove(text);
        return r.IsError() ? V : FR3ResultToVariant(r);
    }

    // A report variable: written by the script, else its expression.
    Variant Variable(const QString& N)
    {
        const auto v = Vars.constFind(N.toUpper());
        if (v != Vars.cend()) return ScriptValue(*v);
        QString body;
        if (!Self.Environment || !Self.Environment->Find(N, body)) return Variant::Null();
        std::shared_ptr<TQRExpression>& x = VarExprs[N.toUpper()];
        if (!x) {
            x = std::make_shared<TQRExpression>();
            x->Compile(body, &Ctx);
        }
        const TQREvResult r = x->Value();
        if (r.IsError()) return Variant(r.StrResult);
        return FR3ResultToVariant(r);
    }

    // Get('DS."FIELD"'), Get('Variable'), Get('Page#').
    Variant Get(const QString& Name)
    {
        const QString n = Name.trimmed();
        const int dot = int(n.indexOf(QStringLiteral(".\"")));
        if (dot > 0 && n.endsWith(u'"')) {
            TDataSet* ds = DataSetOf(n.left(dot).trimmed());
            const QString field = n.mid(dot + 2, n.size() - dot - 3);
            TField* f = ds && ds->Active() ? ds->FindField(field) : nullptr;
            if (!f) throw EScriptError(QStringLiteral("Неизвестное поле: %1").arg(n));
            return f->Value();
        }
        if (Same(n, QStringLiteral("Page#")) || Same(n, QStringLiteral("Page"))) return Variant(Printer ? Printer->PageNo() : 0);
        if (Same(n, QStringLiteral("TotalPages#")) || Same(n, QStringLiteral("TotalPages"))) return Variant(Self.TotalPages);
        if (Same(n, QStringLiteral("Date"))) return Variant::FromDateTime(std::floor(Now()));
        if (Same(n, QStringLiteral("Time"))) return Variant::FromDateTime(Now() - std::floor(Now()));
        const auto v = Vars.constFind(n.toUpper());
        if (v != Vars.cend()) return ScriptValue(*v);
        QString body;
        if (Self.Environment && Self.Environment->Find(n, body)) return Variable(n);
        if (Script().HasVariable(n)) return Script().GetVariable(n);
        throw EScriptError(QStringLiteral("Неизвестная переменная: %1").arg(n));
    }

    bool ScriptDeclares(const QString& N, bool Function, int* MinArgs = nullptr) const
    {
        const auto& syms = Self.m_script->Impl()->syms;
        const auto it = syms.constFind(fs::UpperName(N));
        if (it == syms.cend() || !it->scriptDeclared) return false;
        if (Function) {
            if (it->k != fs::Sym::Func) return false;
            if (MinArgs) *MinArgs = it->fn->minArgs;
            return true;
        }
        return it->k == fs::Sym::Var || it->k == fs::Sym::Const;
    }

    // ---- properties

    Variant GetProp(TObject* Inst, const QString& P)
    {
        if (auto* o = dynamic_cast<TFR3ElementObj*>(Inst)) {
            TQRElement* e = o->E;
            if (P == u"NAME") return Variant(o->Name);
            if (P == u"VISIBLE" && (e || o->IsPage)) return Variant(e ? e->Enabled : o->PageVisible);
            if (!e || !IsElementProperty(P)) {
                // An object the program does not print, or a property it does not use.
                if (const QString* v = o->Prop(P)) return Variant(*v);
                if (P == u"VISIBLE" || P == u"ENABLED") return Variant(true);
                return Variant(QString());
            }
            if (P == u"LEFT") return Variant(e->Left);
            if (P == u"TOP") return Variant(e->Top);
            if (P == u"WIDTH") return Variant(e->Width);
            if (P == u"HEIGHT") return Variant(e->Height);
            if (P == u"TEXT") return Variant(MemoText(*o));
            if (P == u"COLOR") return Variant(int(e->Transparent ? kClNone : e->Color));
            if (P == u"FONT") {
                std::unique_ptr<TFR3FontObj>& f = Fonts[e];
                if (!f) {
                    f = std::make_unique<TFR3FontObj>();
                    f->E = e;
                }
                return Variant::FromObject(f.get());
            }
            if (P == u"MEMO" || P == u"LINES") {
                std::unique_ptr<TFR3LinesObj>& l = Lines[o];
                if (!l) {
                    l = std::make_unique<TFR3LinesObj>();
                    l->Memo = o;
                }
                return Variant::FromObject(l.get());
            }
            return Variant(QString());
        }
        if (auto* c = dynamic_cast<TFR3Control*>(Inst)) {
            if (P == u"NAME") return Variant(c->Name);
            if (P == u"TEXT") return Variant(c->IsCombo() && c->ItemIndex >= 0 && c->ItemIndex < c->Items.Count() ? c->Items.Get(c->ItemIndex) : c->Text);
            if (P == u"KEYVALUE" && c->Class == u"TfrxDBLookupComboBox")
                return c->ItemIndex >= 0 && c->ItemIndex < c->Keys.size() ? Variant(c->Keys[c->ItemIndex]) : Variant::Null();
            if (P == u"CAPTION") return Variant(c->Caption);
            if (P == u"HINT") return Variant(c->Hint);
            if (P == u"CHECKED") return Variant(c->Checked);
            if (P == u"VISIBLE") return Variant(c->Visible);
            if (P == u"ENABLED") return Variant(c->Enabled);
            if (P == u"ITEMINDEX") return Variant(c->ItemIndex);
            if (P == u"ITEMS" || P == u"LINES") return Variant::FromObject(&c->Items);
            if (P == u"MODALRESULT") return Variant(c->ModalResult);
            if (P == u"DATE") return Variant::FromDateTime(std::floor(c->Date));
            if (P == u"TIME") return Variant::FromDateTime(c->Date - std::floor(c->Date));
            if (P == u"VALUE") return c->Value.IsEmpty() ? Variant(QString(c->Text).replace(u',', u'.').toDouble()) : c->Value;
            if (P == u"LEFT") return Variant(c->Left);
            if (P == u"TOP") return Variant(c->Top);
            if (P == u"WIDTH") return Variant(c->Width);
            if (P == u"HEIGHT") return Variant(c->Height);
            if (P == u"COLOR") return Variant(c->Color);
            for (auto it = c->Props.cbegin(); it != c->Props.cend(); ++it)
                if (it.key().toUpper() == P) return Variant(it.value());
            throw EScriptError(QStringLiteral("У объекта %1 нет свойства %2").arg(c->Name, P));
        }
        throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    }

    void SetProp(TObject* Inst, const QString& P, const Variant& V)
    {
        if (auto* o = dynamic_cast<TFR3ElementObj*>(Inst)) {
            TQRElement* e = o->E;
            if (P == u"VISIBLE" && (e || o->IsPage)) {
                if (e) e->Enabled = V.ToBool();
                else o->PageVisible = V.ToBool();
                return;
            }
            if (!e || !IsElementProperty(P)) {
                if (QString* v = o->Prop(P)) *v = V.ToString();
                else o->Props.insert(P, V.ToString());
                return;
            }
            if (P == u"LEFT") e->Left = V.ToInt();
            else if (P == u"TOP") e->Top = V.ToInt();
            else if (P == u"WIDTH") e->Width = V.ToInt();
            else if (P == u"HEIGHT") e->Height = V.ToInt();
            else if (P == u"TEXT") Texts[e] = V.ToString();
            else if (P == u"COLOR") {
                const int c = V.ToInt();
                e->Transparent = c == kClNone;
                if (c != kClNone) e->Color = TColor(c);
            }
            return;
        }
        if (auto* c = dynamic_cast<TFR3Control*>(Inst)) {
            if (P == u"TEXT") {
                c->Text = V.ToString();
                if (c->IsCombo()) c->ItemIndex = c->Items.IndexOf(c->Text);
            } else if (P == u"KEYVALUE" && c->Class == u"TfrxDBLookupComboBox") {
                c->ItemIndex = int(c->Keys.indexOf(V.ToString()));
            } else if (P == u"CAPTION") c->Caption = V.ToString();
            else if (P == u"HINT") c->Hint = V.ToString();
            else if (P == u"CHECKED") c->Checked = V.ToBool();
            else if (P == u"VISIBLE") c->Visible = V.ToBool();
            else if (P == u"ENABLED") c->Enabled = V.ToBool();
            else if (P == u"ITEMINDEX") c->ItemIndex = V.ToInt();
            else if (P == u"MODALRESULT") c->ModalResult = V.ToInt();
            else if (P == u"DATE") c->Date = std::floor(V.ToDouble()) + (c->Date - std::floor(c->Date));
            else if (P == u"TIME") c->Date = std::floor(c->Date) + (V.ToDouble() - std::floor(V.ToDouble()));
            else if (P == u"VALUE") {
                c->Value = V;
                c->Text = V.ToString();
            } else if (P == u"LEFT") c->Left = V.ToInt();
            else if (P == u"TOP") c->Top = V.ToInt();
            else if (P == u"WIDTH") c->Width = V.ToInt();
            else if (P == u"HEIGHT") c->Height = V.ToInt();
            else if (P == u"COLOR") c->Color = V.ToInt();
            else {
                for (auto it = c->Props.begin(); it != c->Props.end(); ++it)
                    if (it.key().toUpper() == P) {
                        it.value() = V.ToString();
                        return;
                    }
                throw EScriptError(QStringLiteral("У объекта %1 нет свойства %2").arg(c->Name, P));
            }
            return;
        }
        throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    }

    // The properties the program reads from a printed object.
    static bool IsElementProperty(const QString& P)
    {
        static const QSet<QString> known = {QStringLiteral("LEFT"), QStringLiteral("TOP"),  QStringLiteral("WIDTH"), QStringLiteral("HEIGHT"),
                                            QStringLiteral("TEXT"), QStringLiteral("COLOR"), QStringLiteral("FONT"), QStringLiteral("MEMO"),
                                            QStringLiteral("LINES"), QStringLiteral("VISIBLE")};
        return known.contains(P);
    }

    void Register();
    bool RunDialog(TFR3Control& Page);

    // The lookup combo boxes of a page list their dataset's ListField
    // values, each with its KeyField value; the template's KeyValue is chosen.
    void FillLookups(TFR3Control& Page)
    {
        for (TFR3Control* c : Page.Controls) {
            if (c->Class != u"TfrxDBLookupComboBox") continue;
            const QString dsName = c->Props.value(QStringLiteral("DataSetName"), c->Props.value(QStringLiteral("DataSet")));
            TDataSet* ds = DataSetOf(dsName);
            const QString listField = c->Props.value(QStringLiteral("ListField")), keyField = c->Props.value(QStringLiteral("KeyField"));
            if (!ds || !ds->Active() || !ds->FindField(listField)) continue;
            const QString keyBefore = c->ItemIndex >= 0 && c->ItemIndex < c->Keys.size() ? c->Keys[c->ItemIndex] : c->Props.value(QStringLiteral("KeyValue"));
            c->Items.Clear();
            c->Keys.clear();
            const TBookmark here = ds->GetBookmark();
            for (ds->First(); !ds->Eof(); ds->Next()) {
                c->Items.Add(ds->FindField(listField)->AsString());
                TField* k = ds->FindField(keyField.isEmpty() ? listField : keyField);
                c->Keys << (k ? k->AsString() : QString());
            }
            ds->GotoBookmark(here);
            c->ItemIndex = int(c->Keys.indexOf(keyBefore));
        }
    }
};

// ---- registration

void TFR3ScriptRun::TImpl::Register()
{
    TfsScript& s = Script();
    using H = TfsMethodHelper;
    using CV = TfsClassVariable;
    TImpl* self = this;
    auto getter = [self](TObject* inst, CV*, const QString& n) { return self->GetProp(inst, n.toUpper()); };
    auto setter = [self](TObject* inst, CV*, const QString& n, const Variant& v) { self->SetProp(inst, n.toUpper(), v); };

    CV* comp = s.AddClass(QStringLiteral("TfrxComponent"), QStringLiteral("TComponent"));
    for (const char* p : {"Name", "Visible", "Left", "Top", "Width", "Height", "Text", "Color", "Font", "Memo", "Lines", "Caption", "Hint",
                          "Checked", "Enabled", "ItemIndex", "Items", "ModalResult", "Date", "Time", "Value", "KeyValue"})
        comp->AddProperty(QString::fromLatin1(p), QStringLiteral("Variant"), getter, setter);
    comp->AddMethod(QStringLiteral("procedure SetFocus"), [](TObject*, CV*, const QString&, H&) { return Variant(); });
    // Any other property of a report object: as the template writes it (the
    // program may not print it, or the object at all), empty when not written.
    comp->SetDynamicResolver([getter, setter](TObject* inst, CV* cls, const QString& up) {
        if (!dynamic_cast<TFR3ElementObj*>(inst)) return false;
        cls->AddProperty(up, QStringLiteral("Variant"), getter, setter);
        return true;
    });
    s.AddClass(QStringLiteral("TfrxReportComponent"), QStringLiteral("TfrxComponent"));
    s.AddClass(QStringLiteral("TfrxView"), QStringLiteral("TfrxReportComponent"));
    s.AddClass(QStringLiteral("TfrxBand"), QStringLiteral("TfrxReportComponent"));
    s.AddClass(QStringLiteral("TfrxDataBand"), QStringLiteral("TfrxBand"));
    s.AddClass(QStringLiteral("TfrxPage"), QStringLiteral("TfrxComponent"));
    s.AddClass(QStringLiteral("TfrxReportPage"), QStringLiteral("TfrxPage"));
    s.AddClass(QStringLiteral("TfrxDialogControl"), QStringLiteral("TfrxReportComponent"));
    CV* dialog = s.AddClass(QStringLiteral("TfrxDialogPage"), QStringLiteral("TfrxPage"));
    dialog->AddMethod(QStringLiteral("function ShowModal: Integer"), [self](TObject* inst, CV*, const QString&, H&) {
        auto* page = dynamic_cast<TFR3Control*>(inst);
        return page ? Variant(self->RunDialog(*page) ? 1 : 2) : Variant(2);
    });
    for (const char* c : {"TfrxMemoView", "TfrxSysMemoView", "TfrxDMPMemoView", "TfrxLineView", "TfrxShapeView", "TfrxPictureView", "TfrxBarCodeView"})
        s.AddClass(QString::fromLatin1(c), QStringLiteral("TfrxView"));
    for (const char* c : {"TfrxMasterData", "TfrxDetailData", "TfrxSubdetailData"}) s.AddClass(QString::fromLatin1(c), QStringLiteral("TfrxDataBand"));
    for (const char* c : {"TfrxReportTitle", "TfrxPageHeader", "TfrxPageFooter", "TfrxHeader", "TfrxFooter", "TfrxGroupHeader", "TfrxGroupFooter",
                          "TfrxReportSummary", "TfrxChild", "TfrxOverlay", "TfrxColumnHeader", "TfrxColumnFooter"})
        s.AddClass(QString::fromLatin1(c), QStringLiteral("TfrxBand"));
    // The classes the template uses besides those (unknown views among
    // them: their properties are read and written by name, TfrxComponent).
    for (const QString& c : T.Classes)
        if (!s.FindClass(c)) s.AddClass(c, QStringLiteral("TfrxView"));
    AddFR3StandardFunctions(s);
    for (const TFR3DialogDef& d : T.Dialogs)
        for (const TFR3ControlDef& c : d.Controls)
            if (!s.FindClass(c.Class)) {
                CV* k = s.AddClass(c.Class, QStringLiteral("TfrxDialogControl"));
                // Any other property the template writes is read and written by name.
                k->SetDynamicResolver([self, getter, setter](TObject* inst, CV* cls, const QString& up) {
                    auto* ctl = dynamic_cast<TFR3Control*>(inst);
                    if (!ctl) return false;
                    for (auto it = ctl->Props.cbegin(); it != ctl->Props.cend(); ++it)
                        if (it.key().toUpper() == up) {
                            cls->AddProperty(it.key(), QStringLiteral("Variant"), getter, setter);
                            return true;
                        }
                    return false;
                });
            }

    s.AddEnumSet(QStringLiteral("TFontStyles"), QStringLiteral("fsBold, fsItalic, fsUnderline, fsStrikeOut"));
    CV* font = s.AddClass(QStringLiteral("TFont"), QStringLiteral("TPersistent"));
    auto fontOf = [](TObject* inst) -> TQRFont& {
        auto* f = dynamic_cast<TFR3FontObj*>(inst);
        if (!f || !f->E) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
        return f->E->Font;
    };
    font->AddProperty(QStringLiteral("Color"), QStringLiteral("Integer"),
                      [fontOf](TObject* i, CV*, const QString&) { return Variant(int(fontOf(i).Color)); },
                      [fontOf](TObject* i, CV*, const QString&, const Variant& v) { fontOf(i).Color = TColor(v.ToInt()); });
    font->AddProperty(QStringLiteral("Size"), QStringLiteral("Integer"), [fontOf](TObject* i, CV*, const QString&) { return Variant(fontOf(i).Size()); },
                      [fontOf](TObject* i, CV*, const QString&, const Variant& v) { fontOf(i).SetSize(v.ToInt()); });
    font->AddProperty(QStringLiteral("Height"), QStringLiteral("Integer"), [fontOf](TObject* i, CV*, const QString&) { return Variant(fontOf(i).Height); },
                      [fontOf](TObject* i, CV*, const QString&, const Variant& v) { fontOf(i).Height = v.ToInt(); });
    font->AddProperty(QStringLiteral("Name"), QStringLiteral("String"), [fontOf](TObject* i, CV*, const QString&) { return Variant(fontOf(i).Name); },
                      [fontOf](TObject* i, CV*, const QString&, const Variant& v) { fontOf(i).Name = v.ToString(); });
    font->AddProperty(
        QStringLiteral("Style"), QStringLiteral("TFontStyles"),
        [fontOf](TObject* i, CV*, const QString&) {
            const TQRFont& f = fontOf(i);
            return fs::MaskToSet((f.Bold ? 1 : 0) | (f.Italic ? 2 : 0) | (f.Underline ? 4 : 0) | (f.StrikeOut ? 8 : 0));
        },
        [fontOf](TObject* i, CV*, const QString&, const Variant& v) {
            TQRFont& f = fontOf(i);
            const int64_t m = v.IsOrdinal() ? v.ToInt64() : fs::SetToMask(v);
            f.Bold = m & 1;
            f.Italic = m & 2;
            f.Underline = m & 4;
            f.StrikeOut = m & 8;
        });

    CV* lines = s.AddClass(QStringLiteral("TWideStrings"), QStringLiteral("TPersistent"));
    auto memoOf = [](TObject* inst) -> TFR3ElementObj& {
        auto* l = dynamic_cast<TFR3LinesObj*>(inst);
        if (!l || !l->Memo) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
        return *l->Memo;
    };
    lines->AddProperty(QStringLiteral("Text"), QStringLiteral("String"), [self, memoOf](TObject* i, CV*, const QString&) { return Variant(self->MemoText(memoOf(i))); },
                       [self, memoOf](TObject* i, CV*, const QString&, const Variant& v) {
                           if (TQRElement* e = memoOf(i).E) self->Texts[e] = v.ToString();
                       });
    lines->AddMethod(QStringLiteral("procedure Add(const S: String)"), [self, memoOf](TObject* i, CV*, const QString&, H& h) {
        TFR3ElementObj& m = memoOf(i);
        if (m.E) {
            const QString t = self->MemoText(m);
            self->Texts[m.E] = t.isEmpty() ? h.ParamStr(0) : t + u'\n' + h.ParamStr(0);
        }
        return Variant();
    });
    lines->AddMethod(QStringLiteral("procedure Clear"), [self, memoOf](TObject* i, CV*, const QString&, H&) {
        if (TQRElement* e = memoOf(i).E) self->Texts[e] = QString();
        return Variant();
    });
    lines->AddMethod(QStringLiteral("function Count: Integer"), [self, memoOf](TObject* i, CV*, const QString&, H&) {
        const QString t = self->MemoText(memoOf(i));
        return Variant(t.isEmpty() ? 0 : int(t.count(u'\n')) + 1);
    });

    CV* report = s.AddClass(QStringLiteral("TfrxReport"), QStringLiteral("TComponent"));
    report->AddIndexProperty(QStringLiteral("Variables"), QStringLiteral("String"), QStringLiteral("Variant"),
                             [self](TObject*, CV*, const QString& n, H& h) {
                                 if (n.endsWith(QLatin1String(".SET"))) {
                                     self->Vars[h.ParamStr(0).trimmed().toUpper()] = h.GetVParam(1);
                                     return Variant();
                                 }
                                 return self->Variable(h.ParamStr(0).trimmed());
                             });
    report->AddProperty(QStringLiteral("Engine"), QStringLiteral("TfrxEngine"), [self](TObject*, CV*, const QString&) { return Variant::FromObject(&self->Engine); });
    report->AddProperty(QStringLiteral("Terminated"), QStringLiteral("Boolean"), [](TObject*, CV*, const QString&) { return Variant(false); });
    report->AddMethod(QStringLiteral("function FindObject(const AName: String): TfrxComponent"), [self](TObject*, CV*, const QString&, H& h) {
        const QString n = h.ParamStr(0);
        for (auto it = self->ByElement.cbegin(); it != self->ByElement.cend(); ++it)
            if (Same(it.value()->Name, n)) return Variant::FromObject(it.value());
        if (TFR3ElementObj* p = self->Pages.value(n.toUpper())) return Variant::FromObject(p);
        if (TFR3Control* c = self->Self.Control(n)) return Variant::FromObject(c);
        return Variant::FromObject(nullptr);
    });
    CV* engine = s.AddClass(QStringLiteral("TfrxEngine"), QStringLiteral("TPersistent"));
    engine->AddProperty(QStringLiteral("CurY"), QStringLiteral("Extended"),
                        [self](TObject*, CV*, const QString&) { return Variant(self->Printer ? self->Printer->CurY() : 0.0); });
    engine->AddProperty(QStringLiteral("PageNo"), QStringLiteral("Integer"),
                        [self](TObject*, CV*, const QString&) { return Variant(self->Printer ? self->Printer->PageNo() : 0); });
    engine->AddProperty(QStringLiteral("TotalPages"), QStringLiteral("Integer"), [self](TObject*, CV*, const QString&) { return Variant(self->Self.TotalPages); });
    engine->AddProperty(QStringLiteral("FinalPass"), QStringLiteral("Boolean"), [self](TObject*, CV*, const QString&) { return Variant(self->Self.LastPass); });

    s.AddObject(QStringLiteral("Report"), &Report);
    s.AddObject(QStringLiteral("Engine"), &Engine);
    s.AddMethod(QStringLiteral("function Get(Name: String): Variant"), [self](TObject*, CV*, const QString&, H& h) { return self->Get(h.ParamStr(0)); });
    // Set('Name', Value): the report variable, as Report.Variables['Name'] := Value.
    s.AddMethod(QStringLiteral("procedure Set(Name: String; Value: Variant)"), [self](TObject*, CV*, const QString&, H& h) {
        self->Vars[h.ParamStr(0).trimmed().toUpper()] = h.GetVParam(1);
        return Variant();
    });

    // The objects by their names.
    for (auto it = T.Classes.cbegin(); it != T.Classes.cend(); ++it) {
        if (it.key().isEmpty()) continue;
        auto o = std::make_unique<TFR3ElementObj>();
        o->Class = it.value();
        o->Name = it.key();
        o->Props = T.Props.value(it.key());
        if (it.value() == u"TfrxReportPage" || it.value() == u"TfrxDMPPage") {
            o->IsPage = true;
            Pages.insert(it.key().toUpper(), o.get());
        } else {
            // On the report page, or on a subreport's page.
            o->E = T.Form->FindComponent(it.key());
            for (size_t i = 0; !o->E && i < T.SubForms.size(); ++i) o->E = T.SubForms[i]->FindComponent(it.key());
            if (o->E) ByElement.insert(o->E, o.get());
        }
        s.AddObject(it.key(), o.get());
        Objects.push_back(std::move(o));
    }
    // The template's dataset objects other than its queries, tables and
    // database objects (those of engines the program does not run).
    for (const TFR3DataDef& dd : T.DataObjects) {
        const TFR3DataKind k = FR3DataKind(dd.Class);
        if (k == TFR3DataKind::Query || k == TFR3DataKind::Table || k == TFR3DataKind::Database || dd.Name.isEmpty() || T.Classes.contains(dd.Name)) continue;
        if (!s.FindClass(dd.Class)) s.AddClass(dd.Class, QStringLiteral("TfrxComponent"));
        auto o = std::make_unique<TFR3ElementObj>();
        o->Class = dd.Class;
        o->Name = dd.Name;
        o->Props = dd.Props;
        s.AddObject(dd.Name, o.get());
        Objects.push_back(std::move(o));
    }
    for (const TFR3DialogDef& d : T.Dialogs) {
        auto page = std::make_unique<TFR3Control>();
        page->Class = QStringLiteral("TfrxDialogPage");
        page->Name = d.Name;
        page->ReadFrom(d.Props);
        page->LeftOut = d.LeftOut;
        TFR3Control* p = page.get();
        s.AddObject(d.Name, p);
        Controls.push_back(std::move(page));
        for (const TFR3ControlDef& cd : d.Controls) {
            auto c = std::make_unique<TFR3Control>();
            c->Class = cd.Class;
            c->Name = cd.Name;
            c->Parent = cd.Parent;
            c->ReadFrom(cd.Props);
            p->Controls.push_back(c.get());
            if (!cd.Name.isEmpty()) s.AddObject(cd.Name, c.get());
            Controls.push_back(std::move(c));
        }
    }
}

bool TFR3ScriptRun::TImpl::RunDialog(TFR3Control& Page)
{
    QString error;
    const auto fire = [this, &error](TFR3Control& Sender, const QString& Event) {
        const QString proc = Sender.Event(Event);
        if (proc.isEmpty() || Stopped) return true;
        try {
            CallProc(proc, &Sender);
            return true;
        } catch (const Exception& e) {
            if (error.isEmpty()) error = e.Message();
            return false;
        }
    };
    FillLookups(Page);
    Page.ModalResult = 0;
    int result = 1;
    if (RunnerSlot()) {
        result = RunnerSlot()(Page, fire);
    } else {
        // No window: the page as the template fills it, confirmed.
        fire(Page, QStringLiteral("OnShow"));
        fire(Page, QStringLiteral("OnActivate"));
        if (Page.ModalResult) result = Page.ModalResult;
    }
    if (!error.isEmpty()) throw Exception(error);
    Page.ModalResult = result;
    return result == 1;
}

// ---- the run

TFR3ScriptRun::TFR3ScriptRun(TFR3Template& Template, const QString& Name, const std::vector<TObject*>& DataObjects)
    : d(std::make_unique<TImpl>(*this, Template, Name)), m_script(std::make_unique<TfsScript>())
{
    // The program's script library, as FastReport's scripts have every
    // registered unit (the Firebird functions among them).
    m_script->AddRTTI();
    d->Register();
    AddFR3QueryClasses(*m_script, DataObjects);
    const QString text = Template.Script.isEmpty() ? QStringLiteral("begin\nend.") : FR3ScriptText(Template.Script);
    m_script->Lines = text.split(u'\n');
    if (!m_script->Compile()) d->Raise(m_script->ErrorMsg, m_script->ErrorPos.section(u':', 0, 0).toInt());
    // Report variables written by the script are read by the memos at run
    // time: those it names are known to every memo before any event set them.
    d->ClaimVariables = text.contains(QLatin1String("Variables"), Qt::CaseInsensitive) || text.contains(QLatin1String("Set("), Qt::CaseInsensitive);
    static const QRegularExpression written(QStringLiteral("(?:Variables\\s*\\[|\\bSet\\s*\\()\\s*'([^'\\n]+)'"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = written.globalMatch(text); it.hasNext();) d->ScriptVariables.insert(it.next().captured(1).trimmed().toUpper());
    d->Ctx.Host = this;
}

TFR3ScriptRun::~TFR3ScriptRun()
{
    // The script's objects go before the objects it names.
    m_script.reset();
}

bool TFR3ScriptRun::Needed(const TFR3Template& T) { return !T.Script.isEmpty() || !T.Dialogs.empty() || !T.Events.isEmpty(); }

TFR3Control* TFR3ScriptRun::Control(const QString& Name) const
{
    for (const auto& c : d->Controls)
        if (Same(c->Name, Name)) return c.get();
    return nullptr;
}

bool TFR3ScriptRun::Begin()
{
    d->Stopped = false;
    d->Ctx.DataSets = DataSets;
    d->Ctx.Environment = Environment;
    m_script->Execute();
    if (!m_script->ErrorMsg.isEmpty()) d->Raise(m_script->ErrorMsg, m_script->ErrorPos.section(u':', 0, 0).toInt());
    d->Fire(QString(), QStringLiteral("OnStartReport"), &d->Report);
    for (const auto& c : d->Controls)
        if (c->IsPage() && c->Visible && !d->RunDialog(*c)) return false;
    return true;
}

void TFR3ScriptRun::SaveState()
{
    d->SavedGlobals = m_script->Impl()->globals;
    d->SavedElements.clear();
    for (auto it = d->ByElement.cbegin(); it != d->ByElement.cend(); ++it) d->SavedElements.push_back(d->StateOf(const_cast<TQRElement*>(it.key())));
    d->SavedVars = d->Vars;
    d->SavedTexts = d->Texts;
    d->Saved = true;
}

void TFR3ScriptRun::RestoreState()
{
    if (!d->Saved) return;
    auto& g = m_script->Impl()->globals;
    for (size_t i = 0; i < g.size() && i < d->SavedGlobals.size(); ++i) g[i] = d->SavedGlobals[i];
    for (const TElemState& s : d->SavedElements) d->Restore(s);
    d->Vars = d->SavedVars;
    d->Texts = d->SavedTexts;
    d->Bands.clear();
    d->Stopped = false;
}

void TFR3ScriptRun::StartReport(TQRPrinter& Printer)
{
    d->Printer = &Printer;
    d->Ctx.DataSets = DataSets;
    d->Ctx.Environment = Environment;
    d->Bands.clear();
}

void TFR3ScriptRun::StopReport()
{
    if (LastPass) d->Fire(QString(), QStringLiteral("OnStopReport"), &d->Report);
    d->Printer = nullptr;
}

void TFR3ScriptRun::BeforeBand(TQRElement& Band)
{
    std::vector<TElemState> saved;
    for (TQRElement* e : Band.Children()) saved.push_back(d->StateOf(e));
    d->Bands.push_back(std::move(saved));
    d->FireElement(Band, QStringLiteral("OnBeforePrint"));
}

void TFR3ScriptRun::AfterBand(TQRElement& Band)
{
    if (Band.Enabled) d->FireElement(Band, QStringLiteral("OnAfterPrint"));
    if (d->Bands.empty()) return;
    for (const TElemState& s : d->Bands.back()) d->Restore(s);
    d->Bands.pop_back();
}

void TFR3ScriptRun::BeforeElement(TQRElement& E) { d->FireElement(E, QStringLiteral("OnBeforePrint")); }
void TFR3ScriptRun::AfterElement(TQRElement& E) { d->FireElement(E, QStringLiteral("OnAfterPrint")); }
void TFR3ScriptRun::AfterData(TQRElement& Band) { d->FireElement(Band, QStringLiteral("OnAfterData")); }

bool TFR3ScriptRun::ElementText(TQRElement& E, QString& Text)
{
    const auto t = d->Texts.constFind(&E);
    if (t == d->Texts.cend()) return false;
    const std::vector<TFR3DisplayFormat> fmt = d->T.MemoFormats.value(E.Name);
    const TFR3DatasetMap map = [this](const QString& N) { return Map ? Map(N) : QString(); };
    const QString expr = d->T.ExpressionsAsWritten ? QString() : FR3MemoToQR(*t, map, fmt);
    if (expr.isEmpty()) {
        Text = *t;
        return true;
    }
    std::shared_ptr<TQRElementExpression>& x = d->TextExprs[E.Name + u'\x01' + expr];
    if (!x) x = std::make_shared<TQRElementExpression>(E.Name, expr, QString(), &d->Ctx);
    TQRExpression& e = x->Expression();
    const TQREvResult r = e.Compiled() ? e.Value() : TQREvResult::Error(e.ErrorMessage());
    Text.clear();
    if (!r.IsError()) Text = FormatQRResult(r, QString());
    // A text the script gives that does not compute is the report's error,
    // never a text on the page.
    else if (Strict) throw EQRExpressionError(E.Name, r.StrResult);
    else if (LenientError.isEmpty()) LenientError = QStringLiteral("Ошибка в отчете %1, объект %2: %3").arg(d->Name, E.Name, r.StrResult);
    return true;
}

void TFR3ScriptRun::SetExpressionHost(IQREvHost* Host) { d->Ctx.Host = Host ? Host : this; }

bool TFR3ScriptRun::HasName(const QString& Name) const
{
    int min = 0;
    if (d->ScriptDeclares(Name, false) || (d->ScriptDeclares(Name, true, &min) && min == 0)) return true;
    // An object's property: Edit1.Text, DateEdit1.Date; a field of one of the
    // run's datasets (the template's queries are script objects too) is the run's.
    if (const int dot = int(Name.indexOf(u'.')); dot > 0 && m_script->HasVariable(Name.left(dot))) {
        for (TDataSet* ds : DataSets)
            if (ds && Same(ds->Name, Name.left(dot))) return false;
        return true;
    }
    if (!d->ClaimVariables) return false;
    QString body;
    return d->Vars.contains(Name.toUpper()) || d->ScriptVariables.contains(Name.toUpper()) || (Environment && Environment->Find(Name, body));
}

bool TFR3ScriptRun::HasFunction(const QString& Name) const { return d->ScriptDeclares(Name, true); }

TQREvResult TFR3ScriptRun::Call(const QString& Name, const std::vector<TQREvResult>& Args)
{
    try {
        if (d->ScriptDeclares(Name, true)) {
            std::vector<Variant> args;
            for (const TQREvResult& a : Args) args.push_back(FR3ResultToVariant(a));
            return FR3VariantToResult(m_script->CallFunction(Name, args));
        }
        if (d->ScriptDeclares(Name, false)) return FR3VariantToResult(m_script->GetVariable(Name));
        if (Name.contains(u'.') && !d->ScriptDeclares(Name.left(int(Name.indexOf(u'.'))), false)) {
            const Variant v = m_script->Evaluate(Name);
            if (m_script->EvaluateFailed()) throw EScriptError(v.ToString());
            return FR3VariantToResult(v);
        }
        return FR3VariantToResult(d->Variable(Name));
    } catch (...) {
        QString cls, msg;
        fs::ExceptionInfo(std::current_exception(), cls, msg);
        d->Failed(msg);
        return TQREvResult::Error(msg);
    }
}
