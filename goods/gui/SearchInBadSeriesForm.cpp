#include "goods/gui/SearchInBadSeriesForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/RefElementGoods.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("TSearchInBadSeriesForm");
QPointer<TSearchInBadSeriesForm> g_form;

struct ColumnDef {
    const char* field;
    const char* title;
    int width;
};
const ColumnDef kColumns[] = {
    {"NAME", "Наименование в забраковке", 260}, {"SERIA", "Серия", 90},
    {"NAME_PRODUCERS", "Производитель", 160},   {"NAME_PACKER", "Упаковщик", 120},
    {"PARAM", "Основание", 200},                {"LETTER_NAME", "Письмо", 140},
    {"LETTER_DATE_DOC", "Дата письма", 80},     {"LETTER_REPEAL_NAME", "Отменено письмом", 140},
    {"CURR_NAME_GOODS", "Товар", 220},          {"CURR_NAME_PRODUCERS", "Производитель (справ.)", 160},
    {"CURR_NAME_COUNTRIES", "Страна", 100},
};
}  // namespace

TSearchInBadSeriesForm::TSearchInBadSeriesForm(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(kSection);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Поиск в справочнике забракованных серий"));
    auto* main = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    main->addLayout(form);
    auto* seria = new QHBoxLayout;
    EditSeria = new QLineEdit(this);
    EditSeria->setObjectName(QStringLiteral("EditSeria"));
    CheckSeriaEqual = new QCheckBox(QStringLiteral("Точное совпадение"), this);
    CheckSeriaEqual->setObjectName(QStringLiteral("CheckSeriaEqual"));
    seria->addWidget(EditSeria, 1);
    seria->addWidget(CheckSeriaEqual);
    form->addRow(QStringLiteral("cерия"), seria);
    EditTovar = new TznComboEdit(this);
    EditTovar->setObjectName(QStringLiteral("EditTovar"));
    form->addRow(QStringLiteral("товар"), EditTovar);
    auto* producer = new QHBoxLayout;
    EditProducer = new TznComboEdit(this);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    LabCountryThis = new QLabel(this);
    LabCountryThis->setObjectName(QStringLiteral("LabCountryThis"));
    producer->addWidget(EditProducer, 1);
    producer->addWidget(LabCountryThis);
    form->addRow(QStringLiteral("производитель"), producer);
    EditPacker = new QLineEdit(this);
    EditPacker->setObjectName(QStringLiteral("EditPacker"));
    EditPacker->setToolTip(QStringLiteral("Упаковщик"));
    form->addRow(QStringLiteral("упаковщик"), EditPacker);
    EditParamName = new QLineEdit(this);
    EditParamName->setObjectName(QStringLiteral("EditParamName"));
    form->addRow(QStringLiteral("основание"), EditParamName);
    auto* period = new QHBoxLayout;
    auto dateEdit = [&](QCheckBox*& check, TznDateEdit*& edit, const char* name) {
        check = new QCheckBox(this);
        edit = new TznDateEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setDate(QDate::currentDate());
        edit->setEnabled(false);
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        period->addWidget(check);
        period->addWidget(edit);
    };
    dateEdit(CheckMinDate, EditMinbreakdate, "EditMinbreakdate");
    dateEdit(CheckMaxDate, EditMaxbreakDate, "EditMaxbreakDate");
    period->addStretch(1);
    form->addRow(QStringLiteral("период забраковки"), period);

    auto* buttons = new QHBoxLayout;
    ActionFind = new QAction(QStringLiteral("Поиск"), this);
    ActionFind->setObjectName(QStringLiteral("ActionFind"));
    ActionFind->setShortcut(QKeySequence(Qt::Key_F10));
    connect(ActionFind, &QAction::triggered, this, [this] { Find(); });
    ActionCancel = new QAction(QStringLiteral("Выход"), this);
    ActionCancel->setObjectName(QStringLiteral("ActionCancel"));
    ActionCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(ActionCancel, &QAction::triggered, this, &QWidget::close);
    for (QAction* a : {ActionFind, ActionCancel}) {
        addAction(a);
        auto* b = new QPushButton(a->text(), this);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    main->addLayout(buttons);
    // Enter in an edit searches.
    for (QLineEdit* e : {EditSeria, EditPacker, EditParamName})
        connect(e, &QLineEdit::returnPressed, this, [this] { Find(); });

    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    for (const ColumnDef& c : kColumns) {
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.field));
        col->Title.Caption = QString::fromUtf8(c.title);
        col->SetWidth(c.width);
    }
    Grid->ColumnsChanged();
    main->addWidget(Grid, 1);
    LabRecords = new QLabel(this);
    LabRecords->setObjectName(QStringLiteral("LabRecords"));
    main->addWidget(LabRecords);

    try {
        FGoodsRef = InitComboEdit(EditTovar, &Tk5RefElementGoods::staticMetaObject);
        FProducerRef = InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject, QString(),
                                     [this](TznRefElement*) {
                                         LabCountryThis->clear();
                                         const int64_t id = FProducerRef ? FProducerRef->IDInt() : 0;
                                         if (id == 0) return;
                                         LabCountryThis->setText(
                                             DM()->Statements()
                                                 .QueryValue(QStringLiteral("select c.name from producers p join countries c "
                                                                            "on c.id = p.id_countries where p.id = ?"),
                                                             {Variant(id)})
                                                 .ToString());
                                     });
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    if (TAppIniFile* ini = AppIniFile()) CheckSeriaEqual->setChecked(ini->ReadBool(kSection, QStringLiteral("CheckSeriaEqual"), false));
    // The check box re-runs an open search.
    connect(CheckSeriaEqual, &QCheckBox::toggled, this, [this] {
        if (IsOpened()) Find();
    });
    resize(900, 560);
    g_form = this;
}

TSearchInBadSeriesForm::~TSearchInBadSeriesForm()
{
    if (Grid) Grid->SetDataSet(nullptr);
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            ini->WriteBool(kSection, QStringLiteral("CheckSeriaEqual"), CheckSeriaEqual->isChecked());
        } catch (...) {
        }
    }
}

TSearchInBadSeriesForm* TSearchInBadSeriesForm::Existing() { return g_form.data(); }

TSearchInBadSeriesForm* TSearchInBadSeriesForm::GetSearchInBadSeriesForm()
{
    if (!g_form) new TSearchInBadSeriesForm;
    return g_form.data();
}

TBadSeriesSearchFilter TSearchInBadSeriesForm::Filter() const
{
    TBadSeriesSearchFilter F;
    if (CheckMinDate->isChecked()) F.MinDate = QDateToDateTime(EditMinbreakdate->date());
    if (CheckMaxDate->isChecked()) F.MaxDate = QDateToDateTime(EditMaxbreakDate->date());
    F.Seria = EditSeria->text().trimmed();
    F.SeriaEqual = CheckSeriaEqual->isChecked();
    F.IDGoods = FGoodsRef ? FGoodsRef->IDInt() : 0;
    if (F.IDGoods == 0) F.GoodsText = EditTovar->text().trimmed();
    F.IDProducer = FProducerRef ? FProducerRef->IDInt() : 0;
    if (F.IDProducer == 0) F.ProducerText = EditProducer->text().trimmed();
    F.PackerText = EditPacker->text().trimmed();
    F.ParamText = EditParamName->text().trimmed();
    return F;
}

bool TSearchInBadSeriesForm::Find()
{
    Grid->SetDataSet(nullptr);
    LabRecords->clear();
    FQuery.reset();
    try {
        TWaitCursor wait;
        TBadSeriesSearchFilter F = Filter();
        if (F.IDGoods != 0) {
            const Variant group = DM()->Statements().QueryValue(
                QStringLiteral("select id_group_bad_series from GOODS where id = ?"), {Variant(F.IDGoods)});
            F.GoodsGroup = group.IsNull() ? 0 : group.ToInt64();
        }
        auto table = std::make_unique<TClientDataSet>();
        ReadBadSeriesSearch(DM()->Statements(), BuildBadSeriesSearchSQL(F), table.get());
        FQuery = std::move(table);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
        return false;
    }
    Grid->SetDataSet(FQuery.get());
    FQuery->First();
    LabRecords->setText(QStringLiteral("Записей: %1").arg(FQuery->RecordCount()));
    if (!FQuery->IsEmpty()) Grid->setFocus();
    return true;
}

bool TSearchInBadSeriesForm::IsOpened() { return FQuery && FQuery->Active(); }

void TSearchInBadSeriesForm::SetIDGoods(int64_t ID)
{
    if (FGoodsRef && FGoodsRef->IDInt() != ID) FGoodsRef->SetIDInt(ID);
}
int64_t TSearchInBadSeriesForm::GetIDGoods() { return FGoodsRef ? FGoodsRef->IDInt() : 0; }
void TSearchInBadSeriesForm::SetSeria(const QString& Value) { EditSeria->setText(Value); }
QString TSearchInBadSeriesForm::GetSeria() { return EditSeria->text(); }

void RegisterSearchInBadSeriesForm()
{
    // One window at a time: a second request gets the open one.
    RegisterProjectForm(
        kSection, [](QObject*) -> QObject* { return TSearchInBadSeriesForm::GetSearchInBadSeriesForm(); },
        QStringLiteral("REF:BADSERIES"));
}
