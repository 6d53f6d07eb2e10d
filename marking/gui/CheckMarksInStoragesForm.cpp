/*
 * Builds the window that lists the marks of incoming invoices and turns its filter widgets into
 * one query. The constructor creates the widgets, then the reasons tree and the actions, and only
 * then restores the saved state, because readState and followLookups work on finished widgets. A
 * refresh runs from Filter through BuildInMarksSQL into a TMarksListQuery, which StartList of the
 * base class takes over. The destructor writes the state back; reading and writing share one table
 * of combos and one list of check boxes, so their settings keys can't drift apart.
 */
#include "marking/gui/CheckMarksInStoragesForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/gui/ComponentUtilsGui.h"
#include "datamodule/DataModule.h"
#include "datamodule/MdlpCodes.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include "marking/gui/MarkingGuiHelpers.h"
#include "core/gui/Prompts.h"

namespace {

// The name goes to the base class, to the settings of the reasons tree and to the form registry,
// so changing it affects all three.
const char* const kCheckMarksInStoragesFormClass = "TCheckMarksInStoragesForm";

// QDateEdit has no empty state, so the minimum date plays the part of "no date": Qt shows the
// special text whenever the value equals the minimum. The text is a single space because an empty
// one would switch this feature off and show the date itself.
QDateEdit* checkMarksInStoragesFormNewDateEdit(QWidget* Parent)
{
    auto* e = new QDateEdit(Parent);
    SetProgramDateFormat(e);
    e->setCalendarPopup(true);
    e->setMinimumDate(kMarkingGuiNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(kMarkingGuiNoDate);
    return e;
}


}  // namespace

TCheckMarksInStoragesForm::TCheckMarksInStoragesForm(QWidget* Parent)
    : TMarksListForm(QString::fromLatin1(kCheckMarksInStoragesFormClass), QStringLiteral("Марки в приходных документах"), Parent)
{
    ActionRefresh = ToolBar1->addAction(QStringLiteral("Открыть"), this, [this] { ActionRefreshExecute(); });
    ActionRefresh->setObjectName(QStringLiteral("ActionRefresh"));
    ActionRefresh->setToolTip(QStringLiteral("Открыть или обновить данные"));
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));

    auto* filters = new QWidget;
    auto* grid = new QGridLayout(filters);
    int row = 0;
    // Places a caption, a widget and an optional "запомнить" box in one grid row and moves on to
    // the next. Fix is the address of a form member, so the new box lands straight in it. FixName
    // becomes the object name, which readState and writeState use as the settings key.
    auto add = [&](const QString& Caption, QWidget* W, QCheckBox** Fix = nullptr, const char* FixName = nullptr) {
        auto* l = new QLabel(Caption, filters);
        grid->addWidget(l, row, 0);
        grid->addWidget(W, row, 1);
        if (Fix) {
            *Fix = new QCheckBox(QStringLiteral("запомнить"), filters);
            (*Fix)->setObjectName(QString::fromLatin1(FixName));
            grid->addWidget(*Fix, row, 2);
        }
        ++row;
        return l;
    };
    // C is a reference to the form member, so the member is set before add receives the returned
    // pointer. Filter passes on the index and not the text, so the order of Items has to agree
    // with what BuildInMarksSQL expects.
    auto combo = [&](QComboBox*& C, const char* Name, const QStringList& Items) {
        C = new QComboBox(filters);
        C->setObjectName(QString::fromLatin1(Name));
        C->addItems(Items);
        return C;
    };
    auto edit = [&](QLineEdit*& E, const char* Name) {
        E = new QLineEdit(filters);
        E->setObjectName(QString::fromLatin1(Name));
        return E;
    };
    try {
        EditMainOrg = new QComboBox(filters);
        EditMainOrg->setObjectName(QStringLiteral("EditMainOrg"));
        add(QStringLiteral("Наше предприятие"), EditMainOrg);
        try {
            // This has its own try block so that a failure to load the organisations is only
            // logged and the remaining filters still get built. Without a data module the helper
            // receives a null database.
            new TMDLPOurOrgsHelper(EditMainOrg, true, DM() ? DM()->FibDB() : nullptr);
        } catch (const Exception& e) {
            AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
        }
        EditStorage = new TznComboEdit(filters);
        EditStorage->setObjectName(QStringLiteral("EditStorage"));
        // Both reference fields use the same element class; only the filter name separates
        // storages from suppliers. The returned element later gives Filter the ID of the chosen
        // entry.
        StorageElement = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
        add(QStringLiteral("- склад"), EditStorage);
        EditOrg = new TznComboEdit(filters);
        EditOrg->setObjectName(QStringLiteral("EditOrg"));
        OrgElement = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsSupplier"));
        add(QStringLiteral("- поставщик"), EditOrg);
        // Choosing one of our organisations narrows the storages offered: organisation 15 sets the
        // filter string to "15", while 0 or an item without data clears it. The connection is made
        // after the list was filled, so index changes during filling don't reach this handler.
        connect(EditMainOrg, &QComboBox::currentIndexChanged, this, [this] {
            const qint64 org = EditMainOrg->currentData().toLongLong();
            if (StorageElement) StorageElement->SetFilterStringNum(2, org != 0 ? QString::number(org) : QString());
        });
        auto* dates = new QWidget(filters);
        auto* dl = new QHBoxLayout(dates);
        dl->setContentsMargins(0, 0, 0, 0);
        EditMinDate = checkMarksInStoragesFormNewDateEdit(dates);
        EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
        EditMaxDate = checkMarksInStoragesFormNewDateEdit(dates);
        EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
        dl->addWidget(EditMinDate);
        dl->addWidget(EditMaxDate);
        // One box serves both date fields, but only the start of the period is stored; the end
        // date is blank each time the window opens.
        add(QStringLiteral("- период приходов"), dates, &CheckFixMinDate, "CheckFixMinDate");
        add(QStringLiteral("- № накладной внутренний"), edit(EditNumDoc, "EditNumDoc"));
        add(QStringLiteral("- № накладной поставщика"), edit(EditNumDocOrg, "EditNumDocOrg"));
        add(QStringLiteral("- ID накладной"), edit(EditID_INVOICE, "EditID_INVOICE"));
        add(QStringLiteral("- фильтр по маркировке"), combo(EditIsMarking, "EditIsMarking", InMarksIsMarkingItems()), &CheckFixIsMarking,
            "CheckFixIsMarking");
        add(QStringLiteral("- текущий статус"), combo(EditIOStatus, "EditIOStatus", InMarksIOStatusItems()), &CheckFixIOSTATUS, "CheckFixIOSTATUS");
        add(QStringLiteral("- тип отправки"), combo(EditSent_type, "EditSent_type", InMarksSentTypeItems()), &CheckFixSend_Type, "CheckFixSend_Type");
        add(QStringLiteral("- фильтр по товарному коду (ID)"), edit(EditID_GOODS, "EditID_GOODS"));
        add(QStringLiteral("- фильтр по товарному коду (симв.)"), edit(EditCODE_GOODS, "EditCODE_GOODS"));
        add(QStringLiteral("- фильтр по наименованию товара (или его части)"), edit(EditNameGoods, "EditNameGoods"));
        add(QStringLiteral("- SGTIN (часть, если короче 27 символов, или со знаком %)"), edit(EditSGTIN, "EditSGTIN"));
        add(QStringLiteral("- SSCC или групповой код (часть, если короче 18 символов, или со знаком %)"), edit(EditSSCC, "EditSSCC"));
        add(QStringLiteral("- фильтр групп маркировки"), combo(EditMarksGroups, "EditMarksGroups", InMarksGroupsItems()), &CheckFixMarksGroups,
            "CheckFixMarksGroups");
        add(QStringLiteral("- фильтр групповых кодов (SSCC, КИТУ)"), combo(EditMarksSSCC, "EditMarksSSCC", InMarksSSCCItems()), &CheckFixMarksSSCC,
            "CheckFixMarksSSCC");
        add(QStringLiteral("- результат последнего документа"), combo(EditIOLASTOPERRESULT, "EditIOLASTOPERRESULT", InMarksLastResultItems()),
            &CheckFixIOLASTOPERRESULT, "CheckFixIOLASTOPERRESULT");
        add(QStringLiteral("- результат последнего документа: часть текста (можно использовать знак %)"),
            edit(EditIOLastOperResultText, "EditIOLastOperResultText"), &CheckFixIOLastOperResultText, "CheckFixIOLastOperResultText");
        // This box carries its own caption and needs no label, so it bypasses add and has to
        // advance row itself. Without the increment the next filter would land in the same grid
        // row.
        CheckFindOutInvoice = new QCheckBox(QStringLiteral("Найти марку в расходах с её прихода"), filters);
        CheckFindOutInvoice->setObjectName(QStringLiteral("CheckFindOutInvoice"));
        grid->addWidget(CheckFindOutInvoice, row++, 1);
        add(QStringLiteral("- наличие расхода"), combo(EditStatusOutInvoice, "EditStatusOutInvoice", InMarksStatusOutInvoiceItems()),
            &CheckFixStatusOutInvoice, "CheckFixStatusOutInvoice");
        CheckFindInTransferInvoice = new QCheckBox(QStringLiteral("Найти марку в приходах с расходов с её прихода"), filters);
        CheckFindInTransferInvoice->setObjectName(QStringLiteral("CheckFindInTransferInvoice"));
        grid->addWidget(CheckFindInTransferInvoice, row++, 1);
        add(QStringLiteral("- наличие в связанных приходах"),
            combo(EditStatusInTransferInvoice, "EditStatusInTransferInvoice", InMarksStatusInTransferItems()),
            &CheckFixStatusInTransferInvoice, "CheckFixStatusInTransferInvoice");
        // At this point row is one past the last filter. Giving that empty row the stretch lets it
        // take the spare height, so the filters stay packed at the top.
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(1, 1);
        connect(CheckFindOutInvoice, &QCheckBox::toggled, this, [this] { followLookups(); });
        connect(CheckFindInTransferInvoice, &QCheckBox::toggled, this, [this] { followLookups(); });
        auto* scroll = new QScrollArea;
        scroll->setWidget(filters);
        scroll->setWidgetResizable(true);
        ScanSGTIN = EditSGTIN;
        ScanSSCC = EditSSCC;
        BuildCommon(scroll, QStringLiteral("Общие"));

        ListDocReasonsLast = new QTreeWidget;
        ListDocReasonsLast->setObjectName(QStringLiteral("ListDocReasonsLast"));
        // The reasons page goes in after BuildCommon, at index 2; QTabWidget appends the page if
        // that index is out of range.
        Pages->insertTab(2, ListDocReasonsLast, QStringLiteral("Основания приходов"));
        try {
            // If this constructor throws, DocReasons stays null, which is why the refresh and the
            // destructor test it. The settings name and the list come before RestoreCheckedList,
            // which needs to know where to read and which items to tick.
            DocReasons = new TTreeViewHelperDocReasons(ListDocReasonsLast, DM() ? DM()->FibDB() : nullptr);
            DocReasons->SetSettingsName(QString::fromLatin1(kCheckMarksInStoragesFormClass));
            DocReasons->GenerateList();
            DocReasons->RestoreCheckedList();
        } catch (const Exception& e) {
            AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
        }

        pmMain = new QMenu(this);
        SelectionMenu(pmMain);
        Grid5->SetPopupMenu(pmMain);
        buildActions();
        Pages->setCurrentIndex(1);
        readState();
        // The explicit call is needed because toggled fires only on a change: a box restored as
        // unticked was unticked already, so its dependent combo would otherwise stay enabled.
        followLookups();
        Colours.Read(ClassName());
        ApplyColours();
    } catch (const Exception& e) {
        // An error on the way leaves the window open but partly built, with the widgets that were
        // still to come left null.
        AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
    }
}

TCheckMarksInStoragesForm::~TCheckMarksInStoragesForm()
{
    // The child widgets are still alive here, since QWidget deletes them only after this body has
    // run. Exceptions are swallowed because one leaving a destructor would end the program; a
    // failure in one step also skips the steps after it.
    try {
        writeState();
        Colours.Write(ClassName());
        if (DocReasons) DocReasons->SaveCheckedList();
    } catch (const Exception&) {
    }
}

// The two result filters can be edited only while their look-up is switched on. Disabling a combo
// keeps its index, and Filter passes that index on together with the look-up flag.
void TCheckMarksInStoragesForm::followLookups()
{
    const bool out = CheckFindOutInvoice->isChecked(), in = CheckFindInTransferInvoice->isChecked();
    EditStatusOutInvoice->setEnabled(out);
    CheckFixStatusOutInvoice->setEnabled(out);
    EditStatusInTransferInvoice->setEnabled(in);
    CheckFixStatusInTransferInvoice->setEnabled(in);
}

namespace {

// Ties a settings key to a combo and to the box that decides whether its value is restored. Member
// pointers let one static table serve any instance, and they need the widgets to be public because
// the table lives outside the class.
struct TCheckMarksInStoragesFormStoredIndex {
    const char* Key;
    QComboBox* TCheckMarksInStoragesForm::*Combo;
    QCheckBox* TCheckMarksInStoragesForm::*Fix;
};

// The keys are independent of the object names, for example "SentType" for EditSent_type. Renaming
// a key loses the stored choice, and since an index is stored, reordering the items of a combo
// changes what an old value selects.
const TCheckMarksInStoragesFormStoredIndex kCheckMarksInStoragesFormStored[] = {
    {"IOSTATUS", &TCheckMarksInStoragesForm::EditIOStatus, &TCheckMarksInStoragesForm::CheckFixIOSTATUS},
    {"SentType", &TCheckMarksInStoragesForm::EditSent_type, &TCheckMarksInStoragesForm::CheckFixSend_Type},
    {"IsMarking", &TCheckMarksInStoragesForm::EditIsMarking, &TCheckMarksInStoragesForm::CheckFixIsMarking},
    {"StatusOutInvoice", &TCheckMarksInStoragesForm::EditStatusOutInvoice, &TCheckMarksInStoragesForm::CheckFixStatusOutInvoice},
    {"StatusInTransferInvoice", &TCheckMarksInStoragesForm::EditStatusInTransferInvoice,
     &TCheckMarksInStoragesForm::CheckFixStatusInTransferInvoice},
    {"MarksGroups", &TCheckMarksInStoragesForm::EditMarksGroups, &TCheckMarksInStoragesForm::CheckFixMarksGroups},
    {"MarksSSCC", &TCheckMarksInStoragesForm::EditMarksSSCC, &TCheckMarksInStoragesForm::CheckFixMarksSSCC},
    {"IOLASTOPERRESULT", &TCheckMarksInStoragesForm::EditIOLASTOPERRESULT, &TCheckMarksInStoragesForm::CheckFixIOLASTOPERRESULT},
};

// Besides the "запомнить" boxes this includes the two look-up boxes, whose own state is remembered
// unconditionally. Callers dereference each pointer, so the filters must be built first. A new box
// has to be added here to be saved.
QList<QCheckBox*> stateBoxes(const TCheckMarksInStoragesForm* F)
{
    return {F->CheckFixMinDate,        F->CheckFixIOSTATUS,           F->CheckFixSend_Type,        F->CheckFixIsMarking,
            F->CheckFixStatusOutInvoice, F->CheckFixStatusInTransferInvoice, F->CheckFixMarksGroups, F->CheckFixMarksSSCC,
            F->CheckFixIOLASTOPERRESULT, F->CheckFixIOLastOperResultText, F->CheckFindOutInvoice,  F->CheckFindInTransferInvoice};
}

}  // namespace

void TCheckMarksInStoragesForm::readState()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    const QString s = ClassName();
    // The boxes are restored first because they decide which of the values below are read. With
    // nothing stored they come up unticked and the fields keep their initial contents.
    for (QCheckBox* c : stateBoxes(this)) c->setChecked(ini->ReadBool(s, c->objectName(), false));
    if (CheckFixMinDate->isChecked()) {
        const TDateTime d = ini->ReadDate(s, QStringLiteral("mindataprih"), 0);
        // Zero is what writeState stores for a blank start date, so it leaves the field blank.
        if (d > 0) EditMinDate->setDate(DateTimeToQDate(d));
    }
    for (const TCheckMarksInStoragesFormStoredIndex& st : kCheckMarksInStoragesFormStored) {
        QComboBox* c = this->*st.Combo;
        if ((this->*st.Fix)->isChecked()) {
            const int i = ini->ReadInteger(s, QString::fromLatin1(st.Key), 0);
            // The range check covers a list that has become shorter: a stored 7 in a combo of five
            // items is ignored and the current choice stays.
            if (i >= 0 && i < c->count()) c->setCurrentIndex(i);
        }
    }
    if (CheckFixIOLastOperResultText->isChecked())
        EditIOLastOperResultText->setText(ini->ReadString(s, QStringLiteral("IOLASTOPERRESULTTEXT"), QString()));
    if (auto* split = findChild<QSplitter*>(QStringLiteral("PanelSum"))) {
        // The lower pane gets the stored height but at least 50, so a stored 30 becomes 50 and the
        // pane can't come back collapsed. QSplitter scales the sizes to the space it has, which
        // makes 400 a proportion and not a fixed height.
        const int h = std::max(50, ini->ReadInteger(s, QStringLiteral("splitter"), 120));
        split->setSizes({400, h});
    }
}

void TCheckMarksInStoragesForm::writeState()
{
    TAppIniFile* ini = AppIniFile();
    // CheckFixMinDate is the first remembering box the constructor creates; null means
    // construction stopped before the date row, and there is nothing to save.
    if (!ini || !CheckFixMinDate) return;
    const QString s = ClassName();
    for (QCheckBox* c : stateBoxes(this)) ini->WriteBool(s, c->objectName(), c->isChecked());
    const QDate min = markingGuiDateOf(EditMinDate);
    ini->WriteDate(s, QStringLiteral("mindataprih"), min.isValid() ? QDateToDateTime(min) : 0);
    // Values are written whether or not their box is ticked; the box matters only on reading.
    // Unticking it therefore stops the restoring but doesn't erase the value.
    for (const TCheckMarksInStoragesFormStoredIndex& st : kCheckMarksInStoragesFormStored) ini->WriteInteger(s, QString::fromLatin1(st.Key), (this->*st.Combo)->currentIndex());
    ini->WriteString(s, QStringLiteral("IOLASTOPERRESULTTEXT"), EditIOLastOperResultText->text());
    if (auto* split = findChild<QSplitter*>(QStringLiteral("PanelSum")))
        if (split->sizes().size() > 1) ini->WriteInteger(s, QStringLiteral("splitter"), std::max(50, split->sizes().at(1)));
}

// Takes a snapshot of the widgets without checking it; input errors surface later, when
// BuildInMarksSQL works on the result.
TInMarksFilter TCheckMarksInStoragesForm::Filter() const
{
    TInMarksFilter f;
    f.MinDate = markingGuiDateOf(EditMinDate);
    f.MaxDate = markingGuiDateOf(EditMaxDate);
    f.Storage = StorageElement ? StorageElement->IDInt() : 0;
    // An ID of 0 means no entry was picked, so the typed text is used as a name instead. A picked
    // entry wins: with ID 42 StorageName is left unset. The supplier below follows the same rule.
    if (f.Storage == 0) f.StorageName = EditStorage->text();
    f.Org = OrgElement ? OrgElement->IDInt() : 0;
    if (f.Org == 0) f.OrgName = EditOrg->text();
    f.NumberDoc = EditNumDoc->text();
    f.NumberDocOrg = EditNumDocOrg->text();
    f.InvoiceID = EditID_INVOICE->text();
    f.GoodsID = EditID_GOODS->text();
    f.CodeGoods = EditCODE_GOODS->text();
    f.NameGoods = EditNameGoods->text();
    f.SGTIN = EditSGTIN->text();
    f.SSCC = EditSSCC->text();
    f.IOStatus = EditIOStatus->currentIndex();
    f.SentType = EditSent_type->currentIndex();
    f.MainOrg = EditMainOrg->currentData().toLongLong();
    f.IsMarking = EditIsMarking->currentIndex();
    f.MarksGroups = EditMarksGroups->currentIndex();
    f.MarksSSCC = EditMarksSSCC->currentIndex();
    f.FindOutInvoice = CheckFindOutInvoice->isChecked();
    f.StatusOutInvoice = EditStatusOutInvoice->currentIndex();
    f.FindInTransferInvoice = CheckFindInTransferInvoice->isChecked();
    f.StatusInTransferInvoice = EditStatusInTransferInvoice->currentIndex();
    f.LastOperResult = EditIOLASTOPERRESULT->currentIndex();
    f.LastOperResultText = EditIOLastOperResultText->text();
    // Without a settings object the field keeps the default of the structure.
    if (TAppIniFile* ini = AppIniFile()) f.Pow10AsDecimal = ini->Pow10AsDecimal();
    return f;
}

void TCheckMarksInStoragesForm::ActionRefreshExecute()
{
    // A refresh requested while a query is still running is dropped, not queued.
    if (Busy()) return;
    TMarksListQuery q;
    try {
        TInMarksFilter f = Filter();
        TIDArray ids;
        // With no reason or every reason ticked no condition is added, so the list isn't narrowed
        // by reason. Otherwise the ticked IDs go into ids and must travel with the SQL as q.IDArr.
        // The prefix "i." has to match the table alias in the statement built by BuildInMarksSQL.
        if (DocReasons && DocReasons->CheckedCount() > 0 && !DocReasons->CheckedAll())
            f.DocReasonsCondition = DocReasons->GenCheckedSQL(QStringLiteral("i.id_doc_reasons"), &ids);
        const TInMarksSQL s = BuildInMarksSQL(f);
        q.SQL = s.SQL;
        q.Params = s.Params;
        q.IDArr = ids.Lists;
    } catch (const EInputError& e) {
        // Wrong input in a filter is reported on its own, without the error title used for other
        // failures, and nothing is started, so the list on screen stays as it was.
        CreateHintW(e.Message());
        return;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при открытии реестра входящих документов МДЛП"));
        return;
    }
    q.WaitText = QStringLiteral("Идет сбор данных по маркам в приходных документах");
    // The last document's scheme named on the thread, row by row.
    q.PostRecord = &MarksNameLastDocument;
    // The query is moved into StartList, so q must not be used after this call.
    StartList(std::move(q), QStringLiteral("Ошибка вывода марок во входящих документах"));
}

void TCheckMarksInStoragesForm::SetDefaultColumns()
{
    // Each entry holds a field name, a caption and a width. The field names have to match those
    // the list's data delivers, so a field renamed in the query must be renamed here too.
    AddDefaultColumns({{"DATE_DOC", "Дата", 75},
                         {"NUMBER_DOC", "Номер", 50},
                         {"NAME", "Товар", 190},
                         {"ISMARKING", "М", 22},
                         {"SGTIN", "SGTIN", 215},
                         {"BOXNUMBER", "SSCC", 140},
                         {"IO_STATUS_TEXT", "Статус", 140},
                         {"SENT_TYPE_NAME", "Тип акцепта", 110},
                         {"IO_LAST_DOC_TYPE", "Посл. док.", 60},
                         {"IO_LAST_DOC_TYPE_NAME", "Последний документ", 170},
                         {"IO_LAST_OPER_RESULT_NAME", "Результат", 70},
                         {"NAME_STORAGE", "Склад", 140},
                         {"NAME_ORG", "Поставщик", 130},
                         {"NAME_DOC_REASONS", "Основание", 100},
                         {"CODE_GOODS", "Код", 60},
                         {"SERIA", "Серия", 60},
                         {"BALANCE_STRING", "Остаток", 55},
                         {"SENDER_ID", "МДЛП отправителя", 120},
                         {"SENDER_STORAGE_ID", "Адрес отправителя", 110},
                         {"RECEIVER_ID", "МДЛП получателя", 120},
                         {"RECEIVER_STORAGE_ID", "Адрес получателя", 110},
                         {"OUT_INVOICE_TEXT", "Расход", 150},
                         {"IN_TR_INVOICE_TEXT", "Приход переброса", 150},
                         {"BARCODE", "Марка", 200}});
}

void RegisterCheckMarksInStoragesForm()
{
    RegisterProjectForm(
        QString::fromLatin1(kCheckMarksInStoragesFormClass),
        [](QObject* owner) -> QObject* { return new TCheckMarksInStoragesForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("МАРКИРОВКА:CHECKMARKS"));
}
