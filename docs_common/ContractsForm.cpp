/*
 * Builds the contract dialog, fills its grid and turns the user's answer into a contract key.
 * SetOrg reads the list, both before the dialog is shown and whenever another organisation is
 * picked in the editor. The current row of Query is the selection: Locate moves it and choose
 * reads it. The buttons leave their outcome in Answer and ChosenID, which ExecContractsForm
 * translates once the dialog has been shown.
 */
#include "docs_common/ContractsForm.h"

#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TGetContractsForm::TGetContractsForm(bool Incoming, QWidget* Parent) : QDialog(Parent), m_incoming(Incoming)
{
    setObjectName(Incoming ? QStringLiteral("GetContractsInForm") : QStringLiteral("GetContractsOutForm"));
    setWindowTitle(Incoming ? QStringLiteral("Договоры с поставщиками") : QStringLiteral("Договоры с покупателями"));
    resize(720, 420);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("- организация"), this));
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
    top->addWidget(EditOrg, 1);
    v->addLayout(top);
    // A pick in the editor reloads the list through this callback. FLoading mutes it while SetOrg
    // itself writes the key, since SetOrg would otherwise be entered again from within.
    FOrgRef = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject,
                            Incoming ? QStringLiteral("FilterIsInOrgs") : QStringLiteral("FilterIsOutOrgs"),
                            [this](TznRefElement*) { if (!FLoading) SetOrg(OrgID()); });
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->OnDblClick = [this](TznDBGrid*) { choose(); };
    v->addWidget(Grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOK = new QPushButton(QStringLiteral("Выбрать"), this);
    BtnNone = new QPushButton(QStringLiteral("Без выбора"), this);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    for (QPushButton* b : {BtnOK, BtnNone, BtnCancel}) buttons->addWidget(b);
    v->addLayout(buttons);
    connect(BtnOK, &QPushButton::clicked, this, [this] { choose(); });
    // Closes as accepted, with key 0; Answer 2 keeps this apart from a cancel, after which the
    // caller's contract stays.
    connect(BtnNone, &QPushButton::clicked, this, [this] {
        Answer = 2;
        ChosenID = 0;
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, [this] {
        Answer = 0;
        reject();
    });
}

int64_t TGetContractsForm::OrgID() const { return FOrgRef->IDInt(); }

void TGetContractsForm::SetOrg(int64_t Org)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The grid is detached while Query is refilled and bound again once the rows are there. If the
    // read raises, it stays detached.
    Grid->SetDataSet(nullptr);
    try {
        // When the call comes from the editor's callback the key is already the same and the
        // editor is left alone; only a call from code with another key changes it.
        if (Org != OrgID()) {
            FLoading = true;
            if (Org != 0) FOrgRef->SetIDInt(Org);
            else FOrgRef->SetID(QString());
            UpdateComboEditText(EditOrg);
            FLoading = false;
        }
        // The organisation is a bound value; without one every counterparty's contracts are listed.
        DM()->Statements().ReadQueryByName(
            &Query,
            QStringLiteral("select a.*, cast(substring(a.comments from 1 for 1000) as varchar(1000)) as comments_text, (select name from db_users where id = a.id_db_users) as name_db_users, "
                           "(select name from orgs where id = a.id_manager) as name_manager, "
                           "(select name from orgs where id = a.id_storage) as name_storage from ") +
                (m_incoming ? QStringLiteral("in_orgs_contracts") : QStringLiteral("out_orgs_contracts")) +
                QStringLiteral(" a where (cast(:id_orgs as bigint) = 0 or a.id_orgs = :id_orgs) order by date_doc desc"),
            {QStringLiteral("id_orgs")}, {Variant(Org)});
        Grid->SetDataSet(&Query);
        struct Col { const char* field; const char* caption; int width; };
        static const Col outCols[] = {{"NUMBER_DOC", "Номер", 90}, {"DATE_DOC", "Дата", 90}, {"COMMENTS_TEXT", "Комментарий", 220},
                                      {"NAME_MANAGER", "Менеджер", 140}, {"NAME_STORAGE", "Склад", 140}};
        static const Col inCols[] = {{"ID", "Код", 60},
                                     {"DATE_DOC", "Дата договора", 90},
                                     {"NUMBER_DOC", "Номер договора", 110},
                                     {"SUMMARY", "Сумма", 90},
                                     {"DATE_START", "Старт договора", 90},
                                     {"DATE_END", "Окончание действия договора", 110},
                                     {"COMMENTS_TEXT", "Комментарии", 200},
                                     {"ID_PUBLIC", "Идентификатор госконтракта", 140}};
        // SetOrg runs again for each organisation picked, so the columns of the previous run have
        // to go first or they would pile up.
        Grid->Columns().Clear();
        auto add = [this](const Col& c) {
            // The statement selects a.*, so the fields depend on the table; a listed field that
            // the result lacks simply gets no column.
            if (!Query.FindField(QString::fromLatin1(c.field))) return;
            TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.field));
            col->Title.Caption = QString::fromUtf8(c.caption);
            col->SetWidth(c.width);
        };
        if (m_incoming)
            for (const Col& c : inCols) add(c);
        else
            for (const Col& c : outCols) add(c);
        Grid->ColumnsChanged();
    } catch (const Exception&) {
        // Both states must be undone before the error goes on: a set FLoading would keep the
        // editor's callback mute, and Qt stacks override cursors, so each one set needs its own
        // restore.
        FLoading = false;
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

bool TGetContractsForm::Locate(int64_t ContractID)
{
    if (!Query.Active()) return false;
    // Walks the loaded rows and stops on the match, which leaves that row current for the grid and
    // for choose.
    for (Query.First(); !Query.Eof(); Query.Next())
        if (Query.FieldByName(QStringLiteral("ID"))->AsLargeInt() == ContractID) return true;
    // An unlisted contract leaves the first row current rather than the end of the list.
    Query.First();
    return false;
}

void TGetContractsForm::choose()
{
    // Checked before the ID is read, as an empty list has no current row to take it from.
    if (!Query.Active() || Query.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица договоров пуста"), QStringLiteral(" "));
        return;  // the dialog stays
    }
    Answer = 1;
    ChosenID = Query.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    accept();
}

int64_t ExecContractsForm(TGetContractsForm& Dialog, bool OrgEditable, int64_t ContractID, int64_t OrgID,
                          const std::function<void(TGetContractsForm&)>& Show)
{
    Dialog.EditOrg->setEnabled(OrgEditable);
    // The list has to be read before Locate, which searches only the loaded rows.
    Dialog.SetOrg(OrgID);
    if (ContractID != 0) Dialog.Locate(ContractID);
    if (Show) Show(Dialog);
    else Dialog.exec();
    // With contract 15 passed in, a cancel returns 15, "Без выбора" returns 0, and choosing the
    // row with ID 22 returns 22.
    return Dialog.Answer == 0 ? ContractID : Dialog.ChosenID;
}

int64_t SelectContractIn(bool EnableOrg, int64_t IDOrg, int64_t IDContract,
                         const std::function<void(TGetContractsForm&)>& Show)
{
    TGetContractsInForm dlg(QApplication::activeWindow());
    return ExecContractsForm(dlg, EnableOrg, IDContract, IDOrg, Show);
}
