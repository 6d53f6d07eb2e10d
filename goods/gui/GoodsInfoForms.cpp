/*
 * Keeps one annotation window and one goods search window, each in a QPointer that turns null when
 * the window is deleted, so the next show call builds a new one. ShowGoodsInfo passes the goods ID
 * to SetThisID, which loads the text; typing brings up the save panel and Save writes the text
 * back. The search window gives its base class the target form and the SQL condition.
 */
#include "goods/gui/GoodsInfoForms.h"

#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "goods/gui/GoodsRefForm.h"
#include "refbooks/RefElement.h"
#include "settings/Rights.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QPointer<TTovarInfoForm> g_info;
QPointer<TAdvFindGoodsForm> g_find;
}  // namespace

TTovarInfoForm::TTovarInfoForm(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("TTovarInfoForm"));
    setWindowTitle(QStringLiteral("О товаре.."));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // Closing deletes the dialog, and unsaved text goes with it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QHBoxLayout(this);
    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    auto* pl = new QVBoxLayout(Panel);
    pl->setContentsMargins(0, 0, 0, 0);
    SpeedButtonSave = new QToolButton(Panel);
    SpeedButtonSave->setObjectName(QStringLiteral("SpeedButtonSave"));
    SpeedButtonSave->setText(QStringLiteral("Сохранить"));
    pl->addWidget(SpeedButtonSave);
    pl->addStretch(1);
    l->addWidget(Panel);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->addWidget(Memo, 1);
    connect(Memo, &QPlainTextEdit::textChanged, this, [this] { SetModified(true); });
    connect(SpeedButtonSave, &QToolButton::clicked, this, [this] { Save(); });
    // The annotation is the goods': written only with their editing right.
    Memo->setReadOnly(!CheckAccessRight(QStringLiteral("REF:GOODS:EDIT")));
    SetModified(false);
    resize(420, 220);
}

TTovarInfoForm::~TTovarInfoForm() {
    // A window made through the registered factory is not the shared one, so its end must leave
    // g_info alone.
    if (g_info == this) g_info = nullptr;
}

void TTovarInfoForm::SetModified(bool Value) {
    SpeedButtonSave->setEnabled(Value);
    Panel->setVisible(Value);
}

// Signals are blocked while the text is replaced, otherwise loading would count as typing and show
// the save button. The final SetModified(false) also hides a panel left from unsaved text of the
// previous item.
void TTovarInfoForm::SetThisID(int64_t Value) {
    if (Value == FThisID) return;
    FThisID = Value;
    Memo->blockSignals(true);
    Memo->clear();
    try {
        const Variant v = TznRefElement::DMI()->QueryValue(QStringLiteral("select INFO from GOODS where ID = :ID"),
                                                           {Variant(Value)});
        Memo->setPlainText(TznRefElement::AsStringOf(v));
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    Memo->blockSignals(false);
    SetModified(false);
}

void TTovarInfoForm::Save() {
    // 0 means that no item has been set, so there is no row to write.
    if (FThisID == 0) return;
    if (!CheckAccessRight(QStringLiteral("REF:GOODS:EDIT"))) {
        ShowNoRight(windowTitle() + QStringLiteral(" → ") + SpeedButtonSave->text());
        return;
    }
    // The statement returns the ID of the row it changed; null means that no row had this ID, and
    // the save button then stays available.
    Variant changed;
    TznRefElement::DMI()->ExecSQL(QStringLiteral("update GOODS set INFO = :INFO where ID = :ID returning ID"),
                                  {Variant(Memo->toPlainText()), Variant(FThisID)}, changed);
    if (changed.IsNull()) {
        CreateHintW(QStringLiteral("Товар с кодом ") + QString::number(FThisID) +
                    QStringLiteral(" не найден: аннотация не сохранена"));
        return;  // the text stays for the user
    }
    SetModified(false);
}

TTovarInfoForm* TovarInfoForm() { return g_info; }

TTovarInfoForm* ShowGoodsInfo(QWidget* Owner, int64_t GoodsID) {
    // The owner matters only when the window is created; an open one keeps the owner it has.
    if (!g_info) g_info = new TTovarInfoForm(Owner);
    g_info->SetThisID(GoodsID);
    if (!g_info->isVisible()) g_info->show();
    return g_info;
}

TAdvFindGoodsForm::TAdvFindGoodsForm(QWidget* Parent) : TAdvFindForm(Parent, QStringLiteral("TAdvFindGoodsForm")) {
    setObjectName(QStringLiteral("TAdvFindGoodsForm"));
    setWindowTitle(QStringLiteral("Поиск в справочнике товаров"));
    BtnDoStarting->setToolTip(
        QStringLiteral("Переключить на поиск с начала строки \r\nпо нормированной строке (более быстрый) (F12)"));
    BtnDoContaining->setToolTip(QStringLiteral("Переключить на поиск любого вхождения \r\nв оригинальную строку - менее "
                                               "быстрый, \r\nно более точный (F12)"));
    HistoryIgnoresCase = true;
}

Tk5RefForm* TAdvFindGoodsForm::TargetForm() { return FindFormByClass<tK5RefGoodsForm>(); }

// The containing mode looks anywhere in the original name, the other one at the start of
// name_norm; mnn is searched in both.
QString TAdvFindGoodsForm::SearchCondition(bool Containing) {
    return Containing ? QStringLiteral("(name containing :where_subname or mnn containing :where_subname)")
                      : QStringLiteral("(name_norm starting :where_subname or mnn starting :where_subname)");
}

TAdvFindGoodsForm* ShowAdvFindGoods() {
    if (!g_find) g_find = new TAdvFindGoodsForm(nullptr);
    g_find->show();
    g_find->raise();
    return g_find;
}

void RegisterGoodsInfoForms() {
    RegisterProjectForm(QStringLiteral("TTovarInfoForm"), [](QObject* Owner) -> QObject* {
        return new TTovarInfoForm(qobject_cast<QWidget*>(Owner));
    });
}
