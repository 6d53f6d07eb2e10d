// Two row commands of the outgoing invoice window: moving a row onto another
// batch ("Перераспределение карточек") and the bar-code editor behind the
// bar-code buttons, which writes a confirmed code back.
#include "docs_out/gui/OutInvoiceForm.h"

#include "cash/gui/BarCodeForm.h"
#include "core/UserErrors.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/BarcodeOwner.h"
#include "datamodule/DataModule.h"
#include "goods/gui/GetJoinKartForm.h"

#include <QLineEdit>

// Replaces the batch behind an invoice row and sets bar codes, both through a dialog and with the
// current row of FDoc->TaThis as input. For the move, the row's goods go into the batch dialog,
// and the batch, its balance and the remainder choice go to FDoc->JoinOtherCard, which decides
// whether the move happens. A bar code goes either into the calling edit box or, once
// BarcodeFitsRow agrees, straight into the row. The document is marked as changed after a
// successful move or a posted row, so cancelling a dialog leaves that mark as it was.
void TOutInvoiceForm::NJoinOtherClick()
{
    TClientDataSet& t = FDoc->TaThis;
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Таблица не открыта"), QStringLiteral(" "));
        return;
    }
    if (t.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), QStringLiteral(" "));
        return;
    }
    // Ends a pending edit of the row first, so that the goods read below and the move itself work
    // on posted values.
    t.CheckBrowseMode();
    // The checks of the move read the reason and the request label as the header shows them.
    headerToDocument();
    TGetJoinKartForm dlg(this);
    dlg.ThIDStorage = storageID();
    dlg.SetThID_GOODS(t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    const bool ok = ExecJoinDialog ? ExecJoinDialog(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return;
    TClientDataSet* c = dlg.TaThis();
    if (!c->Active() || c->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), QStringLiteral(" "));
        return;
    }
    const int32_t d = c->FieldByName(QStringLiteral("BALANCE_DNMR"))->AsInteger();
    // The balance is a fraction of two columns, and a zero denominator is replaced by 1: BALANCE 5
    // with BALANCE_DNMR 2 gives 5/2, while 5 with 0 gives 5/1.
    const TRational balance(c->FieldByName(QStringLiteral("BALANCE"))->AsLargeInt(), d == 0 ? 1 : d);
    bool joined = false;
    try {
        joined = FDoc->JoinOtherCard(c->FieldByName(QStringLiteral("ID"))->AsLargeInt(), balance,
                                     c->FieldByName(QStringLiteral("ID_OUT_INVOICES_ROWS"))->AsLargeInt(), dlg.ChoiceOstat() == 1);
    } catch (const Exception& e) {
        ShowUserError(e, QStringLiteral("Ошибка при перераспределении карточек"));
        return;
    }
    // A refusal is not an exception: the document leaves its reason in MSGResult, and a blank
    // reason ends the command silently.
    if (!joined) {
        if (!FDoc->MSGResult.trimmed().isEmpty()) CreateHintW(FDoc->MSGResult, QStringLiteral(" "));
        return;
    }
    SetDocIsChanged(true);
    if (FAutoShowSumma) ShowSummary();
}

bool TOutInvoiceForm::OnChangeBarCodebuttonClick(QLineEdit* Caller)
{
    TClientDataSet& t = FDoc->TaThis;
    // From the grid the editor works on the current row, which must be there and the user's to change.
    if (!Caller && (!IsOpened() || t.IsEmpty() || !CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY"))))
        return false;
    QString code = Caller ? Caller->text() : t.FieldByName(QStringLiteral("BarCode"))->AsString();
    const bool ok = ChooseBarCodeDialog ? ChooseBarCodeDialog(code) : ChooseBarCode(this, code);
    if (!ok) return false;
    // An edit box just receives the text. The row and the owner check are left alone here, because
    // the box need not belong to the current row.
    if (Caller) {
        Caller->setText(code);
        return true;
    }
    // Confirming the code the row already has skips the owner check, so the user is not questioned
    // about an unchanged value.
    if (code != t.FieldByName(QStringLiteral("BarCode"))->AsString() && !BarcodeFitsRow(code)) return false;
    if (t.State() != dsEdit && t.State() != dsInsert) t.Edit();
    t.FieldByName(QStringLiteral("BarCode"))->SetAsString(code);
    t.Post();
    SetDocIsChanged(true);
    return true;
}

bool TOutInvoiceForm::BarcodeFitsRow(const QString& Code)
{
    TClientDataSet& t = FDoc->TaThis;
    const int64_t goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    const QString code = Code.trimmed();
    // With no goods on the row there is nothing to compare, and an empty code must pass so that a
    // bar code can be removed.
    if (goods == 0 || code.isEmpty()) return true;
    const std::vector<TGoodsProducerRec> known = GoodsOfBarcode(DM()->UIBDB(), code);
    switch (BarcodeOwnerFor(known, goods)) {
        case TBarcodeOwner::RowGoods: return true;
        case TBarcodeOwner::OtherGoods: {
            const QString name = DM()->Statements()
                                     .QueryValue(QStringLiteral("select name from goods where id = ?"), {Variant(known.front().ID_GOODS)})
                                     .ToString();
            CreateHintW(QStringLiteral("Штрихкод ") + code + QStringLiteral(" принадлежит товару \"") + name +
                            QStringLiteral("\" и не может быть указан в строке другого товара"),
                        QStringLiteral("Штрихкод"));
            return false;
        }
        case TBarcodeOwner::NoGoods: break;
    }
    // A code found on no goods is not refused outright: the user may still put it on this row, and
    // 1 is the answer that accepts.
    return GetConfirm(QStringLiteral("Штрихкод ") + code + QStringLiteral(" не найден в справочнике товаров.\r\nУстановить его в текущей строке (") +
                      t.FieldByName(QStringLiteral("NAME"))->AsString() + QStringLiteral(")?")) == 1;
}
