/*
 * Searches the club members by name and, when one is typed, by phone, adding a phone box with its
 * own history to the general search window. SearchQuery turns the two inputs into SQL text and a
 * list of values, ReadResult runs that pair inside the window's own transaction, and
 * ShowResultFields picks the columns. The phones gathered by RememberSearch stay in memory until
 * the destructor writes them out.
 */
#include "club/gui/AdvFindClubManForm.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "gridviews/ZnDBGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A QPointer turns null by itself when the window is destroyed, so neither function at the end can
// hand out a dangling pointer.
QPointer<TAdvFindClubManForm> g_find;

// The stored numbers lose the same three characters that ClubManPhoneDigits removes from the typed
// one, so the two must change together. A typed "12-34" becomes "1234" and finds a stored "+7
// 123-45", compared as "712345".
const QString kPhoneCondition = QStringLiteral(
    "and (replace(replace(replace(telephone,'+',''),'-',''),' ','') containing :where_telephone or "
    "replace(replace(replace(telephone_home,'+',''),'-',''),' ','') containing :where_telephone or "
    "replace(replace(replace(telephone_mobile,'+',''),'-',''),' ','') containing :where_telephone)");
}  // namespace

// An empty text gives a single "%", which lets a search by phone alone pass the name condition. A
// "%" typed by the user stays a wildcard.
QString ClubManNamePattern(const QString& Text) {
    QString p = QLocale().toUpper(Text);
    p.replace(u' ', u'%');
    if (!p.startsWith(u'%')) p.prepend(u'%');
    if (!p.endsWith(u'%')) p.append(u'%');
    return p;
}

QString ClubManPhoneDigits(const QString& Phone) {
    QString p = Phone;
    p.remove(u'+').remove(u'-').remove(u' ');
    return p;
}

QString TAdvFindClubManForm::PhoneHistoryFile() { return GetAppDataFolder() + QStringLiteral("FindOptions1.ini"); }

TAdvFindClubManForm::TAdvFindClubManForm(QWidget* Parent)
    : TAdvFindForm(Parent, QStringLiteral("TAdvFindClubManForm")) {
    setObjectName(QStringLiteral("TAdvFindClubManForm"));
    setWindowTitle(QStringLiteral("Поиск в списке клиентов"));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("телефон"), this);
    EditTelephone = new QComboBox(this);
    EditTelephone->setObjectName(QStringLiteral("EditTelephone"));
    EditTelephone->setEditable(true);
    EditTelephone->setMaxVisibleItems(30);
    label->setBuddy(EditTelephone);
    row->addWidget(label);
    row->addWidget(EditTelephone, 1);
    row->addStretch(1);
    // Index 1 puts the phone row right after the first item of the base window's layout.
    if (auto* l = qobject_cast<QVBoxLayout*>(layout())) l->insertLayout(1, row);
    connect(EditTelephone->lineEdit(), &QLineEdit::returnPressed, this, &TAdvFindForm::Find);
    FPhones = LoadFindHistory(PhoneHistoryFile());
    EditTelephone->addItems(FPhones);
    // Filling an empty combo box makes its first item current; without this an old phone would
    // narrow the first search.
    EditTelephone->setCurrentText(QString());
    if (TDM* dm = DM()) FTransaction.reset(dm->CreateTransaction(nullptr, false, false));
    setTabOrder(EditText, EditTelephone);
    EditText->setFocus();
    resize(640, 400);
}

TAdvFindClubManForm::~TAdvFindClubManForm() {
    SaveFindHistory(PhoneHistoryFile(), FPhones);
    Grid->SetDataSet(nullptr);
    if (FTransaction && FTransaction->InTransaction()) FTransaction->Commit();
}

bool TAdvFindClubManForm::NothingToSearch() {
    return EditText->currentText().trimmed().isEmpty() && EditTelephone->currentText().trimmed().isEmpty();
}

TAdvFindForm::TSearchQuery TAdvFindClubManForm::SearchQuery(const QString& Table, const QString& Text,
                                                            bool Containing) {
    TSearchQuery q;
    // "where 1=1" lets each condition begin with "and". Values must follow the order of the
    // conditions: the name first, then the phone.
    q.SQL = QStringLiteral("select * from ") + Table + QStringLiteral(" a where 1=1\n");
    if (Containing) {
        q.SQL += QStringLiteral("and upper(name) like :where_subname\n");
        q.Values.push_back(Variant(ClubManNamePattern(Text)));
    } else {
        q.SQL += QStringLiteral("and name_norm starting :where_subname\n");
        q.Values.push_back(Variant(QLocale().toUpper(Text)));
    }
    const QString phone = EditTelephone->currentText().trimmed();
    if (!phone.isEmpty()) {
        q.SQL += kPhoneCondition;
        q.Values.push_back(Variant(ClubManPhoneDigits(phone)));
    }
    return q;
}

TClientDataSet* TAdvFindClubManForm::ReadResult(const TSearchQuery& Query) {
    TDM* dm = DM();
    // Without a data module or a transaction the base class does the reading.
    if (!dm || !FTransaction) return TAdvFindForm::ReadResult(Query);
    auto result = std::make_unique<TClientDataSet>();
    dm->ReadQuery(result.get(), Query.SQL, Query.Values, FTransaction.get());
    // The caller takes over the result; until here the unique_ptr frees it if ReadQuery throws.
    return result.release();
}

void TAdvFindClubManForm::ShowResultFields(TClientDataSet* Result) {
    static const struct {
        const char *name, *title;
    } shown[] = {{"NAME", "Наименование (ФИО)"},        {"BARCODE", "Карта"},
                 {"TELEPHONE_MOBILE", "Телефоны мобильные"}, {"TELEPHONE", "Телефоны рабочие"},
                 {"TELEPHONE_HOME", "Телефоны домашние"},   {"BIRTHDAY", "День рождения"}};
    // The member's name and how to reach them, in this order.
    Grid->Columns().Clear();
    for (const auto& s : shown)
        if (TField* f = Result->FindField(QString::fromLatin1(s.name)))
            Grid->Columns().Add(f->FieldName())->Title.Caption = QString::fromUtf8(s.title);
}

void TAdvFindClubManForm::RememberSearch(const QString& Text) {
    TAdvFindForm::RememberSearch(Text);
    const QString phone = EditTelephone->currentText().trimmed();
    AddToHistory(FPhones, phone);
}

TAdvFindClubManForm* AdvFindClubManForm() { return g_find; }

TAdvFindClubManForm* ShowAdvFindClubMan() { return ShowSingleFindForm(g_find); }
