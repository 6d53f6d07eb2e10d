// The small windows of the till's payment bar and closing.
#include "cash/gui/CashPayDialogs.h"
#include "cash/gui/CashForm.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/gui/Prompts.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "db/znFib.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/RefElementOrgs.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

namespace {
TAppIniFile* localOr(TAppIniFile* Local) { return Local ? Local : AppIniFile(); }
TFbDatabase* dbOr(TFbDatabase* DB) { return DB ? DB : (DM() ? DM()->FibDB() : nullptr); }
}  // namespace

// ---- markups dialog -------------------------------------------------------------------------

TNaklNacRosnForm::TNaklNacRosnForm(QWidget* Parent, TAppIniFile* Local) : QDialog(Parent), m_local(localOr(Local))
{
    setObjectName(QStringLiteral("NaklNacRosnForm"));
    setWindowTitle(QStringLiteral("  Наценки/скидки"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("надбавка, \nскидка (%)"), this), 0, 0);
    EditNacen = new TznNumberEdit(this);
    EditNacen->setObjectName(QStringLiteral("EditNacen"));
    EditNacen->SetDecimalPlaces(2);
    QFont bold = EditNacen->font();
    bold.setBold(true);
    EditNacen->setFont(bold);
    EditNacen->setText(QStringLiteral("0,00"));
    grid->addWidget(EditNacen, 0, 1);
    const QString upHint = QStringLiteral("Произвести округление вверх");
    grid->addWidget(new QLabel(QStringLiteral("Округлять:"), this), 1, 0);
    EditRovn = new QComboBox(this);
    grid->addWidget(EditRovn, 1, 1);
    EditRovnUp = new QCheckBox(QStringLiteral("Округлять вверх"), this);
    EditRovnUp->setToolTip(upHint);
    grid->addWidget(EditRovnUp, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Округлять ЖНВЛС:"), this), 3, 0);
    EditRovnIsLiveneed = new QComboBox(this);
    grid->addWidget(EditRovnIsLiveneed, 3, 1);
    EditRovnUpIsLIveneed = new QCheckBox(QStringLiteral("Округлять вверх"), this);
    EditRovnUpIsLIveneed->setToolTip(upHint);
    grid->addWidget(EditRovnUpIsLIveneed, 4, 1);
    CheckmaxCena = new QCheckBox(QStringLiteral("Ограничить по максимальной цене"), this);
    CheckmaxCena->setToolTip(QStringLiteral("Произвести проверку по максимальной розничной цене"));
    grid->addWidget(CheckmaxCena, 5, 0, 1, 2);
    CheckMaxCenaIsLiveneed = new QCheckBox(QStringLiteral("ЖНВЛС - также от цены реестра"), this);
    CheckMaxCenaIsLiveneed->setToolTip(QStringLiteral("Жизненно-важные препараты: \nВ дополнение к проверке от "
                                                      "максимальной розн.цены \nпроверить наценку от цены реестра"));
    grid->addWidget(CheckMaxCenaIsLiveneed, 6, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    BitBtnOk = new QPushButton(QStringLiteral("Принять"), this);
    BitBtnOk->setDefault(true);
    BitBtnCancel = new QPushButton(QStringLiteral("Отменить"), this);
    buttons->addStretch();
    buttons->addWidget(BitBtnOk);
    buttons->addWidget(BitBtnCancel);
    grid->addLayout(buttons, 7, 0, 1, 2);
    connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The percent is always entered without its sign; the caller gives it.
    connect(EditNacen, &QLineEdit::textEdited, this, [this](const QString& t) {
        QString s = t.trimmed();
        if (s.startsWith(QLatin1Char('-'))) {
            bool ok = false;
            QString(s.mid(1)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (ok || s.size() == 1)
                EditNacen->setText(s.mid(1));
        }
    });
    const QString sec = QStringLiteral("TNaklNacRosnForm");
    EditRovnUp->setChecked(m_local->ReadBool(sec, QStringLiteral("rovnup"), false));
    EditRovnUpIsLIveneed->setChecked(m_local->ReadBool(sec, QStringLiteral("rovnupisliveneed"), false));
    CheckmaxCena->setChecked(m_local->ReadBool(sec, QStringLiteral("MaxCena"), false));
    CheckMaxCenaIsLiveneed->setChecked(m_local->ReadBool(sec, QStringLiteral("MaxCenaIsLiveneed"), false));
    // The lists start at their first entry until SetParams sets them.
    EditRovn->addItems(RoundingMoneyCaptions());
    EditRovnIsLiveneed->addItems(RoundingMoneyCaptions());
    EditRovn->setCurrentIndex(0);
    EditRovnIsLiveneed->setCurrentIndex(0);
}

TNaklNacRosnForm::~TNaklNacRosnForm()
{
    const QString sec = QStringLiteral("TNaklNacRosnForm");
    m_local->WriteBool(sec, QStringLiteral("MaxCena"), CheckmaxCena->isChecked());
    m_local->WriteBool(sec, QStringLiteral("MaxCenaIsLiveneed"), CheckMaxCenaIsLiveneed->isChecked());
    m_local->WriteInteger(sec, QStringLiteral("rovn"), EditRovn->currentIndex());
    m_local->WriteBool(sec, QStringLiteral("rovnup"), EditRovnUp->isChecked());
    m_local->WriteInteger(sec, QStringLiteral("rovnisliveneed"), EditRovnIsLiveneed->currentIndex());
    m_local->WriteBool(sec, QStringLiteral("rovnupisliveneed"), EditRovnUpIsLIveneed->isChecked());
}

void TNaklNacRosnForm::SetParams(double Nacen, int Rovn, bool RovnUp, int RovnIsLiveneed, bool RovnUpIsLiveneed,
                                 bool CheckMaxCena, bool CheckMaxCenaIsLiveneed_)
{
    EditNacen->SetValue(std::fabs(Nacen));
    EditRovn->setCurrentIndex(Rovn);
    EditRovnUp->setChecked(RovnUp);
    EditRovnIsLiveneed->setCurrentIndex(RovnIsLiveneed);
    EditRovnUpIsLIveneed->setChecked(RovnUpIsLiveneed);
    CheckmaxCena->setChecked(CheckMaxCena);
    CheckMaxCenaIsLiveneed->setChecked(CheckMaxCenaIsLiveneed_);
}

void TNaklNacRosnForm::GetParams(double& Nacen, int& Rovn, bool& RovnUp, int& RovnIsLiveneed, bool& RovnUpIsLiveneed,
                                 bool& CheckMaxCena, bool& CheckMaxCenaIsLiveneed_) const
{
    Nacen = std::fabs(EditNacen->Value());
    Rovn = EditRovn->currentIndex();
    RovnUp = EditRovnUp->isChecked();
    RovnIsLiveneed = EditRovnIsLiveneed->currentIndex();
    RovnUpIsLiveneed = EditRovnUpIsLIveneed->isChecked();
    CheckMaxCena = CheckmaxCena->isChecked();
    CheckMaxCenaIsLiveneed_ = CheckMaxCenaIsLiveneed->isChecked();
}

bool AskNaklNacRosn(QWidget* Parent, TNaklNacParams& P)
{
    TNaklNacRosnForm f(Parent);
    f.SetParams(P.Percent, P.RovnParam, P.RovnParamUp, P.RovnParamIsLiveneed, P.RovnParamUpIsLiveneed, true, true);
    if (f.exec() != QDialog::Accepted)
        return false;
    bool maxCena = false, maxCenaLive = false;
    f.GetParams(P.Percent, P.RovnParam, P.RovnParamUp, P.RovnParamIsLiveneed, P.RovnParamUpIsLiveneed, maxCena,
                maxCenaLive);
    return true;
}

// ---- discount client search -----------------------------------------------------------------

TSelectDiscountOrgForm::TSelectDiscountOrgForm(QWidget* Parent, TFbDatabase* DB, TAppIniFile* Local)
    : QDialog(Parent), m_db(dbOr(DB)), m_local(localOr(Local))
{
    setObjectName(QStringLiteral("SelectDiscountOrgForm"));
    setMinimumSize(460, 300);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EditBarcode = new QLineEdit(this);
    EditCode = new QLineEdit(this);
    EditCode->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,18}")), EditCode));
    EditName = new QLineEdit(this);
    form->addRow(QStringLiteral("Штрихкод\n(карта):"), EditBarcode);
    form->addRow(QStringLiteral("Номер:"), EditCode);
    form->addRow(QStringLiteral("Имя:"), EditName);
    root->addLayout(form);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    root->addWidget(Grid, 1);
    auto* choose = new QPushButton(QStringLiteral("Выбрать"), this);
    root->addWidget(choose, 0, Qt::AlignRight);
    connect(choose, &QPushButton::clicked, this, &TSelectDiscountOrgForm::ActionENTERExecute);
    auto* enter = new QAction(QStringLiteral("Выбрать"), this);
    enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    enter->setShortcutContext(Qt::WindowShortcut);
    connect(enter, &QAction::triggered, this, &TSelectDiscountOrgForm::ActionENTERExecute);
    addAction(enter);
    Grid->addAction(enter);
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    SetOnlyDiscount(false);
    switch (m_local->ReadInteger(QStringLiteral("TSelectDiscountOrgForm"), QStringLiteral("LastControl"), 0)) {
    case 1: EditCode->setFocus(); break;
    case 2: EditName->setFocus(); break;
    default: EditBarcode->setFocus(); break;
    }
    InstallBarcodeReceiver(this, [this](const QString& Code) { ScannerCode(Code); });
    LoadWindowPlacement(this);
}

TSelectDiscountOrgForm::~TSelectDiscountOrgForm()
{
    StoreWindowPlacement(this);
    const int last = !EditName->text().isEmpty() ? 2 : !EditCode->text().isEmpty() ? 1 : 0;
    m_local->WriteInteger(QStringLiteral("TSelectDiscountOrgForm"), QStringLiteral("LastControl"), last);
    Grid->SetDataSet(nullptr);
}

void TSelectDiscountOrgForm::SetOnlyDiscount(bool Value)
{
    FOnlyDiscount = Value;
    setWindowTitle(Value ? QStringLiteral("Выбор клиента дисконтной программы") : QStringLiteral("Выбор контрагента"));
}

void TSelectDiscountOrgForm::ScannerCode(const QString& Code)
{
    if (Code.isEmpty())
        return;
    EditBarcode->setFocus();
    EditBarcode->setText(Code);
    search();
}

void TSelectDiscountOrgForm::ActionENTERExecute()
{
    // Offscreen windows are never active: the control that would have the
    // focus decides.
    if (focusWidget() != Grid) {
        search();
        return;
    }
    if (!m_searched) {
        CreateHintI(QStringLiteral("Укажите параметры поиска"), QStringLiteral(" "));
        return;
    }
    if (Query.Active() && !Query.IsEmpty()) {
        SelectedID = LkInt64(Query.FieldByName(QStringLiteral("ID"))->Value());
        accept();
        return;
    }
    CreateHintI(QStringLiteral("Нечего выбирать, укажите верные параметры поиска"), QStringLiteral(" "));
}

void TSelectDiscountOrgForm::search()
{
    if (!m_db)
        return;
    QString sql = QStringLiteral("select * from orgs where 1=1");
    if (FOnlyDiscount)
        sql += QStringLiteral(" and is_cash_client=1");
    std::vector<std::pair<QString, Variant>> params;
    const QString barcode = EditBarcode->text().trimmed();
    if (!barcode.isEmpty()) {
        sql += QStringLiteral(" and barcode like :barcode");
        params.push_back({QStringLiteral("BARCODE"), QLatin1Char('%') + barcode + QLatin1Char('%')});
    }
    if (!EditCode->text().trimmed().isEmpty()) {
        sql += QStringLiteral(" and id = :code");
        params.push_back({QStringLiteral("CODE"), Variant(EditCode->text().trimmed().toLongLong())});
    }
    const QString name = EditName->text().trimmed();
    if (!name.isEmpty()) {
        QString nm = name.toUpper();
        nm.replace(QLatin1Char(' '), QLatin1Char('%'));
        nm.replace(QStringLiteral("%"), QStringLiteral("%%"));
        sql += QStringLiteral(" and upper(name) like :nm");
        params.push_back({QStringLiteral("NM"), QLatin1Char('%') + nm + QLatin1Char('%')});
    }
    try {
        TWaitCursor wait(this);
        TFbTransaction tr(nullptr, m_db);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        for (const auto& p : params)
            q.SetParamByName(p.first, p.second);
        q.ExecQuery();
        Grid->SetDataSet(nullptr);
        FibCopyQueryToDataSet(&Query, &q);
        tr.Commit();
        m_searched = true;
        Grid->SetDataSet(&Query);
        Grid->Columns().Clear();
        const struct {
            const char* Field;
            const char* Caption;
        } cols[] = {{"ID", "Код"},
                    {"BARCODE", "Штрихкод /карта"},
                    {"NAME", "Наименование"},
                    {"DISCOUNT_CASH", "Скидка %"},
                    {"DISCOUNT_MG_CASH", "Скидка к наценке (%)"}};
        for (const auto& c : cols) {
            if (!Query.FindField(QLatin1String(c.Field)))
                continue;
            TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
            col->Title.Caption = QString::fromUtf8(c.Caption);
            col->ReadOnly = true;
        }
        Grid->ColumnsChanged();
        if (!Query.IsEmpty())
            Grid->setFocus();
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral(" "));
    }
}

int64_t SelectDiscountOrg(QWidget* Parent)
{
    TSelectDiscountOrgForm f(Parent);
    f.SetOnlyDiscount(true);
    f.exec();
    return f.SelectedID;
}

// ---- split choice ---------------------------------------------------------------------------

TConfirmDivideCashOsnovForm::TConfirmDivideCashOsnovForm(QWidget* Parent, TMyDBIniFile* Ini) : QDialog(Parent)
{
    if (!Ini && DM())
        Ini = DM()->Ini();
    setWindowTitle(QStringLiteral("Укажите параметры деления чека:"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Сумма оплаты меньше суммы чека. \n\nПодогнать необходимую часть товаров "
                                              "под оплату, \nостальное вынести в отдельный чек с выбранным типом оплаты:"),
                               this));
    auto* row = new QHBoxLayout;
    const auto button = [&](QPushButton*& b, const char* Design, const char* Key, int Result) {
        QString caption = Ini ? Ini->CashBtnCaption(QLatin1String(Key)) : QString();
        b = new QPushButton(caption.isEmpty() ? QString::fromUtf8(Design) : caption, this);
        connect(b, &QPushButton::clicked, this, [this, Result] { done(Result); });
        row->addWidget(b);
    };
    button(BtnNal, "Наличный расчет", "Default", 100);
    button(BtnKredit, "Платежная карта", "BN1", 101);
    button(BtnBeznal, "Безналичный расчет", "BN", 102);
    Button1 = new QPushButton(QStringLiteral("Отмена"), this);
    connect(Button1, &QPushButton::clicked, this, [this] { done(2); });
    row->addWidget(Button1);
    root->addLayout(row);
}

// ---- storage choice -------------------------------------------------------------------------

TGetRosnStorageForm::TGetRosnStorageForm(QWidget* Parent, TFbDatabase* DB, TAppIniFile* Local) : QDialog(Parent)
{
    DB = dbOr(DB);
    Local = localOr(Local);
    setObjectName(QStringLiteral("GetRosnStorageForm"));
    setWindowTitle(QStringLiteral("Выбрать склад:"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Выберите текущий склад для чека розницы:"), this));
    EditStorages = new QListWidget(this);
    root->addWidget(EditStorages, 1);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Принять"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    root->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(EditStorages, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    try {
        TWaitCursor wait(this);
        const auto add = [&](int64_t ID) {
            QString name = ID == 0 || !DB ? QString()
                                          : LkStr(LkValue(DB, nullptr, QStringLiteral("select name from agents where id = :id"),
                                                          {{QStringLiteral("id"), Variant(ID)}}));
            if (name.isEmpty())
                name = QStringLiteral("- Склад не найден -");
            auto* item = new QListWidgetItem(name, EditStorages);
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(ID));
        };
        add(Local->CurrentStorage());
        for (const QString& s : Local->AdvStorages().split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
            if (s.trimmed().isEmpty())
                continue;
            bool okNum = false;
            const int64_t id = s.trimmed().toLongLong(&okNum);
            add(okNum ? id : 0);
        }
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Открытие формы выбора складов"));
    }
    EditStorages->setFocus();
    LoadWindowPlacement(this);
}

int64_t TGetRosnStorageForm::GetRosnStorage(int64_t Current)
{
    if (Current != 0)
        for (int i = 0; i < EditStorages->count(); ++i)
            if (EditStorages->item(i)->data(Qt::UserRole).toLongLong() == Current) {
                EditStorages->setCurrentRow(i);
                break;
            }
    const bool ok = exec() == QDialog::Accepted;
    StoreWindowPlacement(this);
    const auto sel = EditStorages->selectedItems();
    if (!ok || sel.isEmpty())
        return Current;
    return sel.first()->data(Qt::UserRole).toLongLong();
}

// ---- sum without goods ----------------------------------------------------------------------

TGetSumCashWithoutGoodsForm::TGetSumCashWithoutGoodsForm(QWidget* Parent, TAppIniFile* Local)
    : QDialog(Parent), m_local(localOr(Local))
{
    setWindowTitle(QStringLiteral("Пробить чек на сумму..."));
    auto* root = new QVBoxLayout(this);
    LabAdvText = new QLabel(this);
    LabAdvText->setWordWrap(true);
    root->addWidget(LabAdvText);
    auto* form = new QFormLayout;
    EditSum = new TznNumberEdit(this);
    EditSum->SetDecimalPlaces(2);
    form->addRow(QStringLiteral("-сумма"), EditSum);
    EditSection = new QComboBox(this);
    for (int i = 1; i <= 100; ++i)
        EditSection->addItem(QString::number(i));
    form->addRow(QStringLiteral("-отдел"), EditSection);
    EditCheckType = new QComboBox(this);
    EditCheckType->addItems({QStringLiteral("Наличные"), QStringLiteral("Безнал"), QStringLiteral("Банковская карта"),
                             QStringLiteral("Сертификат")});
    form->addRow(QStringLiteral("-тип продажи"), EditCheckType);
    EditTaxTypeNum = new QComboBox(this);
    EditTaxTypeNum->addItems({QStringLiteral("По-умолчанию"), QStringLiteral("Основной"), QStringLiteral("Дополнительный")});
    form->addRow(QStringLiteral("-тип налога"), EditTaxTypeNum);
    auto* goodsRow = new QHBoxLayout;
    EditGoodsName = new QComboBox(this);
    EditGoodsName->setEditable(true);
    auto* dots = new QPushButton(QStringLiteral("..."), this);
    dots->setFixedWidth(28);
    connect(dots, &QPushButton::clicked, this, &TGetSumCashWithoutGoodsForm::EditList);
    goodsRow->addWidget(EditGoodsName, 1);
    goodsRow->addWidget(dots);
    form->addRow(QStringLiteral("-наименование товара"), goodsRow);
    EditAgent = new TznComboEdit(this);
    EditAgent->setToolTip(QStringLiteral("Номер дисконта, имя покупателя"));
    AgentElement = InitComboEdit(EditAgent, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOutOrgs"));
    form->addRow(QStringLiteral("-покупатель"), EditAgent);
    root->addLayout(form);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Принять"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    root->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    const QString sec = QStringLiteral("TGetSumCashWithoutGoodsForm");
    EditGoodsName->addItems(SplitList(m_local->ReadString(sec, QStringLiteral("memolist"), QString())));
    EditGoodsName->setEditText(m_local->ReadString(sec, QStringLiteral("memovar"), QString()));
}

TGetSumCashWithoutGoodsForm::~TGetSumCashWithoutGoodsForm()
{
    QStringList items;
    for (int i = 0; i < EditGoodsName->count(); ++i)
        items << EditGoodsName->itemText(i);
    const QString sec = QStringLiteral("TGetSumCashWithoutGoodsForm");
    m_local->WriteString(sec, QStringLiteral("memolist"), JoinList(items));
    m_local->WriteString(sec, QStringLiteral("memovar"), EditGoodsName->currentText());
}

QString TGetSumCashWithoutGoodsForm::JoinList(const QStringList& Items)
{
    return Items.join(QStringLiteral("<ENTERSEPARATOR>"));
}

QStringList TGetSumCashWithoutGoodsForm::SplitList(const QString& Text)
{
    return Text.isEmpty() ? QStringList() : Text.split(QStringLiteral("<ENTERSEPARATOR>"));
}

void TGetSumCashWithoutGoodsForm::EditList()
{
    TEditTextForm f(this);
    f.setWindowTitle(QStringLiteral("Укажите варианты для выбора товаров:"));
    QStringList items;
    for (int i = 0; i < EditGoodsName->count(); ++i)
        items << EditGoodsName->itemText(i);
    f.SetLines(items);
    if (f.exec() != QDialog::Accepted)
        return;
    const QString text = EditGoodsName->currentText();
    EditGoodsName->clear();
    EditGoodsName->addItems(f.Lines());
    EditGoodsName->setEditText(text);
}

// ---- the window's handlers ------------------------------------------------------------------

void RegisterCashPaymentActions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const struct {
        const char* Action;
        TCashButton Button;
    } buttons[] = {{"ActionNal", cbNal},         {"ActionBeznal", cbBeznal},   {"ActionKredit", cbKredit},
                   {"ActionSert", cbSert},       {"ActionDiskont", cbDiskont}, {"ActionDiskont1", cbDiskont1},
                   {"ActionPension", cbPension}, {"ActionVip", cbVip},         {"ActionInsurance", cbInsurance},
                   {"ActionPreq", cbPreq}};
    for (const auto& b : buttons) {
        const TCashButton button = b.Button;
        SetCashActionHandler(QLatin1String(b.Action), [button](TCashForm* F) { F->PressButton(button); });
    }
    const auto run = [](TCashForm* F, const std::function<void(TCashModel&)>& Step) {
        try {
            Step(F->Model());
        } catch (const Exception& E) {
            CreateHintE(E.Message(), QStringLiteral(" "), 10);
        }
        F->UpdateState();
        if (F->Grid)
            F->Grid->setFocus();
    };
    SetCashActionHandler(QStringLiteral("ActionNacenka"),
                         [run](TCashForm* F) { run(F, [](TCashModel& M) { M.ActionNacenkaExecute(); }); });
    SetCashActionHandler(QStringLiteral("ActionNacDef"),
                         [run](TCashForm* F) { run(F, [](TCashModel& M) { M.ActionNacDefExecute(); }); });
}
