// The small windows of the till's payment bar and closing.
#include "cash/gui/CashPayDialogs.h"
#include "cash/gui/CashForm.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/LogFile.h"
#include "core/MathUtils.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/MessageForms.h"
#include "db/DBThread.h"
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
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Null selects the application's settings; a caller can pass its own file instead.
TAppIniFile* localOr(TAppIniFile* Local) { return Local ? Local : AppIniFile(); }
// The result is null when neither a database nor a data module exists, so the code that fills
// lists or searches tests it before querying.
TFbDatabase* dbOr(TFbDatabase* DB) { return DB ? DB : (DM() ? DM()->FibDB() : nullptr); }
// The dialog's default accepting button and its cancel button, to the right.
QPushButton* addOkCancel(QDialog* D, QBoxLayout* Root, const QString& Ok, const QString& Cancel)
{
    // Root takes over the row and D owns the buttons, so the caller frees nothing. The accepting
    // button is returned for callers that want to keep it.
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(Ok, D);
    ok->setDefault(true);
    auto* cancel = new QPushButton(Cancel, D);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    Root->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, D, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, D, &QDialog::reject);
    return ok;
}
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
    auto* buttons = new QVBoxLayout;
    grid->addLayout(buttons, 7, 0, 1, 2);
    BitBtnOk = addOkCancel(this, buttons, QStringLiteral("Принять"), QStringLiteral("Отменить"));
    // The percent is always entered without its sign; the caller gives it.
    connect(EditNacen, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Removes a typed minus at once: "-12,5" becomes "12,5" and a lone "-" becomes empty,
        // while text that is no number after the minus is left alone. setText does not emit
        // textEdited, so the handler does not call itself.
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

// Runs however the dialog was closed, so the boxes and list positions are stored after a cancel as
// well as after an accept.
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
    // A mode outside the list (the settings' -1 default) rounds nothing:
    // "Без округления".
    const auto index = [this](int Mode) { return Mode >= 0 && Mode < EditRovn->count() ? Mode : 0; };
    // Only the size of the percent is shown: -5 appears as 5. Whether it is a markup or a discount
    // has to be remembered by the caller.
    EditNacen->SetValue(std::fabs(Nacen));
    EditRovn->setCurrentIndex(index(Rovn));
    EditRovnUp->setChecked(RovnUp);
    EditRovnIsLiveneed->setCurrentIndex(index(RovnIsLiveneed));
    EditRovnUpIsLIveneed->setChecked(RovnUpIsLiveneed);
    CheckmaxCena->setChecked(CheckMaxCena);
    CheckMaxCenaIsLiveneed->setChecked(CheckMaxCenaIsLiveneed_);
}

void TNaklNacRosnForm::GetParams(double& Nacen, int& Rovn, bool& RovnUp, int& RovnIsLiveneed, bool& RovnUpIsLiveneed,
                                 bool& CheckMaxCena, bool& CheckMaxCenaIsLiveneed_) const
{
    // The percent comes back without a sign, to match SetParams, so a caller working with a
    // discount has to apply the minus itself.
    Nacen = std::fabs(EditNacen->Value());
    // The list position is the rounding mode itself. An out-of-range mode that SetParams turned
    // into 0 therefore comes back as 0, not as the original -1.
    Rovn = EditRovn->currentIndex();
    RovnUp = EditRovnUp->isChecked();
    RovnIsLiveneed = EditRovnIsLiveneed->currentIndex();
    RovnUpIsLiveneed = EditRovnUpIsLIveneed->isChecked();
    CheckMaxCena = CheckmaxCena->isChecked();
    CheckMaxCenaIsLiveneed_ = CheckMaxCenaIsLiveneed->isChecked();
}

// Lets the user edit the markup settings in P. P is written only after an accept; on cancel it
// keeps its values and the result is false.
bool AskNaklNacRosn(QWidget* Parent, TNaklNacParams& P)
{
    TNaklNacRosnForm f(Parent);
    // Both maximum price boxes start ticked here, whatever the constructor read from the settings,
    // because SetParams overwrites them.
    f.SetParams(P.Percent, P.RovnParam, P.RovnParamUp, P.RovnParamIsLiveneed, P.RovnParamUpIsLiveneed, true, true);
    if (f.exec() != QDialog::Accepted)
        return false;
    // GetParams needs somewhere to put these two flags; they are not passed on to P.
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
    // At most 18 digits, which always fit in the 64-bit number that search() converts the text to.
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
    // Both the main Enter key and the one on the number pad. The window context makes them work
    // whichever child has the focus, and ActionENTERExecute then decides by that focus.
    enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    enter->setShortcutContext(Qt::WindowShortcut);
    connect(enter, &QAction::triggered, this, &TSelectDiscountOrgForm::ActionENTERExecute);
    addAction(enter);
    Grid->addAction(enter);
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Called for its title as well: it sets the caption for the unrestricted search until the
    // caller asks for discount clients only.
    SetOnlyDiscount(false);
    // The numbers are those the destructor writes: 1 for the number field, 2 for the name, and 0
    // or anything else for the barcode.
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
    // The field is chosen by what is filled in, not by the focus: the name wins over the number,
    // and with neither the barcode field is used. A name and a number together give 2.
    const int last = !EditName->text().isEmpty() ? 2 : !EditCode->text().isEmpty() ? 1 : 0;
    m_local->WriteInteger(QStringLiteral("TSelectDiscountOrgForm"), QStringLiteral("LastControl"), last);
    // Query is a member and is destroyed before the child widgets, so the grid has to let go of it
    // here or it would be left pointing to a dead data set.
    Grid->SetDataSet(nullptr);
}

void TSelectDiscountOrgForm::SetOnlyDiscount(bool Value)
{
    FOnlyDiscount = Value;
    setWindowTitle(Value ? QStringLiteral("Выбор клиента дисконтной программы") : QStringLiteral("Выбор контрагента"));
}

// Puts a scanned code in the barcode field and searches at once. The number and name fields are
// not cleared, so whatever they hold narrows this search too.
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
    // m_searched is set only after a query has succeeded, so this separates "not searched yet"
    // from "nothing found", which has its own hint below.
    if (!m_searched) {
        CreateHintI(QStringLiteral("Укажите параметры поиска"), QStringLiteral(" "));
        return;
    }
    if (Query.Active() && !Query.IsEmpty()) {
        // Has to be stored before accept(), because SelectDiscountOrg reads it as soon as exec()
        // returns.
        SelectedID = LkInt64(Query.FieldByName(QStringLiteral("ID"))->Value());
        accept();
        return;
    }
    CreateHintI(QStringLiteral("Нечего выбирать, укажите верные параметры поиска"), QStringLiteral(" "));
}

// Builds the query from the filled fields only and loads the result into Query and the grid. The
// conditions are joined with "and", so each further field narrows the list; with all fields empty
// there is no filter but the discount one.
void TSelectDiscountOrgForm::search()
{
    if (!m_db)
        return;
    // "1=1" lets each optional condition start with "and" without knowing whether it is the first.
    QString sql = QStringLiteral("select * from orgs where 1=1");
    if (FOnlyDiscount)
        sql += QStringLiteral(" and is_cash_client=1");
    // What the user types goes in as parameters and not into the SQL text, so a quote in a name
    // cannot break the statement.
    std::vector<std::pair<QString, Variant>> params;
    const QString barcode = EditBarcode->text().trimmed();
    if (!barcode.isEmpty()) {
        // The code is matched anywhere in the barcode: 123 also finds 9912345.
        sql += QStringLiteral(" and barcode like :barcode");
        params.push_back({QStringLiteral("BARCODE"), QLatin1Char('%') + barcode + QLatin1Char('%')});
    }
    if (!EditCode->text().trimmed().isEmpty()) {
        sql += QStringLiteral(" and id = :code");
        params.push_back({QStringLiteral("CODE"), Variant(EditCode->text().trimmed().toLongLong())});
    }
    const QString name = EditName->text().trimmed();
    if (!name.isEmpty()) {
        // The words have to occur in the typed order with anything between them. "ivan petrov"
        // becomes "IVAN%PETROV", then "IVAN%%PETROV", and goes in as "%IVAN%%PETROV%"; in LIKE two
        // percent signs match the same as one. Upper case is needed because the column is compared
        // through upper().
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
        // The grid is detached before Query is refilled and attached again once the rows are in.
        // If the query itself fails, this line is not reached and the earlier result stays in the
        // grid.
        Grid->SetDataSet(nullptr);
        // The rows are copied into Query, so the list can be browsed after the transaction has
        // ended.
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
            // A column is added only if the result has its field; "select *" returns whatever the
            // table holds.
            if (!Query.FindField(QLatin1String(c.Field)))
                continue;
            TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
            col->Title.Caption = QString::fromUtf8(c.Caption);
            col->ReadOnly = true;
        }
        Grid->ColumnsChanged();
        // With the focus in the grid the next Enter chooses. When nothing was found the focus
        // stays put, so the user can correct the field and search again.
        if (!Query.IsEmpty())
            Grid->setFocus();
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral(" "));
    }
}

// Searches among discount clients only. The result of exec() is not tested: ActionENTERExecute
// sets SelectedID just before accepting, so after a cancel the field's initial value is returned.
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
    // Ini may remain null when there is no data module; the buttons then use their built-in
    // captions.
    if (!Ini && DM())
        Ini = DM()->Ini();
    setWindowTitle(QStringLiteral("Укажите параметры деления чека:"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Сумма оплаты меньше суммы чека. \n\nПодогнать необходимую часть товаров "
                                              "под оплату, \nостальное вынести в отдельный чек с выбранным типом оплаты:"),
                               this));
    auto* row = new QHBoxLayout;
    // Creates one payment button, stores it in the given member and closes the dialog with the
    // given result. A caption from the settings under Key replaces the built-in one unless it is
    // empty. Result is captured by value, because the click comes long after this constructor has
    // ended.
    const auto button = [&](QPushButton*& b, const char* Design, const char* Key, int Result) {
        QString caption = Ini ? Ini->CashBtnCaption(QLatin1String(Key)) : QString();
        b = new QPushButton(caption.isEmpty() ? QString::fromUtf8(Design) : caption, this);
        connect(b, &QPushButton::clicked, this, [this, Result] { done(Result); });
        row->addWidget(b);
    };
    // The results start at 100 and so cannot be confused with the 2 of the cancel button or with
    // QDialog's own 0 and 1.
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
    // The arguments are replaced by their defaults here and used only in this constructor, which
    // fills the whole list.
    DB = dbOr(DB);
    Local = localOr(Local);
    setObjectName(QStringLiteral("GetRosnStorageForm"));
    setWindowTitle(QStringLiteral("Выбрать склад:"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Выберите текущий склад для чека розницы:"), this));
    EditStorages = new QListWidget(this);
    root->addWidget(EditStorages, 1);
    addOkCancel(this, root, QStringLiteral("Принять"), QStringLiteral("Отмена"));
    connect(EditStorages, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    try {
        TWaitCursor wait(this);
        // Adds one storage by its ID. With ID 0, no database or no name found, the row is still
        // added under the "not found" text and keeps its ID.
        const auto add = [&](int64_t ID) {
            QString name = ID == 0 || !DB ? QString()
                                          : LkStr(LkValue(DB, nullptr, QStringLiteral("select name from agents where id = :id"),
                                                          {{QStringLiteral("id"), Variant(ID)}}));
            if (name.isEmpty())
                name = QStringLiteral("- Склад не найден -");
            auto* item = new QListWidgetItem(name, EditStorages);
            // GetRosnStorage reads the ID back from this role, so the visible name is never used
            // to identify the storage.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(ID));
        };
        // The current storage always comes first. Duplicates are not removed, so if it is also
        // among the additional ones it is listed twice.
        add(Local->CurrentStorage());
        // Both ";" and "," separate the IDs: "5; 7,x" adds 5, then 7, then 0 for the part that is
        // not a number, which shows up as a storage not found.
        for (const QString& s : Local->AdvStorages().split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
            // SkipEmptyParts drops only parts of zero length; a part of blanks, as in "5; ;7", has
            // to be skipped here.
            if (s.trimmed().isEmpty())
                continue;
            bool okNum = false;
            const int64_t id = s.trimmed().toLongLong(&okNum);
            add(okNum ? id : 0);
        }
    } catch (const Exception& E) {
        // Rows added before the failure stay in the list, so the window can still be used with
        // them.
        CreateHintE(E.Message(), QStringLiteral("Открытие формы выбора складов"));
    }
    EditStorages->setFocus();
    LoadWindowPlacement(this);
}

// Runs the dialog with Current preselected and returns the chosen ID. Current comes back unchanged
// on cancel or when no row is selected, so the caller can assign the result without a check.
int64_t TGetRosnStorageForm::GetRosnStorage(int64_t Current)
{
    // 0 means there is no storage yet. It is not looked up, because rows for unreadable entries
    // also carry ID 0 and one of them would be preselected.
    if (Current != 0)
        for (int i = 0; i < EditStorages->count(); ++i)
            if (EditStorages->item(i)->data(Qt::UserRole).toLongLong() == Current) {
                EditStorages->setCurrentRow(i);
                break;
            }
    const bool ok = exec() == QDialog::Accepted;
    // Saved before the result is examined, so the window's position is kept after a cancel too.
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
    // The sections run from 1 to 100 while the list positions start at 0: section 1 is at position
    // 0.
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
    addOkCancel(this, root, QStringLiteral("Принять"), QStringLiteral("Отмена"));
    const QString sec = QStringLiteral("TGetSumCashWithoutGoodsForm");
    EditGoodsName->addItems(SplitList(m_local->ReadString(sec, QStringLiteral("memolist"), QString())));
    // Set after the items, because adding items to an empty combo box selects the first one and
    // would overwrite the remembered text.
    EditGoodsName->setEditText(m_local->ReadString(sec, QStringLiteral("memovar"), QString()));
}

// Saves the list of names and the current text however the window was closed, so names edited
// before a cancel are kept as well.
TGetSumCashWithoutGoodsForm::~TGetSumCashWithoutGoodsForm()
{
    QStringList items;
    for (int i = 0; i < EditGoodsName->count(); ++i)
        items << EditGoodsName->itemText(i);
    const QString sec = QStringLiteral("TGetSumCashWithoutGoodsForm");
    m_local->WriteString(sec, QStringLiteral("memolist"), JoinList(items));
    m_local->WriteString(sec, QStringLiteral("memovar"), EditGoodsName->currentText());
}

// Packs the names into one settings value: "A" and "B" become "A<ENTERSEPARATOR>B". Commas and
// semicolons inside a name survive, but a name containing the marker itself would be split by
// SplitList.
QString TGetSumCashWithoutGoodsForm::JoinList(const QStringList& Items)
{
    return Items.join(QStringLiteral("<ENTERSEPARATOR>"));
}

QStringList TGetSumCashWithoutGoodsForm::SplitList(const QString& Text)
{
    // Splitting an empty text would give a list with one empty name, so that case returns an empty
    // list.
    return Text.isEmpty() ? QStringList() : Text.split(QStringLiteral("<ENTERSEPARATOR>"));
}

// Lets the user edit the suggested names as lines of text. The changed list reaches the settings
// only when the destructor runs.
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
    // Kept because clear() also empties the edit field and addItems() then selects the first name;
    // without it the typed name would be lost.
    const QString text = EditGoodsName->currentText();
    EditGoodsName->clear();
    EditGoodsName->addItems(f.Lines());
    EditGoodsName->setEditText(text);
}

// ---- the window's handlers ------------------------------------------------------------------

void RegisterCashPaymentActions()
{
    // The handlers are registered once per run; later calls return at once.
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
        // A copy for the handler to capture: the table is local to this function, while the
        // handlers are called long after it has returned.
        const TCashButton button = b.Button;
        SetCashActionHandler(QLatin1String(b.Action), [button](TCashForm* F) { F->PressButton(button); });
    }
    // Runs one step on the model and shows its error as a hint. The refresh comes after the catch,
    // so the window also shows what a failed step had already changed, and the focus goes back to
    // the grid if there is one.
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
    // Price-script buttons: the script file in the action's "what's this".
    SetCashActionHandler(QStringLiteral("PriceScriptExecute"), [](TCashForm* F) {
        // One handler serves all script buttons, so the action that was triggered tells which
        // script to run; without it there is nothing to do.
        QAction* a = F->SenderAction();
        if (!a)
            return;
        F->Model().ExecuteScriptAction(a->whatsThis(), a->text());
        // The script may have changed the payment settings in the model, so the buttons are
        // brought into line before the rest of the window.
        F->SyncButtons();
        F->UpdateState();
        if (F->Grid)
            F->Grid->setFocus();
    });
    SetCashActionHandler(QStringLiteral("ActionPrint"), [](TCashForm* F) { F->PrintExecute(); });
    SetCashActionHandler(QStringLiteral("ActionPayment"), [](TCashForm* F) { F->PaymentExecute(); });
    SetCashActionHandler(QStringLiteral("ActionNacenka"),
                         [run](TCashForm* F) { run(F, [](TCashModel& M) { M.ActionNacenkaExecute(); }); });
    // run is captured by value, since the local lambda is gone by the time the action is
    // triggered.
    SetCashActionHandler(QStringLiteral("ActionNacDef"),
                         [run](TCashForm* F) { run(F, [](TCashModel& M) { M.ActionNacDefExecute(); }); });
}

// ---- certificate and prepayment choice ------------------------------------------------------

TSelectPaymentForm::TSelectPaymentForm(QWidget* Parent, TAppIniFile* Local) : QDialog(Parent), m_local(localOr(Local))
{
    setObjectName(QStringLiteral("SelectPaymentForm"));
    setWindowTitle(QStringLiteral("Выбор данных по сертификату или предоплате:"));
    // The window must outlive its closing, so that the caller can still ask ID_PAYMENT() for the
    // chosen row.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    EditDays = new QLineEdit(this);
    // Up to five digits, so the conversion to int in BuildSQL cannot overflow.
    EditDays->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), EditDays));
    EditDays->setMaximumWidth(60);
    top->addWidget(EditDays);
    top->addWidget(new QLabel(QStringLiteral("- за период (в днях)"), this));
    EditOrg = new TznComboEdit(this);
    EditOrg->setToolTip(QStringLiteral("Покупатель\n(выбрать из списка или указать часть наименования)"));
    top->addWidget(EditOrg, 1);
    top->addWidget(new QLabel(QStringLiteral("- покупатель"), this));
    CbFixOrg = new QCheckBox(this);
    CbFixOrg->setToolTip(QStringLiteral("Зафиксировать покупателя для следующих сеансов"));
    top->addWidget(CbFixOrg);
    CheckPositiveBalances = new QCheckBox(QStringLiteral("Только не закрытые"), this);
    top->addWidget(CheckPositiveBalances);
    auto* refresh = new QPushButton(QStringLiteral("↻"), this);
    refresh->setToolTip(QStringLiteral("Открыть / Обновить"));
    connect(refresh, &QPushButton::clicked, this, &TSelectPaymentForm::Open);
    top->addWidget(refresh);
    root->addLayout(top);
    znDBGrid1 = new TznDBGrid(this);
    root->addWidget(znDBGrid1, 1);
    auto* row = new QHBoxLayout;
    auto* enter = new QPushButton(QStringLiteral("Выбрать"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    row->addStretch();
    row->addWidget(enter);
    row->addWidget(cancel);
    root->addLayout(row);
    connect(enter, &QPushButton::clicked, this, &TSelectPaymentForm::Choose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(znDBGrid1, &QAbstractItemView::doubleClicked, this, &TSelectPaymentForm::Choose);
    try {
        const QString sec = QStringLiteral("TSelectPaymentForm");
        CbFixOrg->setChecked(m_local->ReadBool(sec, QStringLiteral("CbFixOrg"), false));
        // The first use starts with 1 day, which BuildSQL turns into today's payments only.
        EditDays->setText(m_local->ReadString(sec, QStringLiteral("EditDays"), QStringLiteral("1")));
        CheckPositiveBalances->setChecked(m_local->ReadBool(sec, QStringLiteral("CheckPositiveBalances"), true));
        // Has to come before the buyer is restored, which goes through this element. If it fails,
        // OrgElement may be null, so its users test it.
        OrgElement = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsCashClient"));
        // The remembered buyer is brought back only if the box was ticked; otherwise the list
        // starts without a buyer filter.
        if (CbFixOrg->isChecked() && OrgElement)
            OrgElement->SetIDInt(m_local->ReadInt64(sec, QStringLiteral("Org"), 0));
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Открытие формы выбора оплаты"));
    }
    LoadWindowPlacement(this);
}

TSelectPaymentForm::~TSelectPaymentForm()
{
    StoreWindowPlacement(this);
    const QString sec = QStringLiteral("TSelectPaymentForm");
    m_local->WriteBool(sec, QStringLiteral("CbFixOrg"), CbFixOrg->isChecked());
    m_local->WriteString(sec, QStringLiteral("EditDays"), EditDays->text());
    m_local->WriteBool(sec, QStringLiteral("CheckPositiveBalances"), CheckPositiveBalances->isChecked());
    // A disabled field was not the user's choice, so it does not overwrite the remembered buyer.
    // The ID is written even when the box is not ticked, and then ignored at the next opening.
    if (EditOrg->isEnabled() && OrgElement)
        m_local->WriteInt64(sec, QStringLiteral("Org"), OrgElement->IDInt());
    // CDS is destroyed before the child widgets, so the grid is detached from it first.
    znDBGrid1->SetDataSet(nullptr);
}

// Builds the query for the payments taken at the till and adds the values it needs to Params. It
// reads the filter fields but changes nothing, so the parameters always match the text returned
// with them.
QString TSelectPaymentForm::BuildSQL(std::vector<std::pair<QString, Variant>>& Params) const
{
    // The inner select adds up what has been used of each payment, and the outer one takes it from
    // the amount paid. A use of quantity 5 with divisor 10 at price 200 counts as 100; with 1000
    // paid the balance is 900. A missing divisor counts as 1 and a payment not yet used has a used
    // sum of 0.
    QStringList sql{QStringLiteral("select r.*"),
                    QStringLiteral(",coalesce(r.summary,0)-coalesce(r.summary_payments,0) as summary_balance"),
                    QStringLiteral("from ("),
                    QStringLiteral("select a.id,a.date_doc"),
                    QStringLiteral(",a.time_doc"),
                    QStringLiteral(",a.id_orgs"),
                    QStringLiteral(",(select name from orgs where id = a.id_orgs) as NAME_ORG"),
                    QStringLiteral(",a.id_storage"),
                    QStringLiteral(",(select name from orgs where id = a.id_storage) as name_storage"),
                    QStringLiteral(",a.comments"),
                    QStringLiteral(",a.summary"),
                    QStringLiteral(",(select code from doc_reasons where id = a.id_doc_reasons) as code_doc_reason"),
                    QStringLiteral(",(select name from doc_reasons where id = a.id_doc_reasons) as name_doc_reason"),
                    QStringLiteral(",(select sum(cast(quantity as TDBL)/coalesce(quantity_dnmr,1) * price) from in_payment_joins"),
                    QStringLiteral("where id_in_payments = a.id) as summary_payments"),
                    QStringLiteral("from in_payments a"),
                    QStringLiteral("where a.is_cash = 1")};
    const int days = EditDays->text().trimmed().toInt();
    // An empty field converts to 0 and, like a typed 0, means no date limit. With 3 the start is
    // today + 1 - 3, midnight two days ago, so three calendar days are covered; truncating Now()
    // removes the time of day.
    if (days != 0) {
        sql << QStringLiteral(" and a.date_doc >= :DT1");
        // Today shifted by 24 - 24 N hours: 1 day is today.
        Params.push_back({QStringLiteral("DT1"), Variant::FromDateTime(double(int64_t(Now())) + 1 - days)});
    }
    if (OrgElement && OrgElement->IDInt() != 0) {
        sql << QStringLiteral(" and a.id_orgs = :id_org");
        Params.push_back({QStringLiteral("ID_ORG"), Variant(OrgElement->IDInt())});
    }
    // The balance condition belongs to the outer select, because a column alias such as
    // summary_payments cannot be used in the where of the select that defines it. "true" lets the
    // condition begin with "and".
    sql << QStringLiteral(") r") << QStringLiteral("where true");
    if (CheckPositiveBalances->isChecked())
        sql << QStringLiteral("and coalesce(r.summary,0)-coalesce(r.summary_payments,0) > 0");
    sql << QStringLiteral("order by r.date_doc,r.time_doc");
    return sql.join(QLatin1Char('\n'));
}

// Starts the search in a thread and returns at once; threadEnded shows the rows. While a search is
// running, further calls do nothing, since both would fill the same m_result.
void TSelectPaymentForm::Open()
{
    if (m_running)
        return;
    TDBThread* th = nullptr;
    try {
        std::vector<std::pair<QString, Variant>> params;
        const QString sql = BuildSQL(params);
        th = NewListQueryThread(sql, params, &m_result, QStringLiteral("Идет поиск выплат от покупателей"), nullptr,
                                [this](TDBThread* t) { threadEnded(t); }, QStringLiteral("TSelectPaymentForm"));
    } catch (const Exception& E) {
        // If building the query or the thread failed, th is still null and delete does nothing;
        // the window stays enabled for another try.
        delete th;
        CreateHintE(E.Message(), QStringLiteral("Ошибка при генерации запроса: ") + windowTitle());
        return;
    }
    // Both are set before the start, because threadEnded undoes them: if a quick query ended
    // first, the window would remain disabled.
    m_running = true;
    setEnabled(false);
    th->Start();
}

// Takes over when the thread has finished, failed or been stopped. The window is unlocked first,
// so an error further down cannot leave it disabled.
void TSelectPaymentForm::threadEnded(TDBThread* Thread)
{
    m_running = false;
    setEnabled(true);
    // The tick counts are in milliseconds: a difference of 1250 is logged as "1.250".
    SaveToLog(QStringLiteral("CheckTimes"),
              QStringLiteral("TSelectPaymentForm: ") +
                  QString::number(double(GetTickCount64() - uint64_t(Thread->StartTickCount)) / 1000.0, 'f', 3) +
                  QStringLiteral("с."));
    try {
        // The grid is detached while CDS changes its rows and fields, and is attached again only
        // after a successful search.
        znDBGrid1->SetDataSet(nullptr);
        // A failed or stopped query goes to the else branch, which closes CDS; ID_PAYMENT() then
        // gives 0 and Choose() refuses.
        if (Thread->ExceptionMessage().isEmpty() && !Thread->CheckProgressStopping()) {
            CDS.CloneCursor(&m_result, true);
            if (TField* f = CDS.FindField(QStringLiteral("TIME_DOC")))
                f->DisplayFormat = QStringLiteral("HH:NN");
            for (const char* n : {"SUMMARY", "SUMMARY_BALANCE"})
                if (TField* f = CDS.FindField(QLatin1String(n)))
                    f->DisplayFormat = QStringLiteral(",0.00##;; ;");
            znDBGrid1->SetDataSet(&CDS);
            znDBGrid1->Columns().Clear();
            const struct {
                const char* Field;
                const char* Caption;
            } cols[] = {{"DATE_DOC", "Дата"},
                        {"TIME_DOC", "Время"},
                        {"SUMMARY", "Сумма сертификаты/предоплаты|Внесено"},
                        {"SUMMARY_BALANCE", "Сумма сертификаты/предоплаты|Остаток"},
                        {"NAME_ORG", "Покупатель"},
                        {"COMMENTS", "Комментарий"},
                        {"NAME_STORAGE", "Склад/Торг.точка"},
                        {"NAME_DOC_REASON", "Форма оплаты"}};
            // Only fields present in the result become columns, and they are read-only because the
            // window is for choosing, not editing.
            for (const auto& c : cols)
                if (CDS.FindField(QLatin1String(c.Field))) {
                    TznColumn* col = znDBGrid1->Columns().Add(QLatin1String(c.Field));
                    col->Title.Caption = QString::fromUtf8(c.Caption);
                    col->ReadOnly = true;
                }
            znDBGrid1->ColumnsChanged();
            CDS.First();
        } else {
            CDS.Close();
        }
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при завершении запроса для отчетной формы: ") + windowTitle());
    }
    // Called after a failed or stopped search too, so a handler cannot take it as a sign that
    // there are rows.
    if (OnOpened)
        OnOpened();
}

void TSelectPaymentForm::closeEvent(QCloseEvent* Event)
{
    // The thread fills m_result and its end calls back into this window, so the window may not
    // close while the query runs.
    if (m_running) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

// Escape and the cancel button come here without a close event, so the same lock is needed again.
void TSelectPaymentForm::reject()
{
    if (!m_running)
        QDialog::reject();
}

// Returns the ID of the current row, or 0 when the list is closed or empty; Choose() treats 0 as
// nothing chosen.
int64_t TSelectPaymentForm::ID_PAYMENT() const
{
    if (!CDS.Active() || CDS.IsEmpty())
        return 0;
    return LkInt64(CDS.FieldByName(QStringLiteral("ID"))->Value());
}

// Confirms the current payment. OnSelect runs before the window closes and can refuse the choice
// by throwing an Exception: its text is shown and the window stays open for another row.
void TSelectPaymentForm::Choose()
{
    if (ID_PAYMENT() == 0) {
        CreateHintW(QStringLiteral("Необходимо выбрать выплату, к которой будет привязываться наш чек"));
        return;
    }
    try {
        if (OnSelect)
            OnSelect(this);
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при выборе выплаты или сертификата"));
        return;
    }
    accept();
}

// ---- client payment -------------------------------------------------------------------------

namespace {
// Holds the function that prints the receipt for a client's payment. It is empty until
// SetCashAddMoneyPrinter is called, which BtnPrintClick tests for.
TCashAddMoneyPrinter& addMoneyPrinter()
{
    static TCashAddMoneyPrinter p;
    return p;
}
}  // namespace

void SetCashAddMoneyPrinter(TCashAddMoneyPrinter Printer) { addMoneyPrinter() = std::move(Printer); }
TCashAddMoneyPrinter CashAddMoneyPrinter() { return addMoneyPrinter(); }

TCashAddMoneyClientForm::TCashAddMoneyClientForm(QWidget* Owner, TFbDatabase* DB, TAppIniFile* Local)
    : QDialog(Owner), m_db(dbOr(DB)), m_local(localOr(Local)), m_owner(Owner)
{
    setWindowTitle(QStringLiteral("Оплата"));
    auto* root = new QVBoxLayout(this);
    LabCap = new QLabel(QStringLiteral("Внесение оплаты от покупателя"), this);
    LabCap->setAlignment(Qt::AlignCenter);
    LabCap->setWordWrap(true);
    root->addWidget(LabCap);
    auto* form = new QFormLayout;
    EditSumma = new TznNumberEdit(this);
    EditSumma->SetDecimalPlaces(2);
    form->addRow(QStringLiteral("- сумма"), EditSumma);
    EditPayForm = new QComboBox(this);
    form->addRow(QStringLiteral("- форма оплаты"), EditPayForm);
    auto* clientRow = new QHBoxLayout;
    EditClient = new TznComboEdit(this);
    CheckFixClient = new QCheckBox(this);
    CheckFixClient->setToolTip(QStringLiteral("Зафиксировать покупателя для следующего открытия"));
    clientRow->addWidget(EditClient, 1);
    clientRow->addWidget(CheckFixClient);
    form->addRow(QStringLiteral("- покупатель"), clientRow);
    EditComment = new QLineEdit(this);
    form->addRow(QStringLiteral("- комментарий"), EditComment);
    root->addLayout(form);
    auto* row = new QHBoxLayout;
    BtnPrint = new QPushButton(QStringLiteral("Пробить чек в кассе и принять"), this);
    BtnPrint->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    row->addStretch();
    row->addWidget(BtnPrint);
    row->addWidget(cancel);
    root->addLayout(row);
    connect(BtnPrint, &QPushButton::clicked, this, [this] { BtnPrintClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    try {
        ClientElement = InitComboEdit(EditClient, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsCashClient"));
        // The list shows the names, while the ID travels as item data and is what gets saved and
        // written with the payment.
        if (m_db)
            for (const TLkRow& r : LkRows(m_db, nullptr, QStringLiteral("select id,name from doc_reasons where is_pay = 1")))
                EditPayForm->addItem(LkStr(r[QStringLiteral("name")]),
                                     QVariant::fromValue<qlonglong>(LkInt64(r[QStringLiteral("id")])));
        // Adding items selects the first one by itself. Clearing that makes the user choose a form
        // of payment, unless the remembered one is found below.
        EditPayForm->setCurrentIndex(-1);
        const QString sec = QStringLiteral("TCashAddMoneyClientForm");
        CheckFixClient->setChecked(m_local->ReadBool(sec, QStringLiteral("CheckFixClient"), false));
        if (CheckFixClient->isChecked() && ClientElement)
            ClientElement->SetIDInt(m_local->ReadInt64(sec, QStringLiteral("Client"), 0));
        // If the remembered form of payment is no longer in the list, findData gives -1 and
        // nothing is selected.
        const int idx = EditPayForm->findData(QVariant::fromValue<qlonglong>(m_local->ReadInt64(sec, QStringLiteral("payform"), 0)));
        if (idx >= 0)
            EditPayForm->setCurrentIndex(idx);
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка открытия формы внесения оплаты"));
    }
    EditSumma->setFocus();
}

// Runs after a cancel too. The buyer is not stored while the field is disabled, and with no form
// of payment selected currentData() is empty and 0 is stored, which BtnPrintClick also treats as
// no choice.
TCashAddMoneyClientForm::~TCashAddMoneyClientForm()
{
    const QString sec = QStringLiteral("TCashAddMoneyClientForm");
    m_local->WriteBool(sec, QStringLiteral("CheckFixClient"), CheckFixClient->isChecked());
    if (EditClient->isEnabled() && ClientElement)
        m_local->WriteInt64(sec, QStringLiteral("Client"), ClientElement->IDInt());
    m_local->WriteInt64(sec, QStringLiteral("payform"), EditPayForm->currentData().toLongLong());
}

// Checks the input, writes the payment, prints the receipt and commits. Each refusal is thrown as
// an Exception and ends in the one catch below, which shows the text, returns false and leaves the
// window open. The checks come before the transaction, so a refused input touches neither the
// database nor the register.
bool TCashAddMoneyClientForm::BtnPrintClick()
{
    try {
        // The cast also gives null for a missing parent or one of another class. The till window
        // is needed for its model, its storage and the printing.
        auto* owner = qobject_cast<TCashForm*>(m_owner);
        if (!owner)
            throw Exception(QStringLiteral("Данная форма вызывается только из формы розницы. Обратитесь в техподдержку."));
        const double sum = EditSumma->Value();
        if (sum == 0)
            throw Exception(QStringLiteral("Сумма не указана"));
        // Without a buyer field, as after a failed opening, the ID is 0 and the payment is refused
        // like one with no buyer.
        const int64_t client = ClientElement ? ClientElement->IDInt() : 0;
        if (client == 0)
            throw Exception(QStringLiteral("Необходимо указать покупателя"));
        const int64_t reason = EditPayForm->currentIndex() >= 0 ? EditPayForm->currentData().toLongLong() : 0;
        if (reason == 0)
            throw Exception(QStringLiteral("Необходимо указать форму оплаты"));
        bool print = true;
        // Without an active register the payment can still be saved, but only after the user
        // agrees to go without a receipt; print then skips the printing step.
        if (owner->Model().CashAutonomous) {
            const QString q = QStringLiteral("Касса не активизирована.\nПродолжить сохранение без печати кассового чека?");
            // Confirm, when set, answers in place of the message box, whose result 1 means yes.
            const bool yes = Confirm ? Confirm(q) : GetConfirm(q) == 1;
            if (!yes)
                throw Exception(QStringLiteral("Касса не настроена или не активизирована"));
            print = false;
        } else if (!addMoneyPrinter()) {
            // Reached when the register is active but no printing function has been set; going on
            // would save a payment without its receipt and without asking.
            throw Exception(QStringLiteral("Касса не настроена или не активизирована"));
        }
        TMyWait wait(QStringLiteral("Идет печать и сохранение суммы"));
        // The payment is written first and committed only after the receipt
        // is printed: a failed write prints nothing, a failed print keeps nothing.
        TFbTransaction tr(nullptr, m_db);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // Date and time come from the database server, not from this computer. is_cash is 1
        // because BuildSQL of the payment choice looks for exactly such rows, and "returning"
        // hands back the new ID.
        q.SetSQL(QStringLiteral("insert into in_payments\n(time_doc,date_doc,\nsummary,id_storage,id_orgs,id_doc_reasons,"
                                "comments,is_cash)\nvalues\n(CAST(CURRENT_TIMESTAMP AS TIME), current_date,\n:summary,"
                                ":id_storage,:id_orgs,:id_doc_reasons,:comments,1)\nreturning(ID)"));
        // The sum is converted the same way for the database and for the printer below, so the
        // stored amount and the printed one agree.
        q.SetParamByName(QStringLiteral("summary"), Variant(Currency::FromDouble(sum)));
        q.SetParamByName(QStringLiteral("id_storage"), LkIdOrNull(owner->Model().CurrStorage));
        q.SetParamByName(QStringLiteral("id_orgs"), Variant(client));
        q.SetParamByName(QStringLiteral("id_doc_reasons"), Variant(reason));
        const QString comment = EditComment->text().trimmed();
        // A comment of blanks only is stored as NULL, not as an empty text.
        q.SetParamByName(QStringLiteral("comments"), comment.isEmpty() ? Variant::Null() : Variant(comment));
        wait.SetAdvancedText(QStringLiteral("Сохранение суммы"));
        q.ExecQuery();
        // The ID has to be read before the query is closed.
        const int64_t id = LkInt64(q.FieldValue(0));
        q.Close();
        if (print) {
            wait.SetAdvancedText(QStringLiteral("Печать чека"));
            // Disabled before the call, so it stays off even if the printing or the commit then
            // fails, when paper may already have come out.
            BtnPrint->setEnabled(false);  // printed once: never again from this window
            addMoneyPrinter()(owner, reason, Currency::FromDouble(sum));
        }
        tr.Commit();
        // Set only after the commit, so a nonzero ID assigned here belongs to a payment that is
        // really stored.
        ResultID_Payment = id;
        setResult(QDialog::Accepted);
        CreateHintI(QStringLiteral("Сумма сохранена"), QStringLiteral("Внесение оплаты"), 5);
        accept();
        return true;
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при пробитии и сохранении выплаты"));
        return false;
    }
}
