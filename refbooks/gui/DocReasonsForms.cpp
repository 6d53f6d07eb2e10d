/*
 * Builds the card and the list of the document reasons directory. The card's constructor creates
 * three pages and fills the code boxes with nothing chosen; GetValues then copies an element's
 * columns into the controls and SetValues writes them back, so a new column needs a step in both.
 * Plain flags are the exception: they run through the shared Flags list, which the constructor
 * builds from two tables of column and caption. The list form declares its columns before calling
 * FormCreate, and its TableAfterOpen makes the codes and flags of an opened dataset readable.
 */
#include "refbooks/gui/DocReasonsForms.h"

#include "core/DataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/IniControls.h"
#include "db/znDBUnify.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/gui/CodeBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// A pair holds a column name and its caption. Adding a pair is enough to get a check box that is
// shown, loaded and saved, because all three steps work from these tables; the column name must be
// one the element knows.
const char* const kFirstPageFlags[][2] = {
    {"IS_IN", "Используется в приходных документах"},
    {"IS_OUT", "Используется в расходных документах"},
    {"IS_PAY", "Используется как форма оплаты"},
    {"IS_AUTO_MONEY", "Автоматическая оплата"},
    {"IS_MONEY_CLIENT", "Учитывать во взаиморасчетах с покупателями"},
    {"IS_MONEY_SUPPLIER", "Учитывать во взаиморасчетах с поставщиками"},
    {"IS_INVOICE_CL_N_AG", "Расходы - требуется контрагент"},
    {"IS_CASH_REASON", "Используется в чеках ТЗ"},
};
// These follow the first page's flags in the same Flags list, so GetValues and SetValues treat
// both pages alike; the tables are separate just to put the boxes on different pages.
const char* const kMdlpFlags[][2] = {
    {"MDLP_RR", "МДЛП - используется в регистраторе выбытия"},
    {"MDLP_WITHDRAWAL_WO_KKT", "МДЛП - основание используется для продажи мимо ККТ"},
    {"MDLP_OUT_DISABLED", "МДЛП - в расходных накладных запрещены маркируемые товары"},
    {"MDLP_OUT_MIX_DISABLED", "МДЛП - в расходных накладных запрещены маркируемые товары\nвперемежку с другими"},
};

// Makes an empty box with an object name; the items come later, from FillCodeBox for the code
// boxes and from the constructor for the document type.
QComboBox* Box(QWidget* P, const char* Name) {
    auto* c = new QComboBox(P);
    c->setObjectName(QString::fromLatin1(Name));
    return c;
}

struct TMdlpBox {
    const char* Column;
    QList<TCodeItem> (*Items)();
};
}  // namespace

// Leaves the controls without the data of a row. Flags ends up with the eight columns of the first
// page followed by the four of the MDLP page, and a column must not occur in both tables, as the
// second box would overwrite the first one's value on saving.
TEditDocReasonsForm::TEditDocReasonsForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TEditDocReasonsForm"));
    setWindowTitle(QStringLiteral("Основание для документов"));
    auto* top = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    top->addWidget(PageControl, 1);

    auto* main = new QWidget(PageControl);
    auto* f = new QFormLayout(main);
    EditName = new QLineEdit(main);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditCode = new QLineEdit(main);
    EditCode->setObjectName(QStringLiteral("EditCode"));
    EditID = new QLineEdit(main);
    EditID->setObjectName(QStringLiteral("EditID"));
    // SetValues writes this text back as the key, so the user may see it but not change it.
    EditID->setReadOnly(true);
    EditInvoiceType = Box(main, "EditInvoiceType");
    // The position of an entry is the value stored in INVOICE_TYPE: 0 is a standard document, 1 a
    // transfer, 2 a return, 3 an archive. Loading and saving use the index directly, so inserting
    // or reordering entries would change the meaning of saved rows.
    EditInvoiceType->addItems({QStringLiteral("Стандартный документ"), QStringLiteral("Переброс"),
                               QStringLiteral("Возврат"), QStringLiteral("Архив")});
    CheckActive = new QCheckBox(QStringLiteral("Код активен"), main);
    CheckActive->setObjectName(QStringLiteral("CheckActive"));
    EditColor = new TColorBox(main);
    EditColor->setObjectName(QStringLiteral("EditColor"));
    EditColorFont = new TColorBox(main);
    EditColorFont->setObjectName(QStringLiteral("EditColorFont"));
    f->addRow(QStringLiteral("-наименование"), EditName);
    f->addRow(QStringLiteral("- симв.код"), EditCode);
    f->addRow(QStringLiteral("-тип документа"), EditInvoiceType);
    f->addRow(QString(), CheckActive);
    for (const auto& fl : kFirstPageFlags) {
        auto* c = new QCheckBox(QString::fromUtf8(fl[1]), main);
        // The object name is built from the column, for example CheckIS_IN, while Flags keeps the
        // bare column name for reading and writing the element.
        c->setObjectName(QStringLiteral("Check") + QString::fromLatin1(fl[0]));
        Flags << qMakePair(QString::fromLatin1(fl[0]), c);
        f->addRow(QString(), c);
    }
    f->addRow(QStringLiteral("-цвет для приходных\nнакладных"), EditColor);
    f->addRow(QStringLiteral("-фон"), EditColorFont);
    f->addRow(QStringLiteral("-ID"), EditID);
    PageControl->addTab(main, QStringLiteral("Основные"));

    auto* mdlp = new QWidget(PageControl);
    auto* m = new QFormLayout(mdlp);
    for (const auto& fl : kMdlpFlags) {
        auto* c = new QCheckBox(QString::fromUtf8(fl[1]), mdlp);
        c->setObjectName(QStringLiteral("Check") + QString::fromLatin1(fl[0]));
        Flags << qMakePair(QString::fromLatin1(fl[0]), c);
        m->addRow(QString(), c);
    }
    EditMdlpWithdrawalType = Box(mdlp, "EditMdlpWithdrawalType");
    EditMdlpWithdrawalReason = Box(mdlp, "EditMdlpWithdrawalReason");
    EditMdlpDestructionType = Box(mdlp, "EditMdlpDestructionType");
    EditMdlpDestructionReason = Box(mdlp, "EditMdlpDestructionReason");
    m->addRow(QStringLiteral("- МДЛП: тип вывода из оборота"), EditMdlpWithdrawalType);
    m->addRow(QStringLiteral("- МДЛП: причина вывода из оборота"), EditMdlpWithdrawalReason);
    m->addRow(QStringLiteral("МДЛП: Причина (тип) передачи на уничтожение"), EditMdlpDestructionType);
    m->addRow(QStringLiteral("МДЛП: Причина (основание) передачи на уничтожение"), EditMdlpDestructionReason);
    PageControl->addTab(mdlp, QStringLiteral("МДЛП"));

    auto* gis = new QWidget(PageControl);
    auto* g = new QFormLayout(gis);
    EditGisMTAction = Box(gis, "EditGisMTAction");
    EditGisMTDocType = Box(gis, "EditGisMTDocType");
    EditGisMTWithdrawalType = new QLineEdit(gis);
    EditGisMTWithdrawalType->setObjectName(QStringLiteral("EditGisMTWithdrawalType"));
    // This is free text, not a code from a list, so its length is limited in the field itself.
    EditGisMTWithdrawalType->setMaxLength(100);
    g->addRow(QStringLiteral("Причина вывода из оборота"), EditGisMTAction);
    g->addRow(QStringLiteral("Тип первичного документа"), EditGisMTDocType);
    g->addRow(QStringLiteral("Описание причины вывода"), EditGisMTWithdrawalType);
    PageControl->addTab(gis, QStringLiteral("ГИС МТ"));

    // Each box is filled on its own: a failure is reported and the others still fill.
    const std::pair<QComboBox*, QList<TCodeItem> (*)()> boxes[] = {
        {EditMdlpWithdrawalType, MdlpWithdrawalTypeItems},   {EditMdlpWithdrawalReason, MdlpWithdrawalReasonItems},
        {EditMdlpDestructionType, MdlpDestructionTypeItems}, {EditMdlpDestructionReason, MdlpDestructionReasonItems},
        {EditGisMTAction, GisMtWithdrawReasonItems},         {EditGisMTDocType, GisMtDocTypeItems}};
    for (const auto& [box, items] : boxes) {
        try {
            // The empty code stands for no choice; GetValues fills the box again with the code
            // stored in the element.
            FillCodeBox(box, items(), QString());
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Ошибка при создании формы TEditDocReasonsForm"));
        }
    }
    top->addWidget(OkCancel(this));
    PageControl->setCurrentIndex(0);
    resize(620, 560);
}

// Searches the pairs in order and ignores case. The result is null for a column that has no check
// box, so a caller must test it before use.
QCheckBox* TEditDocReasonsForm::Flag(const QString& Column) const {
    for (const auto& p : Flags)
        if (p.first.compare(Column, Qt::CaseInsensitive) == 0) return p.second;
    return nullptr;
}

namespace {
// Gives the stored code as text for FillCodeBox. Null becomes an empty string, and blanks around
// the code are cut so that they cannot keep it from matching a list item.
QString Stored(TznRefElement* El, const char* Column) {
    const Variant v = El->GetValue(QString::fromLatin1(Column));
    return v.IsEmptyOrNull() ? QString() : TznRefElement::AsStringOf(v).trimmed();
}
}  // namespace

// Loads the card from the element. The two Boolean arguments are ignored: inserting and updating
// fill the controls in the same way.
void TEditDocReasonsForm::GetValues(TznRefElement* El, bool, bool) {
    EditName->setText(El->AsString(QStringLiteral("NAME")));
    // The name's limit comes from the column description. If that cannot be read, the error is
    // dropped and the field keeps its default limit, so the card stays usable.
    try {
        for (const TableFieldREC& c : TznRefElement::DMI()->GetFields(QStringLiteral("DOC_REASONS")))
            if (c.FieldName.trimmed().compare(QLatin1String("NAME"), Qt::CaseInsensitive) == 0 && c.CharacterLength > 0)
                EditName->setMaxLength(c.CharacterLength);
    } catch (const Exception&) {
    }
    EditCode->setText(El->AsString(QStringLiteral("CODE")));
    EditID->setText(El->AsString(QStringLiteral("ID")));
    // The column says disabled and the box says active, so the value is turned round here and
    // again in SetValues: 0 checks the box, 1 clears it.
    CheckActive->setChecked(El->AsInteger(QStringLiteral("ISDISABLED")) == 0);
    const int type = El->AsInteger(QStringLiteral("INVOICE_TYPE"));
    // A value outside the list falls back to the first entry. With four entries, 3 selects the
    // last one, while 4 or -1 selects entry 0, and saving the card then stores 0.
    EditInvoiceType->setCurrentIndex(type >= 0 && type < EditInvoiceType->count() ? type : 0);
    for (const auto& [col, box] : Flags) box->setChecked(El->AsInteger(col) != 0);
    EditColor->SetSelected(TColor(El->AsInteger(QStringLiteral("IN_INVOICES_COLOR"))));
    EditColorFont->SetSelected(TColor(El->AsInteger(QStringLiteral("IN_INVOICES_COLOR_FONT"))));
    // The lists are built again together with the stored code, so what the constructor put into
    // the boxes does not matter from here on.
    FillCodeBox(EditMdlpWithdrawalType, MdlpWithdrawalTypeItems(), Stored(El, "MDLP_WITHDRAWAL_TYPE"));
    FillCodeBox(EditMdlpWithdrawalReason, MdlpWithdrawalReasonItems(), Stored(El, "MDLP_WITHDRAWAL_REASON"));
    FillCodeBox(EditMdlpDestructionType, MdlpDestructionTypeItems(), Stored(El, "MDLP_DESTRUCTION_TYPE"));
    FillCodeBox(EditMdlpDestructionReason, MdlpDestructionReasonItems(), Stored(El, "MDLP_DESTRUCTION_REASON"));
    FillCodeBox(EditGisMTAction, GisMtWithdrawReasonItems(), Stored(El, "GISMT_OUT_ACTION"));
    FillCodeBox(EditGisMTDocType, GisMtDocTypeItems(), Stored(El, "GISMT_OUT_DOCUMENT_TYPE"));
    EditGisMTWithdrawalType->setText(El->AsString(QStringLiteral("GISMT_OUT_WITHDRAWAL_TYPE")));
}

// Writes the controls back to the element. Blank optional fields become NULL and not empty
// strings, so that the columns keep a single form of no value.
void TEditDocReasonsForm::SetValues(TznRefElement* El, bool, bool) {
    El->SetValue(QStringLiteral("NAME"), Variant(EditName->text()));
    // A box without a selection has index -1, which is stored as 0, the standard document.
    El->SetValue(QStringLiteral("INVOICE_TYPE"), Variant(qMax(0, EditInvoiceType->currentIndex())));
    for (const auto& [col, box] : Flags) El->SetValue(col, Variant(box->isChecked() ? 1 : 0));
    El->SetValue(QStringLiteral("IN_INVOICES_COLOR"), Variant(int(EditColor->Selected())));
    El->SetValue(QStringLiteral("IN_INVOICES_COLOR_FONT"), Variant(int(EditColorFont->Selected())));
    const QString id = EditID->text().trimmed();
    // A new row has no key to show, so the empty field is passed on as NULL.
    El->SetValue(QStringLiteral("ID"), id.isEmpty() ? Variant::Null() : Variant(id));
    El->SetValue(QStringLiteral("ISDISABLED"), Variant(CheckActive->isChecked() ? 0 : 1));
    const std::pair<const char*, QComboBox*> mdlp[] = {{"MDLP_WITHDRAWAL_TYPE", EditMdlpWithdrawalType},
                                                        {"MDLP_WITHDRAWAL_REASON", EditMdlpWithdrawalReason},
                                                        {"MDLP_DESTRUCTION_TYPE", EditMdlpDestructionType},
                                                        {"MDLP_DESTRUCTION_REASON", EditMdlpDestructionReason}};
    for (const auto& [col, box] : mdlp) {
        bool ok = false;
        // These four columns take numbers, so the code text is converted first. "12" is stored as
        // 12; an empty text fails the conversion and, like a code of 0, is stored as NULL.
        const qint64 code = CodeBoxCode(box).toLongLong(&ok);
        El->SetValue(QString::fromLatin1(col), ok && code != 0 ? Variant(code) : Variant::Null());
    }
    const QString other = EditGisMTWithdrawalType->text().trimmed();
    El->SetValue(QStringLiteral("GISMT_OUT_WITHDRAWAL_TYPE"), other.isEmpty() ? Variant::Null() : Variant(other));
    for (const auto& [col, box] : {std::pair{"GISMT_OUT_ACTION", EditGisMTAction},
                                   std::pair{"GISMT_OUT_DOCUMENT_TYPE", EditGisMTDocType}}) {
        // The two GIS MT codes stay text, so they skip the numeric conversion used for the MDLP
        // codes above.
        const QString code = CodeBoxCode(box);
        El->SetValue(QString::fromLatin1(col), code.isEmpty() ? Variant::Null() : Variant(code));
    }
    const QString code = EditCode->text().trimmed();
    // A code made of spaces alone counts as empty and is stored as NULL.
    El->SetValue(QStringLiteral("CODE"), code.isEmpty() ? Variant::Null() : Variant(EditCode->text()));
}

// ---- the list

const QMetaObject* TK5DocReasonsRefForm::GetElementClass() { return &Tk5RefElementDocReasons::staticMetaObject; }

// The columns are set before FormCreate, which is called here and not in the base constructor
// because a virtual call made there would not reach this class's overrides.
TK5DocReasonsRefForm::TK5DocReasonsRefForm(QObject* Owner) : Tk5RefForm(Owner) {
    setObjectName(QStringLiteral("TK5DocReasonsRefForm"));
    setWindowTitle(QStringLiteral("Справочник оснований приходных и расходных документов"));
    SetColumns({{"NAME", "Наименование"},
                {"CODE", "Симв.код"},
                {"INVOICE_TYPE_NAME", "Тип документа"},
                {"IS_IN", "Приход"},
                {"IS_OUT", "Расход"},
                {"IS_PAY", "Форма оплаты"},
                {"IS_CASH_REASON", "Чеки ТЗ"},
                {"IN_INVOICES_COLOR", "Цвет приходных"},
                {"IN_INVOICES_COLOR_FONT", "Фон приходных"},
                {"MDLP_WITHDRAWAL_TYPE", "МДЛП: тип вывода"},
                {"MDLP_WITHDRAWAL_REASON", "МДЛП: причина вывода"},
                {"MDLP_DESTRUCTION_TYPE", "МДЛП: тип уничтожения"},
                {"MDLP_DESTRUCTION_REASON", "МДЛП: основание уничтожения"},
                {"GISMT_OUT_ACTION", "ГИС МТ: причина вывода"},
                {"GISMT_OUT_DOCUMENT_TYPE", "ГИС МТ: тип документа"},
                {"NAME_USER", "Пользователь"},
                {"ID", "ID"}});
    FormCreate();
    InstallColorSwatches(Grid, {QStringLiteral("IN_INVOICES_COLOR"), QStringLiteral("IN_INVOICES_COLOR_FONT")});
}

// Changes how the fields are shown and leaves their values alone. Fields missing from the dataset
// are passed over.
void TK5DocReasonsRefForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    // One handler serves the four columns: it takes the field as an argument and passes the
    // field's own name to the decoder, which picks the right code list by it. It captures nothing,
    // so it can outlive this call.
    for (const char* c : {"MDLP_WITHDRAWAL_TYPE", "MDLP_WITHDRAWAL_REASON", "MDLP_DESTRUCTION_TYPE", "MDLP_DESTRUCTION_REASON"})
        if (TField* f = DataSet.FindField(QString::fromLatin1(c)))
            f->OnGetText = [](TField& s, QString& text, bool) { text = DocReasonMdlpText(s.FieldName(), s.Value()); };
    for (const char* c : {"GISMT_OUT_ACTION", "GISMT_OUT_DOCUMENT_TYPE"})
        if (TField* f = DataSet.FindField(QString::fromLatin1(c)))
            f->OnGetText = [](TField& s, QString& text, bool) { text = DocReasonGisMtText(s.FieldName(), s.Value()); };
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        const QString n = f->FieldName().toUpper();
        // The four MDLP flags are named one by one because the prefix MDLP_ is shared with the
        // code columns decoded above. The prefix IS_ includes the underscore, so ISDISABLED is not
        // caught by it.
        if (n.startsWith(QLatin1String("IS_")) || n == QLatin1String("MDLP_RR") || n == QLatin1String("MDLP_OUT_DISABLED") ||
            n == QLatin1String("MDLP_OUT_MIX_DISABLED") || n == QLatin1String("MDLP_WITHDRAWAL_WO_KKT"))
            f->DisplayFormat = QStringLiteral("V;; ;");
    }
}
