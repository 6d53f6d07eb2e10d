/*
 * Builds the list window for producers' barcodes and the edit window for one barcode. In the list,
 * two combos narrow the search by goods and by producer: a change restarts the base form's search
 * timer, and PrepareFilterMacros turns the combo contents into SQL macros and parameters. The same
 * state travels as a three-line filter string, so it can be read out and put back. The edit window
 * describes its fields in a table handed to TRefEditForm, then adds a country display that follows
 * the producer and a scanner receiver. Both windows are opened by name after
 * RegisterProducerBarcodesForms has run.
 */
#include "goods/gui/ProducerBarcodesForms.h"

#include "core/ComponentUtils.h"
#include "core/DataSet.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/ComponentUtilsGui.h"
#include "goods/RefElementGoods.h"
#include "goods/RefElementProducerBarcodes.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolBar>

namespace {
QList<TRefFieldDef> BarcodeFields() {
    auto F = [](const char* c, const char* cap, TRefFieldKind k = rfText) {
        return RefField(QString::fromLatin1(c), QString::fromUtf8(cap), k);
    };
    // NAME_COUNTRY is display only: ShowCountry fills it from the chosen producer. The other names
    // must match the ones the edit form later passes to Control().
    return {F("ID_GOODS", "-товар", rfRef).Ref(&Tk5RefElementGoods::staticMetaObject),
            F("ID_PRODUCERS", "-производитель", rfRef).Ref(&Tk5RefElementProducers::staticMetaObject),
            F("NAME_COUNTRY", "-страна").Locked().ShownOnly(),
            F("BARCODE", "-штрихкод"),
            F("NDS", "-НДС", rfDigits),
            F("ISDISABLED", "Активен", rfActive),
            F("AUTOREGDISABLED", "Отключить авторегистрацию товаров на этом штрихкоде", rfCheck)
                .WithHint(QStringLiteral("Один и тот же штрихкод приходит на разные товары (например, на №1 и №100): "
                                         "товары по нему автоматически не регистрируются")),
            F("ID", "Код", rfID).Locked()};
}

// A combo filter restarts the search as the search box does.
void WatchFilter(Tk5RefForm* F, TznComboEdit* E, const QMetaObject* Class) {
    // Two triggers are needed: the callback covers a change of the chosen element, and textEdited
    // covers typing. Qt emits textEdited for user input but not for setText, so text restored by
    // SetFilterLine does not come through the second one.
    InitComboEdit(E, Class, QString(), [F](TznRefElement*) { F->SearchTimerRestart(); });
    QObject::connect(E, &QLineEdit::textEdited, F, [F] { F->SearchTimerRestart(); });
}

// Line of the filter string for a combo filter: "{ID}=" + ID, or the typed text.
QString FilterLine(TznComboEdit* E) {
    // A chosen element is written by ID and not by its shown text, so it can be chosen again
    // exactly: ID 42 gives "{ID}=42", while typed text "asp" with no element gives "asp".
    TznRefElement* el = GetElement(E);
    return el && !el->ID().isEmpty() ? QStringLiteral("{ID}=") + el->ID() : E->text();
}
void SetFilterLine(TznComboEdit* E, const QString& Line) {
    TznRefElement* el = GetElement(E);
    // Reverses FilterLine. The prefix is five characters long, so Mid(5) of "{ID}=42" leaves "42".
    if (Line.startsWith(QLatin1String("{ID}="))) {
        if (el) el->SetID(Line.mid(5).trimmed());
    } else {
        // Any chosen element is dropped first and the text written last; otherwise an old ID would
        // still win over the text in PrepareFilterMacros.
        if (el) el->SetID(QString());
        E->setText(Line);
    }
}
}  // namespace

Tk5RefProducerBarcodesForm::Tk5RefProducerBarcodesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("Tk5RefProducerBarcodesForm"));
    setWindowTitle(QStringLiteral("Штрихкоды от производителей"));
    SetColumns({{"BARCODE", "Штрихкод"},
                {"NAME", "Наименование"},
                {"CODE", "Симв.код"},
                {"NAME_PRODUCER", "Производитель"},
                {"NAME_COUNTRY", "Страна"},
                {"NDS", "НДС"},
                {"AUTOREGDISABLED", "Без авторегистрации"},
                {"ID", "Код"}});
    auto* row = new QWidget(this);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(QStringLiteral("-товар"), row));
    EditGoods = new TznComboEdit(row);
    EditGoods->setObjectName(QStringLiteral("EditGoods"));
    l->addWidget(EditGoods, 2);
    l->addWidget(new QLabel(QStringLiteral("-производитель"), row));
    EditProducer = new TznComboEdit(row);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    l->addWidget(EditProducer, 1);
    // The cast relies on the base form having a box layout already, with at least two items above
    // the filter row.
    static_cast<QBoxLayout*>(layout())->insertWidget(2, row);
    // Both combos must exist by now: the header gives their pointers no initial value, and the
    // overridden filter methods use them without a null check.
    FormCreate();
    WatchFilter(this, EditGoods, &Tk5RefElementGoods::staticMetaObject);
    WatchFilter(this, EditProducer, &Tk5RefElementProducers::staticMetaObject);
    BtnFromInvoices = ToolBar1->addAction(QStringLiteral("Из накладных"));
    BtnFromInvoices->setObjectName(QStringLiteral("BtnFromInvoices"));
    BtnFromInvoices->setToolTip(QStringLiteral("Поднять все последние штрихкоды, поступившие в накладные,\r\n"
                                               "сохранить их в данном справочнике."));
    connect(BtnFromInvoices, &QAction::triggered, this, [this] {
        // A refused write stops here, before the import window is created. CreateProjectForm may
        // give no widget, and then nothing is shown.
        if (RefuseWrite(BtnFromInvoices)) return;
        if (QWidget* f = CreateProjectForm(QStringLiteral("TCheckBarcodesInInvoicesForm"))) f->show();
    });
    SetWritingCommands({BtnFromInvoices});
}

const QMetaObject* Tk5RefProducerBarcodesForm::GetElementClass() {
    return &Tk5RefElementProducerBarcodes::staticMetaObject;
}

// Each combo owns two macros, one for an exact ID and one for a name pattern, and at most one of
// them is filled. With goods 42 chosen, name_filter becomes "a.id_goods = :name_filter_value" with
// the parameter 42; with "asp" merely typed, name1_filter gets the like condition and the
// parameter "%ASP%".
void Tk5RefProducerBarcodesForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* e = Element();
    struct FilterPart {
        TznComboEdit* Edit;
        const char *Exact, *Like, *ExactSQL, *LikeSQL;
    };
    for (const FilterPart& p : {FilterPart{EditGoods, "name_filter", "name1_filter", "a.id_goods = :name_filter_value",
                               "upper(g.name) like :name1_filter_value"},
                          FilterPart{EditProducer, "producer_filter", "producer1_filter",
                               "a.id_producers = :producer_filter_value", "upper(p.name) like :producer1_filter_value"}}) {
        const QString exact = QString::fromLatin1(p.Exact), like = QString::fromLatin1(p.Like);
        // Both macros are emptied on each run, so a condition from the previous search does not
        // stay when the combo is cleared or switches between ID and text.
        e->SetParamMacro(exact, QString());
        e->SetParamMacro(like, QString());
        const QString text = p.Edit->text().trimmed();
        // The visible text decides: with a blank edit there is no condition, even if an element is
        // still held.
        if (text.isEmpty()) continue;
        TznRefElement* c = GetElement(p.Edit);
        if (c && c->IDInt() != 0) {
            e->SetParamMacro(exact, QString::fromLatin1(p.ExactSQL));
            // The parameter name is the macro name plus "_value" and has to match the placeholder
            // written in the SQL pieces above.
            e->SetParam(exact + QStringLiteral("_value"), Variant(c->IDInt()));
        } else {
            e->SetParamMacro(like, QString::fromLatin1(p.LikeSQL));
            // The text is upper-cased because the SQL compares it with upper(name).
            e->SetParam(like + QStringLiteral("_value"), Variant(QStringLiteral("%") + text.toUpper() + u'%'));
        }
    }
}

QString Tk5RefProducerBarcodesForm::GetFilterString() {
    // The order is fixed: search text, goods, producer. SetFilterString reads the lines back by
    // position.
    return QStringList{EditSubText->text(), FilterLine(EditGoods), FilterLine(EditProducer)}.join(QStringLiteral("\r\n"));
}

void Tk5RefProducerBarcodesForm::SetFilterString(const QString& Value) {
    Tk5RefForm::SetFilterString(Value);
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    // The base has received the whole string, so the search box is set again to the first line
    // alone. value() gives an empty string for a missing line, so a one-line filter simply clears
    // both combos.
    EditSubText->setText(l.value(0));
    SetFilterLine(EditGoods, l.value(1));
    SetFilterLine(EditProducer, l.value(2));
}

void Tk5RefProducerBarcodesForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    // The column is looked up with FindField, so a dataset without it is left as it is.
    if (TField* f = DataSet.FindField(QStringLiteral("AUTOREGDISABLED"))) f->DisplayFormat = QStringLiteral("V; ; ;");
}

TEditProducerBarcodesForm::TEditProducerBarcodesForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditProducerBarcodesForm"), QStringLiteral("Штрихкоды от производителей"),
                   QStringLiteral("producers_barcodes"), BarcodeFields()) {
    if (auto* p = qobject_cast<TznComboEdit*>(Control(QStringLiteral("ID_PRODUCERS"))))
        if (TznRefElement* e = GetElement(p)) {
            // The handler already installed on the producer element is kept and called first;
            // replacing it outright would cut off whatever depends on it.
            auto old = e->OnSetID;
            e->OnSetID = [this, old](TznRefElement* s) {
                if (old) old(s);
                ShowCountry();
            };
        }
    auto* scanner = new TznBarCodeScanerReceiver(this);
    scanner->OnBarCode = [this](QString& Code) {
        if (auto* b = qobject_cast<QLineEdit*>(Control(QStringLiteral("BARCODE")))) b->setText(Code);
        // Code is a reference, so emptying it hands a blank code back to the caller once the
        // barcode field has taken the scan.
        Code.clear();
    };
}

// Copies the country name from the chosen producer. With no producer, or an empty ID, the field is
// blanked so that the previous producer's country does not stay on screen.
void TEditProducerBarcodesForm::ShowCountry() {
    auto* country = qobject_cast<QLineEdit*>(Control(QStringLiteral("NAME_COUNTRY")));
    auto* p = qobject_cast<TznComboEdit*>(Control(QStringLiteral("ID_PRODUCERS")));
    TznRefElement* e = p ? GetElement(p) : nullptr;
    if (country) country->setText(e && !e->ID().isEmpty() ? e->AsString(QStringLiteral("name_country")) : QString());
}

void TEditProducerBarcodesForm::GetValues(TznRefElement* Element, bool IsInserting, bool Detail) {
    TRefEditForm::GetValues(Element, IsInserting, Detail);
    // Runs after the base has handled the fields, so the country is worked out from the producer
    // now in the combo.
    ShowCountry();
}

void TEditProducerBarcodesForm::SetValues(TznRefElement* Element, bool IsInserting, bool Detail) {
    TRefEditForm::SetValues(Element, IsInserting, Detail);
    auto* nds = qobject_cast<QLineEdit*>(Control(QStringLiteral("NDS")));
    const QString t = nds ? nds->text().trimmed() : QString();
    // Written after the base call, so this is the value of NDS that remains. An entered "0" is
    // stored as the number 0 and a blank as null, which keeps a zero rate apart from no rate.
    Element->SetValue(QStringLiteral("NDS"), t.isEmpty() ? Variant() : Variant(t.toInt()));
}

void RegisterProducerBarcodesForms() {
    RegisterProjectForm(QStringLiteral("TEditProducerBarcodesForm"), [](QObject* owner) -> QObject* {
        QWidget* parent = qobject_cast<QWidget*>(owner);
        // The edit window is parented to the owner's top-level window, not to the inner widget
        // that asked for it; an owner that is not a widget gives no parent.
        return new TEditProducerBarcodesForm(parent ? parent->window() : nullptr);
    });
    RegisterProjectForm(QStringLiteral("Tk5RefProducerBarcodesForm"),
                        [](QObject* owner) -> QObject* { return new Tk5RefProducerBarcodesForm(owner); },
                        QStringLiteral("REF:PRODUCERSBARCODES"));
}
