/*
 * Three lookup windows query GIS MT: for the contents of a group mark, for details of one or more
 * codes, and for the movement of a single code. A shared base builds the inputs, grid and log, and
 * stores the organisation and splitter position between openings. The button or Enter starts Run,
 * which checks the input, detaches the grid, asks GisMTClient, logs the reply or error and ends in
 * ShowTable, which attaches the table again. The window owns the table, so the grid must let go of
 * it before it is replaced or destroyed. Registration ties each window to an access right.
 */
#include "marking/gui/GisMTQueryForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/OutsideText.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/GisMtCodes.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/GisMTClient.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// These literals hold Cyrillic text, so they have to be converted with QString::fromUtf8;
// fromLatin1, used below for the ASCII class and field names, would garble them.
const char* const kRightBoxInfo = "МАРКИРОВКА:GISMT:QUERY_BOXINFO";
const char* const kGisMTQueryFormsRightQueryMark = "МАРКИРОВКА:GISMT:QUERY_MARK";
const char* const kCheckError = "Ошибка при проверке марки";

// The sorted product-group names with an empty first item.
QStringList groupNames()
{
    // Groups without a name are left out, so the blank item prepended below is the only empty one.
    QStringList names;
    for (const TNameREC& r : TGisMTUtils::ProductGroups())
        if (!r.NAME.isEmpty())
            names << r.NAME;
    // The comparison follows the user's locale, and the blank goes in after sorting so that it is
    // sure to be index 0. groupCodeChanged relies on that index meaning "no group".
    std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) { return A.localeAwareCompare(B) < 0; });
    names.prepend(QString());
    return names;
}

}  // namespace

// ---------------------------------------------------------------- the common part

TGisMTLookupFormBase::TGisMTLookupFormBase(QWidget* Parent, const char* ClassName, const QString& Caption,
                                           bool WithGroup, bool GroupReadOnly, const QString& InputCaption)
    : QWidget(Parent), m_class(QString::fromLatin1(ClassName)), m_table(std::make_unique<TClientDataSet>())
{
    // Closing the window deletes it, which is also the moment the destructor saves the settings.
    // Instances must therefore be created with new, as the factories in RegisterGisMTQueryForms
    // do.
    setAttribute(Qt::WA_DeleteOnClose);
    // The object name is the class name without its leading T, for example "GisMTBoxInfoForm"; the
    // settings section keeps the full name.
    setObjectName(m_class.mid(1));
    setWindowTitle(Caption);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    EditOurOrg = new QComboBox(this);
    EditOurOrg->setObjectName(QStringLiteral("EditOurOrg"));
    form->addRow(QStringLiteral("Организация:"), EditOurOrg);
    // The group widgets exist only in windows built with WithGroup. Code that touches LabGroupCode
    // or EditGISMT_GROUP_NAME, such as InputReady, must not be called from a window built without
    // them.
    if (WithGroup) {
        auto* groupRow = new QHBoxLayout;
        EditGISMT_GROUP_NAME = new QComboBox(this);
        EditGISMT_GROUP_NAME->setObjectName(QStringLiteral("EditGISMT_GROUP_NAME"));
        // The list is filled before the signals are connected. Adding the first item changes the
        // current index, and groupNameChanged would then run while LabGroupCode has not been
        // created yet.
        EditGISMT_GROUP_NAME->addItems(groupNames());
        groupRow->addWidget(EditGISMT_GROUP_NAME, 1);
        LabGroupCode = new QLineEdit(this);
        LabGroupCode->setObjectName(QStringLiteral("LabGroupCode"));
        // When read-only, the code can change only through the name list; otherwise the user may
        // type a code and the name follows it.
        LabGroupCode->setReadOnly(GroupReadOnly);
        LabGroupCode->setMaximumWidth(160);
        groupRow->addWidget(LabGroupCode);
        form->addRow(QStringLiteral("Товарная группа:"), groupRow);
        connect(EditGISMT_GROUP_NAME, &QComboBox::currentIndexChanged, this, [this] { groupNameChanged(); });
        connect(LabGroupCode, &QLineEdit::textChanged, this, [this] { groupCodeChanged(); });
    }
    auto* inputRow = new QHBoxLayout;
    EditInput = new QLineEdit(this);
    inputRow->addWidget(EditInput, 1);
    BtnOpen = new QPushButton(QStringLiteral("Выполнить"), this);
    BtnOpen->setObjectName(QStringLiteral("BtnOpen"));
    BtnOpen->setToolTip(QStringLiteral("Выполнить запрос/отправить данные"));
    // Enter in the input already starts Run through returnPressed. Inside a dialog an auto-default
    // button would react to the same key as well.
    BtnOpen->setAutoDefault(false);
    inputRow->addWidget(BtnOpen);
    form->addRow(InputCaption, inputRow);
    LabCount = new QLabel(this);
    LabCount->setObjectName(QStringLiteral("LabCount"));
    top->addWidget(LabCount);
    // The grid and the log are created here but not placed in the layout; each derived constructor
    // puts them into its own splitter, in its own order.
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    connect(BtnOpen, &QPushButton::clicked, this, [this] { Run(); });
    connect(EditInput, &QLineEdit::returnPressed, this, [this] { Run(); });
    m_receiver = new TznBarCodeScanerReceiver(this);
    // A scan only fills the input and does not start the query; the user still presses Enter or
    // the button.
    m_receiver->OnBarCode = [this](QString& Code) {
        // The scanned code replaces the input and goes to no other window.
        EditInput->setText(Code);
        Code.clear();
    };
    // Without a data module or database the window still opens, but the organisation list stays
    // without its helper and OrgID returns 0.
    TFbDatabase* db = DM() ? DM()->GetFibDB() : nullptr;
    if (db) {
        m_orgs = new TMDLPOurOrgsHelper(EditOurOrg, false, db);
        // The first organisation is only the fallback: the saved one, read just below, replaces it
        // when there is one. The order of these two steps matters.
        if (EditOurOrg->count() > 0)
            EditOurOrg->setCurrentIndex(0);
    }
    if (TAppIniFile* ini = AppIniFile()) {
        // Zero stands for "nothing saved" and leaves the current choice alone.
        const int64_t org = ini->ReadInt64(m_class, QStringLiteral("OurOrg"), 0);
        if (org != 0)
            SetOrgID(org);
    }
    resize(1000, 620);
}

// Saves the choices under the same section and keys that the constructor and AddSplit read, so a
// key renamed in one place must be renamed in the other.
TGisMTLookupFormBase::~TGisMTLookupFormBase()
{
    // m_table is a member and is destroyed right after this body, while the grid is a child widget
    // that lives until the QWidget base destructor. Without this line the grid would point to a
    // freed table in between.
    Grid->SetDataSet(nullptr);
    if (TAppIniFile* ini = AppIniFile()) {
        // A 64-bit identifier, stored whole.
        ini->WriteInt64(m_class, QStringLiteral("OurOrg"), OrgID());
        // Only the second pane's size is kept, under the splitter's object name. The checks cover
        // a window whose splitter was not built or does not have exactly two panes.
        if (m_split && m_split->sizes().size() == 2)
            ini->WriteInteger(m_class, m_split->objectName(), m_split->sizes().at(1));
    }
}

int64_t TGisMTLookupFormBase::OrgID() const { return m_orgs ? m_orgs->GetID() : 0; }

// Zero is ignored, so a caller cannot clear the selection this way; without the helper the call
// does nothing.
void TGisMTLookupFormBase::SetOrgID(int64_t ID)
{
    if (m_orgs && ID != 0)
        m_orgs->SetID(ID);
}

// Puts the cursor in the input at each showing, so that typing can start at once.
void TGisMTLookupFormBase::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    EditInput->setFocus();
}

// Carries the chosen name over to the code field; the blank item gives an empty code. The opposite
// direction is groupCodeChanged.
void TGisMTLookupFormBase::groupNameChanged()
{
    // Each side is written only when it differs, and without calling the other back.
    const QString name = EditGISMT_GROUP_NAME->currentText();
    const QString code = name.isEmpty() ? QString() : TGisMTUtils::GetCode(TGisMTUtils::ProductGroups(), name, true);
    if (LabGroupCode->text() != code) {
        // With its signals on, the field would call groupCodeChanged, which looks the name up
        // again from the code and could move the list away from what the user has just picked.
        const QSignalBlocker block(LabGroupCode);
        LabGroupCode->setText(code);
    }
}

// Runs on each change of the code text, so it also sees half-typed codes.
void TGisMTLookupFormBase::groupCodeChanged()
{
    const QString code = LabGroupCode->text().trimmed();
    const QString name = code.isEmpty() ? QString() : TGisMTUtils::GetName(TGisMTUtils::ProductGroups(), code, true);
    if (EditGISMT_GROUP_NAME->currentText() != name) {
        // The blocker protects the typing. Suppose the first digit of a two-digit code matches no
        // item: the list moves to the blank one, and groupNameChanged, if called, would find an
        // empty name and wipe the digit.
        const QSignalBlocker block(EditGISMT_GROUP_NAME);
        const int i = EditGISMT_GROUP_NAME->findText(name);
        // findText returns -1 for a name that is not in the list; max turns that into 0, the blank
        // item, instead of leaving the list with no current item.
        EditGISMT_GROUP_NAME->setCurrentIndex(std::max(i, 0));
    }
}

void TGisMTLookupFormBase::Log(const QString& Line) { MemoLog->appendPlainText(Line); }

// Called from a derived constructor, once the grid and log exist. First and Second decide the
// layout and also what is remembered, since the destructor stores the size of Second only. Name
// serves both as object name and as settings key, so it must differ from the other keys of the
// section, such as OurOrg.
void TGisMTLookupFormBase::AddSplit(Qt::Orientation Orientation, const char* Name, QWidget* First, QWidget* Second,
                                    int FirstSize, int DefaultSecond, int MinSecond, int MaxSecond)
{
    m_split = new QSplitter(Orientation, this);
    m_split->setObjectName(QString::fromLatin1(Name));
    m_split->addWidget(First);
    m_split->addWidget(Second);
    TAppIniFile* ini = AppIniFile();
    // The saved size is forced into the range before use. With limits 50 and 3000, a pane that was
    // collapsed and saved as 0 comes back 50 wide, so the user can still find it. Without a
    // settings file the default is taken as it is.
    const int second = ini ? std::clamp(ini->ReadInteger(m_class, QString::fromLatin1(Name), DefaultSecond), MinSecond, MaxSecond)
                           : DefaultSecond;
    // QSplitter shares out the real space in proportion to these numbers, so FirstSize is a
    // relative weight and not a fixed width.
    m_split->setSizes({FirstSize, second});
    layout()->addWidget(m_split);
}

// Common check for the windows with a product group: it reports the first missing value and
// returns false. It reads LabGroupCode without a null test, so the history window, built without a
// group, does its own check in Run.
bool TGisMTLookupFormBase::InputReady()
{
    // The log is cleared even if the check then fails, so an old reply does not stay beside the
    // new alert.
    MemoLog->clear();
    if (EditInput->text().trimmed().isEmpty()) {
        Alert(QStringLiteral("Не указан код марки для проверки"), QString::fromUtf8(kCheckError), 10);
        return false;
    }
    if (LabGroupCode->text().trimmed().isEmpty()) {
        Alert(QStringLiteral("Не указан код товарной группы для проверки"), QString::fromUtf8(kCheckError), 10);
        return false;
    }
    return true;
}

// Keeps the text and header in the public fields before showing the hint, so the last message can
// be read from the window afterwards.
void TGisMTLookupFormBase::Alert(const QString& Text, const QString& Header, int Sec)
{
    LastMessage = Text;
    LastHeader = Header;
    CreateHintE(Text, Header, Sec);
}

// Final step of each query, after success and failure alike. It attaches the table, rebuilds the
// columns from the list in the given order and shows the record count.
void TGisMTLookupFormBase::ShowTable(std::initializer_list<std::pair<const char*, const char*>> Columns)
{
    Grid->SetDataSet(m_table.get());
    Grid->Columns().Clear();
    for (const auto& [field, title] : Columns) {
        // A field the table does not have gets no column, so the callers can list every field they
        // know how to title, whatever a particular reply has filled.
        if (!m_table->FindField(QString::fromLatin1(field)))
            continue;
        TznColumn* c = Grid->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
    }
    // The table may be inactive, for instance when a query failed before opening it. Then the
    // cursor is not moved and the count shows 0.
    if (m_table->Active())
        m_table->First();
    LabCount->setText(QStringLiteral("Записей: ") + QString::number(m_table->Active() ? m_table->RecordCount() : 0));
}

// ---------------------------------------------------------------- box

TGisMTBoxInfoForm::TGisMTBoxInfoForm(QWidget* Parent)
    : TGisMTLookupFormBase(Parent, "TGisMTBoxInfoForm", QStringLiteral("Проверка групповой марки в ГИС-МТ"), true, true,
                           QStringLiteral("Групповая марка:"))
{
    EditInput->setObjectName(QStringLiteral("EditBox"));
    // The log on the left, the grid in the right panel (its width remembered).
    AddSplit(Qt::Horizontal, "splitterRight", MemoLog, Grid, 600, 380, 50, 3000);
}

// The table is built here from the nested codes in the result, unlike the other two windows, which
// hand theirs to the client to fill.
void TGisMTBoxInfoForm::Run()
{
    if (!InputReady())
        return;
    // Must come before m_table is replaced below, as the grid would otherwise keep a pointer to
    // the deleted table. It also keeps the grid out of the way while rows are appended.
    Grid->SetDataSet(nullptr);
    try {
        TGisMTBoxInfo r;
        {
            // The inner block ends the wait notice before the results are logged. If the request
            // throws, unwinding removes the notice before the catch block shows its alert.
            TMyWait wait(QStringLiteral("Идет сбор данных по марке"), this);
            m_table = std::make_unique<TClientDataSet>();
            m_table->FieldDefs.Add(QStringLiteral("barcode"), ftWideString, 1000);
            // The new empty table is opened before the request, so a failed request ends with
            // "Записей: 0" and not with the rows of the previous mark.
            m_table->CreateDataSet();
            r = GisMTClient().GetBoxInfo(OrgID(), LabGroupCode->text().trimmed(), EditInput->text());
        }
        // An error reported inside the result does not stop the method: the type, status, count
        // and nested codes that did arrive are still shown. Only an exception skips them.
        if (!r.ErrorMessage.isEmpty())
            Log(QStringLiteral("Ошибка: ") + r.ErrorMessage);
        if (!r.GeneralPackageType.isEmpty())
            Log(QStringLiteral("Тип: ") + TGisMTUtils::GetName(TGisMTUtils::PackageTypes(), r.GeneralPackageType, false) +
                QStringLiteral(" (") + r.GeneralPackageType + u')');
        if (!r.Status.isEmpty())
            Log(QStringLiteral("Статус: ") + TGisMTUtils::GetName(TGisMTUtils::CisStatuses(), r.Status, false) +
                QStringLiteral(" (") + r.Status + u')');
        // The count is also written when the result carries an error, so an error with no nested
        // codes still gives "Вложенных позиций: 0". With neither an error nor codes the line is
        // left out.
        if (!r.ErrorMessage.isEmpty() || !r.DownArr.isEmpty())
            Log(QStringLiteral("Вложенных позиций: ") + QString::number(r.DownArr.size()));
        if (!r.Info.isEmpty()) {
            // A blank line separates the raw reply from the summary, but only if this run has
            // already logged something; InputReady emptied the log at the start.
            if (!MemoLog->toPlainText().isEmpty())
                Log(QString());
            Log(QStringLiteral("Ответ сервера: "));
            Log(OutsideTextForLog(r.Info));
        }
        for (const QString& c : r.DownArr)
            m_table->AppendRecord({Variant(c)});
    } catch (const std::exception& e) {
        const QString text = GisMTErrorText(e);
        Log(QStringLiteral("Ошибка: ") + text);
        Alert(text, QString::fromUtf8(kCheckError), 10);
    }
    ShowTable({{"barcode", "Марка"}});
}

// ---------------------------------------------------------------- code information

TGisMTCisInfoForm::TGisMTCisInfoForm(QWidget* Parent)
    : TGisMTLookupFormBase(Parent, "TGisMTCisInfoForm", QStringLiteral("Проверка марки в ГИС-МТ"), true, false,
                           QStringLiteral("Марки (через '|'):"))
{
    EditInput->setObjectName(QStringLiteral("EditCis"));
    // Here the log is the second pane, so its height is the size that is remembered; in the box
    // window it is the grid's width.
    AddSplit(Qt::Vertical, "splitterBottom", Grid, MemoLog, 450, 120, 20, 2000);
}

// The same table object is reused for each query and handed to the client, so the grid is detached
// first and attached again by ShowTable.
void TGisMTCisInfoForm::Run()
{
    if (!InputReady())
        return;
    Grid->SetDataSet(nullptr);
    try {
        QString reply;
        {
            TMyWait wait(QStringLiteral("Идет сбор данных по марке"), this);
            QStringList codes;
            // Spaces around each code are dropped, but empty parts are kept: "A | B|" gives "A",
            // "B" and an empty string, and all three are passed on.
            for (const QString& c : EditInput->text().split(u'|'))
                codes << c.trimmed();
            GisMTClient().GetCISInfo(OrgID(), LabGroupCode->text().trimmed(), codes, m_table.get(), reply);
        }
        Log(QStringLiteral("Ответ сервера: ") + OutsideTextForLog(reply));
    } catch (const std::exception& e) {
        const QString text = GisMTErrorText(e);
        Log(QStringLiteral("Ошибка: ") + text);
        Alert(text, QString::fromUtf8(kCheckError), 10);
    }
    // Also runs after an exception, and then shows whatever the table holds at that point.
    ShowTable({{"CIS", "КИЗ"},
               {"GTIN", "GTIN"},
               {"PRODUCT_NAME", "Наименование продукта"},
               {"PRODUCT_GROUP_NAME", "Товарная группа|Наименование"},
               {"PRODUCT_GROUP", "Товарная группа|Код"},
               {"OWNER_INN", "Собственник|ИНН"},
               {"OWNER_NAME", "Собственник|Наименование"},
               {"OWNER_MOD", "Собственник|МОД"},
               {"OWNER_MOD_ID", "Собственник|Код МОД"},
               {"KPP", "Собственник|КПП"},
               {"ADDRESS", "Собственник|Адрес"},
               {"FIAS_ID", "Собственник|ФИАС"},
               {"PRODUCER_INN", "Российский производитель в МОТП|ИНН"},
               {"PRODUCER_NAME", "Российский производитель в МОТП|Наименование"},
               {"PRODUCED_DT", "Дата производства"},
               {"EMISSION_DT", "Эмиссия|Дата"},
               {"EMISSION_TYPE_NAME", "Эмиссия|Тип|Наименование"},
               {"EMISSION_TYPE_NAME", "Эмиссия|Тип|Код"},
               {"UNIT_NAME", "Тип упаковки"},
               {"BRAND", "Бренд"},
               {"STATUS_NAME", "Статус"},
               {"STATUS_EX_NAME", "Статус доп."},
               {"TN_VED", "Код ТН ВЭД"},
               {"TN_VED_GROUP", "Код ТН ВЭД 4-зн."},
               {"OGVS", "Заблокировано органами"},
               {"TURNOVER_TYPE_NAME", "Тип отгрузки"},
               {"TYPE_DOC_NAME", "Документ соответствия|Тип"},
               {"NUMBER_DOC", "Документ соответствия|Номер"},
               {"DATE_DOC", "Документ соответствия|Дата"},
               {"WELL_NUMBER", "Номер скважины"},
               {"INDEX_DOC", "Разрешительная документация|Индекс"},
               {"STATUS_GROUP", "Разрешительная документация|Статус"},
               {"STATUS_GROUP_DESCR", "Разрешительная документация|Описание статуса"},
               {"CERT_DOC", "Разрешительная документация|Документ"},
               {"CERT_DOC_REQ_DETAILS", "Требования к документам"},
               {"IS_REQUIRED", "Обязательна"},
               {"CHILD_CIS_ARR", "Аггрегирование|Дочерние КИЗ"},
               {"PARENT_CIS", "Аггрегирование|Родительский КИЗ"},
               {"PRICE_MAX", "Макс.цена розницы (коп.)"},
               {"MIN_GTIN_COP", "Мин.цена (коп)"},
               {"VOLUME_SPECIAL_PACK", "Объём спец. упаковки"},
               {"PR_VET_DOC", "Идентификатор ВСД"},
               {"EXPORTER_NAME", "Экспортер"},
               {"EXPIRATION_DT", "Срок годности|Дата"},
               {"EXPIRATIONS", "Срок годности|Сроки"},
               {"EXPIRATION_ST_DT", "Срок годности|Хранения"},
               {"PRODUCT_WEIGHT_GR", "Вес, г"},
               {"IS_VAR_QUANTITY", "Переменный вес"},
               {"PARTIAL_SALE_INFO", "Частичная продажа"},
               {"INNER_UNIT_COUNT", "Единиц внутри"},
               {"SOLD_UNIT_COUNT", "Продано единиц"},
               {"REST", "Остаток"},
               {"CORRECT_REST", "Остаток скорректирован"},
               {"STORAGE_CONDITION_NAME", "Условия хранения|Наименование"},
               {"STORAGE_CONDITION_ID", "Условия хранения|Код"},
               {"WITHDRAW_REASON", "Выбытие|Причина"},
               {"WITHDRAW_REASON_NAME", "Выбытие|Наименование"},
               {"WITHDRAW_REASON_OTHER", "Выбытие|Иная причина"},
               {"MARK_WITHDRAW", "Выбытие|Выведен"},
               {"LICENCE_NUMBER", "Лицензия|Номер"},
               {"LICENCE_DATE", "Лицензия|Дата"},
               {"LICENCES", "Лицензия|Лицензии"},
               {"BATCH_NUMBER", "Номер партии"},
               {"SERIA", "Серия"},
               {"PARTY_NUMBER", "Номер производственной партии"},
               {"PRODUCT_LENGTH_MM", "Длина, мм"},
               {"IS_TRACKING", "Прослеживаемый"},
               {"IS_EXCISABLE_PRODUCT", "Подакцизный"},
               {"EXCISE_PRODUCT_CODE", "Код подакцизного товара"},
               {"MANUFACTURER_INN", "Производитель|ИНН"},
               {"MANUFACTURER_NAME", "Производитель|Наименование"},
               {"IMPORTER_INN", "Импортер вне ЕАЭС|ИНН"},
               {"IMPORTER_NAME", "Импортер вне ЕАЭС|Наименование"},
               {"IS_MULTIPLE_SALES", "Многократная продажа"},
               {"CIS_ERROR_MESSAGE", "Ошибка по КИЗ|Текст"},
               {"CIS_ERROR_CODE", "Ошибка по КИЗ|Код"}});
}

// ---------------------------------------------------------------- code history

TGisMTCisHistoryForm::TGisMTCisHistoryForm(QWidget* Parent)
    : TGisMTLookupFormBase(Parent, "TGisMTCisHistoryForm", QStringLiteral("Движение КИЗ в ГИС-МТ"), false, false,
                           QStringLiteral("Марка или КИЗ:"))
{
    EditInput->setObjectName(QStringLiteral("EditCIS"));
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("Splitter1"));
    m_split->addWidget(Grid);
    m_split->addWidget(MemoLog);
    TAppIniFile* ini = AppIniFile();
    // The size of the log pane is read with the same limits on each opening, so a saved 5 becomes
    // 20; the base destructor writes it back under the splitter's object name, which must stay
    // equal to this key.
    m_split->setSizes({450, ini ? std::clamp(ini->ReadInteger(m_class, QStringLiteral("Splitter1"), 50), 20, 2000) : 50});
    layout()->addWidget(m_split);
}

// Takes a single code and no product group. The text is not split at '|', unlike in the code
// information window.
void TGisMTCisHistoryForm::Run()
{
    const QString cis = EditInput->text().trimmed();
    // Returns before anything is cleared, so after an empty input the previous log and grid remain
    // visible.
    if (cis.isEmpty()) {
        LastMessage = QStringLiteral("Не указана марка или КИЗ");
        LastHeader = QStringLiteral(" ");
        CreateHintW(LastMessage);
        return;
    }
    MemoLog->clear();
    Grid->SetDataSet(nullptr);
    // Declared outside the try block so that the catch block can still log a reply that was
    // received before the exception, for example when it arrived but could not be processed.
    QString reply;
    try {
        // The notice lasts to the end of the try block; on an exception it is gone before the
        // alert appears.
        TMyWait wait(QStringLiteral("Идет поиск информации по движению КИЗ"), this);
        GisMTClient().GetCISHistory(OrgID(), cis, m_table.get(), reply);
        Log(QStringLiteral("Полученный результат запроса: ") + OutsideTextForLog(reply));
    } catch (const std::exception& e) {
        const QString text = GisMTErrorText(e);
        Alert(text, QStringLiteral("Ошибка выполнения запроса"), 5);
        Log(QStringLiteral("Ошибка: ") + text);
        if (!reply.isEmpty())
            Log(QStringLiteral("Полученный результат запроса: ") + OutsideTextForLog(reply));
    }
    ShowTable({{"CIS", "КИЗ"},
               {"GTIN", "GTIN"},
               {"UNIT_NAME", "Тип упаковки"},
               {"OWNER_INN", "Собственник|ИНН"},
               {"OWNER_NAME", "Собственник|Наименование"},
               {"STATUS_NAME", "Статус"},
               {"PRICE_MAX", "Макс.цена продажи"},
               {"CHILD_CIS_ARR", "Дочерние марки"},
               {"PARENT_CIS", "Родительский КИЗ"},
               {"PRODUCER_INN", "Производитель в МОТП|ИНН"},
               {"PRODUCER_NAME", "Производитель в МОТП|Наименование"},
               {"DT", "Отметка времени"},
               {"EMISSION_DT", "Дата эмиссии"},
               {"OPERATION_DT", "Документ|Дата операции"},
               {"DOC_ID", "Документ|Идентификатор"},
               {"PARTIAL_SALE_INFO", "Частичная информация|Продажа"},
               {"INNER_UNIT_COUNT", "Частичная информация|Единиц внутри"},
               {"SOLD_UNIT_COUNT", "Частичная информация|Продано"},
               {"REST", "Остаток|Количество"},
               {"CORRECT_REST", "Остаток|Скорректирован"},
               {"PRODUCT_GROUP_NAME", "Товарная группа"},
               {"MANUFACTURER_INN", "Производитель|ИНН"},
               {"MANUFACTURER_NAME", "Производитель|Наименование"},
               {"TURNOVER_TYPE_NAME", "Тип отгрузки"}});
}

// ---------------------------------------------------------------- registration

void RegisterGisMTQueryForms()
{
    // A repeated call does nothing, so the windows are registered once per run of the program.
    static bool done = false;
    if (done)
        return;
    done = true;
    const TAccessRightInfo box{QString::fromUtf8(kRightBoxInfo), QStringLiteral("Проверка групповой марки в ГИС-МТ"),
                               QStringLiteral("Доступ к меню проверки групповой марки в Гис-МТ"), true, true, 0};
    // The right may already have been registered elsewhere under this key; the test avoids
    // registering it twice.
    if (!AccessRightRegistered(box.Key))
        RegisterAccessRight(box);
    // The factory casts the owner to a widget. An owner that is null or not a widget gives a null
    // parent, and the form then becomes a separate top-level window.
    RegisterProjectForm(QStringLiteral("TGisMTBoxInfoForm"),
                        [](QObject* o) -> QObject* { return new TGisMTBoxInfoForm(qobject_cast<QWidget*>(o)); },
                        QString::fromUtf8(kRightBoxInfo));
    // This window and the history window share one right, so granting or refusing it affects both;
    // the box window has its own.
    RegisterProjectForm(QStringLiteral("TGisMTCisInfoForm"),
                        [](QObject* o) -> QObject* { return new TGisMTCisInfoForm(qobject_cast<QWidget*>(o)); },
                        QString::fromUtf8(kGisMTQueryFormsRightQueryMark));
    RegisterProjectForm(QStringLiteral("TGisMTCisHistoryForm"),
                        [](QObject* o) -> QObject* { return new TGisMTCisHistoryForm(qobject_cast<QWidget*>(o)); },
                        QString::fromUtf8(kGisMTQueryFormsRightQueryMark));
}
