/*
 * Connects the receipt window's commands to the receipt model. Keys typed into the grid pass
 * through TGridKeys to CashEditGridCell, which asks for a value in a small editor and hands it to
 * the model or writes it into the row. RegisterCashCommandActions fills the handler table once per
 * program and wraps the "ActionNew" handler already present, so the closing actions have to be
 * registered before it. InstallCashCommands runs for each window and adds its hooks, menus, timers
 * and extra labels. Per-window state, such as the font step and the notices-seen mark, is kept in
 * dynamic properties of the form.
 */
#include "cash/gui/CashCommands.h"
#include "cash/gui/CashForm.h"
#include "cash/gui/CashMessagesForm.h"
#include "cash/gui/CashPayDialogs.h"
#include "cash/gui/CashScanRouting.h"
#include "cash/gui/LoadCashDocFromInInvoiceForm.h"
#include "cash/gui/SpeakForms.h"
#include "cash/CashPrint.h"

#include "db/ColumnCheck.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/Parsers.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/ManualDefect.h"
#include "goods/gui/GoodsInfoForms.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"

#include <QAction>
#include <QMetaObject>
#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include "cash/gui/CashGuiHelpers.h"

namespace {

// Holds the replacement for the editor windows set by SetCashCellAsk. While it is empty, askCell
// opens the real windows.
TCashCellAsk& cellAsk()
{
    static TCashCellAsk a;
    return a;
}
TCashBareSumAsk& bareSumAsk()
{
    static TCashBareSumAsk a;
    return a;
}

// Does nothing when the model has no dialogs attached.
void warn(TCashForm* F, const QString& Msg, const QString& Header, int Sec)
{
    if (ICashDialogs* d = F->Model().Dialogs())
        d->Alert(ICashDialogs::akWarning, Msg, Header, Sec);
}

// Shows an editor window over the grid's current cell with Text.
bool runEditor(TCellEditorForm& Dlg, QLineEdit* Edit, QWidget* Grid, QString& Text, int& LastKey)
{
    auto* view = qobject_cast<QAbstractItemView*>(Grid);
    Edit->setText(Text);
    // visualRect gives viewport coordinates, so the viewport and not the grid has to be the
    // reference widget.
    Dlg.SetCoord(view ? view->viewport() : Grid, view ? view->visualRect(view->currentIndex()) : QRect(), true, false);
    if (Dlg.exec() != QDialog::Accepted)
        return false;
    // Text and LastKey change only after an accepted dialog; on cancel the caller keeps its old
    // values.
    Text = Edit->text();
    LastKey = Dlg.LastKey;
    return true;
}

// The editor window of the kind over the grid's current cell.
bool askCell(QWidget* Grid, int Kind, QString& Text, int& LastKey)
{
    if (cellAsk())
        return cellAsk()(Grid, Kind, Text, LastKey);
    if (Kind == ceQuantity || Kind == ceIDGoods || Kind == ceIDCards || Kind == cePrice) {
        TGetVal1Form dlg(Grid);
        // Six decimals for a quantity, two for a price, none for the goods and card numbers.
        dlg.EditValue->SetDecimalPlaces(Kind == ceQuantity ? 6 : Kind == cePrice ? 2 : 0);
        return runEditor(dlg, dlg.EditValue, Grid, Text, LastKey);
    }
    TGetValStringForm dlg(Grid);
    dlg.SetButtonVisible(Kind == ceQuantityString || Kind == ceComments || Kind == ceName || Kind == ceMNN ||
                         Kind == ceSeria);
    return runEditor(dlg, dlg.Edit, Grid, Text, LastKey);
}

// A number typed into the cell's editor; false on cancel or a bad number.
bool askNumber(QWidget* Grid, int Kind, QString& Text, int& LastKey, double& Value)
{
    if (!askCell(Grid, Kind, Text, LastKey))
        return false;
    bool ok = false;
    // The comma is replaced in a copy, so "12,5" gives 12.5 while Text keeps its comma; the price
    // branch of CashEditGridCell looks for that separator later. An empty text fails the
    // conversion and counts as a cancel.
    Value = QString(Text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok;
}

// A missing field, a null and an empty text all come back as an empty string, so callers need one
// test only.
QString rowText(TCashForm* F, const char* Name)
{
    TField* f = F->MainDS().FindField(QLatin1String(Name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

bool messagesChecked(TCashForm* F) { return F->property("orvMessagesChecked").toBool(); }
void setMessagesChecked(TCashForm* F, bool V) { F->setProperty("orvMessagesChecked", V); }

// The payment and sums panels' font-size step.
void setIncPanelSummarySizes(TCashForm* F, int Value)
{
    // The property holds the step already applied, and only the difference goes to the widgets.
    // Going from step 2 to 4 gives d = 2: fonts grow by 2 points and set minimum widths by 14
    // pixels.
    const int d = Value - F->property("orvIncPanelSummarySizes").toInt();
    F->setProperty("orvIncPanelSummarySizes", Value);
    if (d == 0)
        return;
    for (QWidget* w : std::initializer_list<QWidget*>{F->LabItogNal, F->LabSumma, F->LabSummaAdv, F->CurrencySum}) {
        QFont f = w->font();
        f.setPointSize(std::max(8, f.pointSize() + d));
        w->setFont(f);
        if (w->minimumWidth() > 0)
            w->setMinimumWidth(std::max(40, w->minimumWidth() + 7 * d));
    }
}

void stepFont(QWidget* W, int D)
{
    if (!W)
        return;
    QFont f = W->font();
    f.setPointSize(std::max(8, f.pointSize() + D));
    W->setFont(f);
}

// The font menus of a widget ("Увеличить шрифт", "Уменьшить шрифт").
void addFontMenu(QWidget* W, const std::function<void(int)>& Step)
{
    // With this policy the context menu is made of the widget's own actions, so an action added
    // later, such as the font colour, appears in the same menu.
    W->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* inc = new QAction(QStringLiteral("Увеличить шрифт"), W);
    auto* dec = new QAction(QStringLiteral("Уменьшить шрифт"), W);
    QObject::connect(inc, &QAction::triggered, W, [Step] { Step(2); });
    QObject::connect(dec, &QAction::triggered, W, [Step] { Step(-2); });
    W->addActions({inc, dec});
}

// Keys typed into the rows grid open the cell's editor.
class TGridKeys : public QObject {
public:
    explicit TGridKeys(TCashForm* F) : QObject(F), m_form(F) {}
    // Returning true keeps the key from the grid. Enter and Backspace are turned into the
    // characters 13 and 8, the codes CashEditGridCell tests for.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(Event);
        // Combinations with Ctrl or Alt are left to shortcuts.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        QChar key;
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            key = QChar(13);
        else if (k->key() == Qt::Key_Backspace)
            key = QChar(8);
        else if (!k->text().isEmpty() && k->text().at(0).isPrint())
            key = k->text().at(0);
        else
            return false;
        TField* f = m_form->Grid->SelectedField();
        // Enter is taken in whichever column is selected, because it appends a row. Another key is
        // taken only when the selected column has an editor for it.
        if (key.unicode() != 13 && (!f || CashCellEditFor(f->FieldName(), key) == ceNone))
            return false;  // the code field takes it
        CashEditGridCell(m_form, key);
        return true;
    }

private:
    TCashForm* m_form;
};


}  // namespace

void SetCashCellAsk(TCashCellAsk Ask) { cellAsk() = std::move(Ask); }
void SetCashBareSumAsk(TCashBareSumAsk Ask) { bareSumAsk() = std::move(Ask); }

// ---- the cell editor ------------------------------------------------------------------------

void CashEditGridCell(TCashForm* F, QChar Key)
{
    // Picks the editor from the column and the key, asks for a value, applies it, and then sends
    // the key that closed the editor on to the grid. A cancel returns early, so the selection does
    // not move.
    TCashModel& m = F->Model();
    TClientDataSet& t = m.TaThis;
    // This comes before the test for a selected field, so Enter appends a row even when no column
    // is selected.
    if (Key.unicode() == 13 && m.IsOpen()) {
        t.Append();
        return;
    }
    if (!m.IsOpen() || !F->Grid->SelectedField())
        return;
    const QString field = F->Grid->SelectedField()->FieldName().toUpper();
    const TCashCellEdit kind = CashCellEditFor(field, Key);
    if (kind == ceNone)
        return;
    const bool hasCode = !rowText(F, "CODE").isEmpty();
    const bool hasGoods = !rowText(F, "ID_GOODS").isEmpty() && rowText(F, "ID_GOODS") != QLatin1String("0");
    // A plain quantity needs a row with a code, a quantity entered as text needs a row with goods;
    // an ID_GOODS of "0" counts as no goods.
    if ((kind == ceQuantity && !hasCode) || (kind == ceQuantityString && !hasGoods))
        return;
    // A printable key becomes the first character of the editor's text. Backspace and a zero key
    // open it empty.
    const bool typed = Key.unicode() != 0 && Key.unicode() != 8;
    QString text = typed ? QString(Key) : QString();
    int lastKey = 0;
    try {
        switch (kind) {
        case ceQuantity: {
            double v = 0;
            if (!askNumber(F->Grid, kind, text, lastKey, v))
                return;
            // The number typed counts parts of a pack: with QUANTITY_DNMR 10, typing 3 gives 3/10.
            // An empty or zero denominator is raised to 1, which keeps the division valid and
            // means whole packs.
            const TRational dn = TRational(1, std::max(1, rowText(F, "QUANTITY_DNMR").toInt()));
            // When the model does not accept the quantity, the method ends without recalculating
            // the sum or moving the selection.
            if (!m.SetTypedQuantity(TRational::Create(v, 6) * dn))
                return;
            if (m.AutoshowSummaryEnabled())
                m.ShowSumma();
            break;
        }
        case ceQuantityString:
            // A text that cannot be used brings a warning and the same editor again, still holding
            // what was typed. The loop ends with an accepted quantity, a cancel, or a refusal by
            // the model.
            for (;;) {
                if (!askCell(F->Grid, kind, text, lastKey))
                    return;
                try {
                    const TRational q = CashParseQuantity(text);
                    if (!m.SetTypedQuantity(q))
                        return;
                    break;
                } catch (const Exception& E) {
                    warn(F, E.Message(), QStringLiteral("Неверно введено количество"), 5);
                }
            }
            if (m.Hooks.CheckGifts)
                m.Hooks.CheckGifts();
            if (m.AutoshowSummaryEnabled())
                m.ShowSumma();
            break;
        case ceCode: {
            if (!askCell(F->Grid, kind, text, lastKey))
                return;
            const QString code = text.trimmed();
            if (code.isEmpty())
                return;
            // A code typed by hand is subject to a check that a scanned one does not meet here:
            // the column, the code and the user's MANUAL_ADD_MARK right together decide.
            if (CashTypedCodeAllowed(field, code, m.HasRight(QStringLiteral("OPER:CASH_INVOICES:MANUAL_ADD_MARK"))))
            {
                // From here a typed code takes the same path as a scanned one. The copy is needed
                // because CashScannerEvent takes its argument by reference.
                QString scan = code;
                CashScannerEvent(F, scan);
            }
            else
                warn(F, QStringLiteral("Для данного рабочего места запрещен ручной ввод марки через штрихкоды"),
                     QStringLiteral(" "), -1);
            break;
        }
        case ceGoodsCode:
            if (askCell(F->Grid, kind, text, lastKey) && !text.trimmed().isEmpty())
                m.SetCodeGoods(text.trimmed());
            break;
        case ceIDGoods:
            // Text that is not a whole number is passed on as 0, since toLongLong gives 0 when it
            // fails.
            if (askCell(F->Grid, kind, text, lastKey))
                m.SetIDGOODS(text.trimmed().toLongLong());
            break;
        case ceIDCards:
            if (askCell(F->Grid, kind, text, lastKey))
                m.SetCard(text.trimmed());
            break;
        case ceName:
            // The search text is put in capitals, as it is for the MNN and series columns below;
            // an empty text starts no search.
            if (askCell(F->Grid, kind, text, lastKey) && !text.trimmed().isEmpty())
                m.SetNameLike(text.trimmed().toUpper());
            break;
        case ceMNN:
            if (askCell(F->Grid, kind, text, lastKey) && !text.trimmed().isEmpty())
                m.SetMNNLike(text.trimmed().toUpper());
            break;
        case ceSeria:
            if (askCell(F->Grid, kind, text, lastKey) && !text.trimmed().isEmpty())
                m.SetSeria(text.trimmed().toUpper());
            break;
        case cePrice: {
            double v = 0;
            if (!askNumber(F->Grid, kind, text, lastKey, v))
                return;
            TMyDBIniFile* ini = m.Ini();
            const bool noBatch = rowText(F, "ID").isEmpty() || rowText(F, "ID") == QLatin1String("0");
            // The price of a row may be changed under the general setting, or under the narrower
            // one when the row has no batch, meaning that its ID is empty or "0".
            const bool may = ini && (ini->RosnCanChangePrice() || (ini->RosnCanChangePriceIfNullIDPR() && noBatch));
            if (may && hasCode) {
                if (Key.unicode() != 0) {
                    t.Edit();
                    t.FieldByName(QStringLiteral("PRICE"))->SetValue(Variant(Currency::FromDouble(v)));
                    t.Post();
                }
                m.ShowSumma();
            } else {
                // When the row's price may not be changed, or the row has no code, the number goes
                // to SetPrice instead. The flag tells whether a separator was typed: "15" gives
                // false, "15,50" gives true.
                m.SetPrice(text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('.')), Currency::FromDouble(v));
            }
            break;
        }
        case ceComments: {
            if (!askCell(F->Grid, kind, text, lastKey))
                return;
            const QString c = text.trimmed();
            // Checked before t.Edit(), so a text refused with an exception does not leave the row
            // in edit state.
            CheckColumnText(m.DB(), QStringLiteral("OUT_INVOICES_ROWS"), QStringLiteral("COMMENTS"), c,
                            QStringLiteral("Комментарий"));
            t.Edit();
            // An emptied comment is stored as null and not as an empty string.
            t.FieldByName(QStringLiteral("COMMENTS"))->SetValue(c.isEmpty() ? Variant::Null() : Variant(c));
            t.Post();
            break;
        }
        case ceNone: break;
        }
    } catch (const Exception& E) {
        // The exception may have come between Edit and Post. Cancelling drops the half-made
        // change, so the next command finds the dataset out of edit state.
        if (t.State() == dsEdit || t.State() == dsInsert)
            t.Cancel();
        m.ShowError(E, QStringLiteral(" "), 10);
        return;
    }
    // After a quantity, Enter is turned into Down, so quantities can be typed row after row. Other
    // closing keys are passed on as they are.
    if (kind == ceQuantity || kind == ceQuantityString)
        SendLastKeyToGrid(F->Grid, lastKey == VK_RETURN ? VK_DOWN : lastKey);
    else
        SendLastKeyToGrid(F->Grid, lastKey);
    F->Grid->viewport()->update();
}

// ---- bare sums ---------------------------------------------------------------------------

namespace {

// Fills S from the dialog, or from the replacement set by SetCashBareSumAsk. S is left as it was
// on a cancel of the dialog; without a chosen agent ClientID is 0.
bool askBareSum(TCashForm* F, bool IsReturn, TCashBareSum& S)
{
    if (bareSumAsk())
        return bareSumAsk()(F, IsReturn, S);
    TGetSumCashWithoutGoodsForm dlg(F, F->Model().Local());
    if (IsReturn) {
        dlg.setWindowTitle(QStringLiteral("Вернуть на сумму..."));
        dlg.LabAdvText->setText(QStringLiteral("Внимание! Это возврат."));
    }
    if (dlg.exec() != QDialog::Accepted)
        return false;
    S.Sum = Currency::FromDouble(dlg.EditSum->Value());
    S.Section = dlg.EditSection->currentText().toInt();
    S.CheckType = dlg.EditCheckType->currentIndex();
    S.TaxKind = dlg.EditTaxTypeNum->currentIndex();
    S.GoodsName = dlg.EditGoodsName->currentText();
    S.ClientID = dlg.AgentElement ? dlg.AgentElement->IDInt() : 0;
    return true;
}

void cancelReceipt(TCashForm* F)
{
    // Logged while the receipt is still open, before CloseNaklad.
    F->Model().CheckUserLog(sulsCancel);
    F->CloseNaklad();
    // A cancelled receipt is not offered back when the next one opens.
    QFile::remove(F->Model().GetSessionFileName());
    F->OpenNaklad();
    F->UpdateState();
}

}  // namespace

// Prints a sale or a return of a sum without goods on a temporary receipt. The receipt in progress
// is cancelled, a fresh one takes a single row for the sum, and after printing that one is
// cancelled as well.
void CashSummaWithoutTovar(TCashForm* F, bool IsReturn)
{
    TCashBareSum s;
    for (;;) {
        if (!askBareSum(F, IsReturn, s))
            return;
        int sec = 0;
        // An empty text means the input is valid. Otherwise the warning is shown and the question
        // repeats until the input passes or is cancelled.
        const QString error = CashBareSumError(s, IsReturn, sec);
        if (error.isEmpty())
            break;
        warn(F, error, QStringLiteral(" "), sec);
    }
    // A zero or negative sum that passed the check ends here, before the current receipt is
    // touched.
    if (!(s.Sum > Currency()))
        return;
    cancelReceipt(F);
    TCashModel& m = F->Model();
    try {
        CashAddBareSumRow(m, s);
        F->SyncButtons();
        TCashPrintEnv env;
        env.IsReturn = IsReturn;
        env.User = cashGuiCurrentUser();
        PrintCash(m, env);
        // What was printed is not waiting for a save.
        TCashPrintState& state = CashPrintState(m);
        // Reached only when PrintCash did not throw. After an error the state is left as printing
        // set it, the message is shown, and the temporary receipt is cancelled all the same.
        state.Printed.clear();
        state.PrintingGroup = -1;
        state.Save();
    } catch (const Exception& E) {
        if (ICashDialogs* d = m.Dialogs())
            d->Alert(ICashDialogs::akError, E.Message(), QStringLiteral(" "), 10);
    }
    // Nothing of a bare sum is saved.
    cancelReceipt(F);
    // The next receipt starts with cbNal, whichever payment the bare sum was printed with.
    m.SetButtonChecked(cbNal, true);
    F->SyncButtons();
}

// ---- journals -------------------------------------------------------------------------------

bool OpenCashJournal(const QString& ClassName, int Reasons, bool OpenWithZero)
{
    // An unregistered class is reported to the caller by false, without a message.
    if (!FindProjectFormClass(ClassName))
        return false;
    QWidget* w = nullptr;
    try {
        w = ShowChildForm([ClassName]() -> QWidget* {
            QWidget* f = CreateProjectForm(ClassName);
            if (!f)
                throw Exception(QStringLiteral("Окно \"") + ClassName + QStringLiteral("\" не создано"));
            return f;
        });
    } catch (const Exception&) {
        return false;  // the reason was shown when the window was refused
    }
    if (!w)
        return false;
    IInterfaceDateInterval* dates = nullptr;
    // A journal that supports an interval is limited to today, from Date() to Date().
    if (SupportsInterfaceDateInterval(w, dates)) {
        dates->SetMinDate(Date());
        dates->SetMaxDate(Date());
    }
    // 0 leaves the journal's reasons as they are, 1 selects the cash reasons and another value the
    // return reasons. A window without the reasons tree skips this step.
    if (Reasons != 0)
        if (auto* tree = w->findChild<QWidget*>(QStringLiteral("ListDocReasons")))
            if (auto* h = TTreeViewHelper::GetHelperOf<TTreeViewHelperDocReasons>(tree, false)) {
                // Cleared first, so that ticks already present do not stay beside the selected
                // group.
                h->SetCheckedAll(false);
                if (Reasons == 1)
                    h->SelectCashReasons();
                else
                    h->SelectReturnReasons();
            }
    // Opened last, once the dates and reasons are set, so the first load already uses them. A
    // window without the interface is opened by the name of its method through Qt's meta-object
    // system.
    IInterfaceOpen* open = nullptr;
    if (SupportsInterfaceOpen(w, open))
        open->Open(0, 0);
    else
        QMetaObject::invokeMethod(w, "Open");
    Q_UNUSED(OpenWithZero);
    return true;
}

// ---- the refund to a card ------------------------------------------------------------------

namespace {

// Runs a refund through the payment terminal's script: ask for the sum, execute, commit if the
// script works in two steps, then offer to print the slip. Each stage is written to the cash log,
// so an interrupted refund can be traced.
void creditCardReturn()
{
    SaveCashLog(QStringLiteral("Возврат средств в скрипте терминала оплаты"));
    double amount = 0;
    if (!QueryFloat(amount, QStringLiteral("Введите сумму возврата"), true, 2)) {
        SaveCashLog(QStringLiteral("Отменено пользователем"));
        return;
    }
    const QString text = FormatFloat(QStringLiteral(",0.00"), amount);
    // The limit itself is refused too: 0.01 is too small, 0.02 passes.
    if (amount <= 0.01) {
        CreateHintE(QStringLiteral("Слишком маленькая сумма: ") + text, QStringLiteral("Ошибка"));
        SaveCashLog(QStringLiteral("Слишком маленькая сумма: ") + text);
        return;
    }
    SaveCashLog(QStringLiteral("Введена сумма: ") + text);
    try {
        TMyFastScript* s = GetCreditCardScript();
        // Tested before any variable is set, so a script that cannot make refunds is left
        // untouched.
        if (!s || !s->FindLocal(QStringLiteral("RTLCC_ExecuteReturn"))) {
            const QString msg = QStringLiteral("В скрипте для работы с картой не найдена процедура RTLCC_ExecuteReturn");
            CreateHintW(msg, QStringLiteral(" "), 10);
            SaveCashLog(msg);
            return;
        }
        SaveCashLog(QStringLiteral("Обнуляем ChequeString"));
        s->SetVariable(QStringLiteral("Summary"), QStringLiteral("currency"), Variant(Currency::FromDouble(amount)));
        // The script hands its slip back in this variable. Emptying it first keeps the slip of an
        // earlier operation from being shown and printed for this one.
        s->SetVariable(QStringLiteral("ChequeString"), QStringLiteral("string"), QString());
        SaveCashLog(QStringLiteral("Выполнение RTLCC_ExecuteReturn"));
        s->Evaluate(QStringLiteral("RTLCC_ExecuteReturn(False)"));
        // The commit runs only if the script has defined this variable and it is true; otherwise
        // RTLCC_ExecuteReturn is the whole refund.
        if (s->HasVariable(QStringLiteral("RTLCC_RETURN2STEPS")) &&
            s->GetVariable(QStringLiteral("RTLCC_RETURN2STEPS")).ToBool()) {
            SaveCashLog(QStringLiteral("Выполнение RTLCC_CommitReturn"));
            s->Evaluate(QStringLiteral("RTLCC_CommitReturn"));
        }
        const QString cheque = s->GetVariable(QStringLiteral("ChequeString")).ToString();
        SaveCashLog(QStringLiteral("ChequeString:"));
        if (!cheque.isEmpty())
            SaveCashLog(cheque);
        if (s->FindLocal(QStringLiteral("RTLCC_PrintCheque"))) {
            // Only the printing is repeated, never the refund. A print error is caught inside the
            // loop, so the question comes back until the slip is printed or the user declines.
            while (GetConfirm(cheque, QString(), QStringLiteral("Распечатать")) == 1) {
                try {
                    SaveCashLog(QStringLiteral("Проверка подключенной кассы"));
                    // The device is looked up again on each attempt, so a register connected after
                    // a failed one is found.
                    s->SetVariable(QStringLiteral("VarDevice"), QStringLiteral("variant"), CashCheckDevice());
                    SaveCashLog(QStringLiteral("Выполнение RTLCC_PrintCheque"));
                    s->Evaluate(QStringLiteral("RTLCC_PrintCheque(true)"));
                    break;
                } catch (const Exception& E) {
                    SaveCashLog(QStringLiteral("Ошибка печати: ") + E.Message());
                    CreateHintW(E.Message(), QStringLiteral("Ошибка печати"), 10);
                }
            }
        } else {
            const QString msg = QStringLiteral("Не найдена процедура RTLCC_PrintCheque в модуле работы с терминалом "
                                               "оплаты, распечатать невозможно.");
            SaveCashLog(msg);
            CreateHintW(msg, QStringLiteral(" "), 10);
        }
        SaveCashLog(QStringLiteral("Скрипт терминала оплаты завершен"));
    } catch (const Exception& E) {
        SaveCashLog(QStringLiteral("Ошибка: ") + E.Message());
        CreateHintE(E.Message(), QStringLiteral("Ошибка исполнения скрипта"));
    }
}

// Opens a window of another unit for the receipt's storage and runs its "Новый чек".
// F11 and F12: to the field, or from it back to the rows.
void toggleFocus(TCashForm* F, QWidget* Field)
{
    if (Field->hasFocus()) {
        if (F->Grid->isEnabled())
            F->Grid->setFocus();
    } else if (Field->isEnabled()) {
        Field->setFocus();
    }
}

// Raw() counts ten-thousandths, so a sum of 150 comes back as 1500000; the "ActionNew" handler
// divides by 10000 before comparing.
int64_t soundSum(TCashForm* F) { return F->Model().ShowSumma(true).Raw(); }

}  // namespace

// ---- registration --------------------------------------------------------------------------

void RegisterCashCommandActions()
{
    // A second run would wrap the "ActionNew" handler around itself, and the notices and the
    // saving sound would be handled twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCashActionHandler(QStringLiteral("ActionCancel"), [](TCashForm* F) { cancelReceipt(F); });
    SetCashActionHandler(QStringLiteral("ActionSummaWithoutTovar"), [](TCashForm* F) { CashSummaWithoutTovar(F, false); });
    SetCashActionHandler(QStringLiteral("ActionVozvratWithoutTovar"), [](TCashForm* F) { CashSummaWithoutTovar(F, true); });
    SetCashActionHandler(QStringLiteral("ActionAltStorage"), [](TCashForm* F) {
        TCashModel& m = F->Model();
        // An empty text means the storage may be switched; otherwise the text is the reason shown
        // to the user.
        const QString refusal = CashStorageSwitchRefusal(m);
        if (!refusal.isEmpty()) {
            warn(F, refusal, QStringLiteral(" "), 5);
            return;
        }
        TGetRosnStorageForm dlg(F, m.DB(), m.Local());
        CashSetStorage(m, dlg.GetRosnStorage(m.CurrStorage));
        F->UpdateState();
    });
    SetCashActionHandler(QStringLiteral("ActionDefect"), [](TCashForm* F) {
        TCashModel& m = F->Model();
        // Needs an open receipt whose current row has goods; in other cases the command does
        // nothing.
        if (m.IsOpen() && !m.TaThis.IsEmpty() && m.GetIDGoods() != 0)
            AddToManualDefect(m.DB(), m.CurrStorage, m.GetIDGoods());
    });
    SetCashActionHandler(QStringLiteral("ActionGoodsJoinCash"), [](TCashForm* F) {
        try {
            CashCheckGoodsJoinCash(F->Model());
        } catch (const Exception& E) {
            warn(F, E.Message(), QStringLiteral("Допродажи"), 10);
        }
    });
    SetCashActionHandler(QStringLiteral("ActionEMailOrPhone"), [](TCashForm* F) { toggleFocus(F, F->EditEMail); });
    SetCashActionHandler(QStringLiteral("ActionSdacha"), [](TCashForm* F) { toggleFocus(F, F->CurrencySum); });
    SetCashActionHandler(QStringLiteral("ActionCashMessages"), [](TCashForm* F) {
        TCashModel& m = F->Model();
        if (!m.IsOpen())
            return;
        // The result 12 asks to go straight on to closing. The mark is set before the trigger, so
        // the "ActionNew" handler does not show the same notices again.
        if (ShowCashMessages(m.TaThis, false, m.CurrStorage, m.DB(), F) == 12) {
            setMessagesChecked(F, true);
            if (QAction* a = F->Action(QStringLiteral("ActionNew")); a && a->isEnabled())
                a->trigger();
        }
    });
    SetCashActionHandler(QStringLiteral("ActionJournal"), [](TCashForm*) {
        OpenCashJournal(QStringLiteral("TOutInvoicesListForm"), 1, true);
    });
    SetCashActionHandler(QStringLiteral("ActionJournalVoz"), [](TCashForm*) {
        OpenCashJournal(QStringLiteral("TInInvoicesListForm"), 2, true);
    });
    SetCashActionHandler(QStringLiteral("ActionInJournalGoods"), [](TCashForm*) {
        OpenCashJournal(QStringLiteral("TInJournalGoodsForm"), 2, false);
    });
    // "Выручка" and "Возврат" are set by the takings and return windows.
    SetCashActionHandler(QStringLiteral("ActionF6"), [](TCashForm* F) {
        F->ClearMoneyGiven();
        ShowRefGoodsForStorage(F->Model().CurrStorage);
    });
    SetCashActionHandler(QStringLiteral("ActionCreditCardReturn"), [](TCashForm*) { creditCardReturn(); });
    SetCashActionHandler(QStringLiteral("ActionLoadFromInInvoice"), [](TCashForm* F) { LoadCashDocFromInInvoice(F); });

    // "ЧЕК": the notices first (when the shop wants them at closing), the
    // saving sound afterwards.
    const TCashActionHandler closing = CashActionHandler(QStringLiteral("ActionNew"));
    // Without a closing handler registered earlier there is nothing to wrap, and "ActionNew" gets
    // no handler here.
    if (!closing)
        return;
    SetCashActionHandler(QStringLiteral("ActionNew"), [closing](TCashForm* F) {
        TCashModel& m = F->Model();
        // Remembered before the closing, which may replace the receipt. Without rows, neither the
        // notices nor the sound come into play.
        const bool hadRows = m.IsOpen() && !m.TaThis.IsEmpty();
        if (hadRows && m.Ini() && m.Ini()->CashMessagesAuto() && !messagesChecked(F)) {
            const int r = ShowCashMessages(m.TaThis, true, m.CurrStorage, m.DB(), F);
            // The results 0, 1 and 12 let the closing continue; any other one leaves the receipt
            // open.
            if (r != 0 && r != 1 && r != 12)
                return;
        }
        // Read now, because after a successful closing the model already holds the next, empty
        // receipt.
        const int64_t sum = hadRows ? soundSum(F) : 0;
        closing(F);
        // The closing handler returns nothing, so success is seen from its effect: there were rows
        // before, and now an empty receipt is open. A partial closing that leaves rows in place
        // does not count.
        const bool saved = hadRows && m.IsOpen() && m.TaThis.IsEmpty();
        if (saved) {
            // The mark belongs to one receipt, so the next one gets its notices again.
            setMessagesChecked(F, false);
            TAppIniFile* l = m.Local();
            if (l && F->CheckSpeak->isChecked() && l->CheckSaveSpeak() &&
                double(sum) / 10000.0 >= l->MinSummaSpeak())
                PlayEventSound(QStringLiteral("PageSave"), l->CheckShowPlayer());
        }
    });
}

// Called for a window whose actions, grid and labels already exist, since it looks them up and
// uses them without a test. What it creates is parented to the form or to its widgets and goes
// away with them.
void InstallCashCommands(TCashForm* F)
{
    TCashModel& m = F->Model();
    InstallCashGiftHooks(m);
    m.Hooks.PlaySound = [F](const QString& Event) {
        PlayEventSound(Event, F->Model().Local() && F->Model().Local()->CheckShowPlayer());
    };

    // The names of goods joined to the receipt's goods.
    auto* joins = new QPlainTextEdit(F);
    joins->setObjectName(QStringLiteral("MemoGoodsJoinCodes"));
    joins->setReadOnly(true);
    joins->setPlaceholderText(QStringLiteral("Сопутствующие товары"));
    if (auto* split = qobject_cast<QSplitter*>(F->MemoInfo->parentWidget())) {
        auto* bottom = new QSplitter(Qt::Horizontal, split);
        // The position has to be read before addWidget moves MemoInfo out of this splitter. The
        // new horizontal splitter then takes that place, with both memos side by side.
        const int at = split->indexOf(F->MemoInfo);
        bottom->addWidget(F->MemoInfo);
        bottom->addWidget(joins);
        split->insertWidget(at, bottom);
        split->setStretchFactor(at, 1);
    }
    m.Hooks.CheckGoodsJoinCashInfo = [F, joins] {
        TCashModel& mm = F->Model();
        if (!mm.IsOpen() || mm.TaThis.IsEmpty())
            return;
        // The memo's own text is the store of the list. Names found for the current goods are
        // appended if they are not there yet, so the list grows as the user moves through the
        // rows.
        QStringList have = joins->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const int before = int(have.size());
        for (const QString& n : CashGoodsJoinNames(mm, mm.GetIDGoods()))
            if (!have.contains(n))
                have << n;
        // The text is set only when a name was added, so a repeated call does not reset the scroll
        // position.
        if (have.size() != before)
            joins->setPlainText(have.join(QLatin1Char('\n')));
    };
    // A new receipt starts with an empty list.
    QObject::connect(F->Action(QStringLiteral("ActionCancel")), &QAction::triggered, joins, [joins] { joins->clear(); });

    // The row number and count.
    auto* status = new QLabel(F);
    status->setObjectName(QStringLiteral("DBStatusLabel"));
    if (auto* root = qobject_cast<QBoxLayout*>(F->layout()))
        root->addWidget(status);
    auto refreshStatus = [F, status] {
        TClientDataSet& t = F->MainDS();
        if (!t.Active()) {
            status->clear();
            return;
        }
        const int n = t.RecNo();
        // The third of twelve rows is shown as "3:12"; a negative record number is shown as
        // "*:12".
        status->setText((n < 0 ? QStringLiteral("*") : QString::number(n)) + QLatin1Char(':') +
                        QString::number(t.RecordCount()));
    };
    // The label is refreshed by polling and needs no dataset events. The timer is a child of the
    // label, so it cannot outlive it.
    auto* tick = new QTimer(status);
    tick->setInterval(300);
    QObject::connect(tick, &QTimer::timeout, status, refreshStatus);
    tick->start();

    // Font menus.
    addFontMenu(F->MemoInfo, [F](int d) { stepFont(F->MemoInfo, d); });
    addFontMenu(joins, [joins](int d) { stepFont(joins, d); });
    addFontMenu(status, [status](int d) { stepFont(status, d); });
    for (QWidget* w : std::initializer_list<QWidget*>{F->LabSumma, F->LabItogNal, F->CurrencySum}) {
        // The three widgets share one stored step, so the menu of any of them resizes the whole
        // group.
        addFontMenu(w, [F](int d) { setIncPanelSummarySizes(F, F->property("orvIncPanelSummarySizes").toInt() + d); });
        auto* colour = new QAction(QStringLiteral("Цвет шрифта"), w);
        QObject::connect(colour, &QAction::triggered, w, [w] {
            const QColor c = QColorDialog::getColor(w->palette().color(QPalette::WindowText), w);
            // An invalid colour means that the colour dialog was cancelled.
            if (!c.isValid())
                return;
            QPalette p = w->palette();
            // Labels draw their text with WindowText and edit fields with Text, so both roles are
            // set for this mixed group.
            p.setColor(QPalette::WindowText, c);
            p.setColor(QPalette::Text, c);
            w->setPalette(p);
        });
        w->addAction(colour);
    }

    // Commands of the bars and the rows' menu.
    F->ToolBarPay->insertAction(F->Action(QStringLiteral("Actionvoz")), F->Action(QStringLiteral("ActionLoadFromInInvoice")));
    // Each insertion goes directly before "Actionvoz", so the bar ends up with
    // "ActionLoadFromInInvoice", "ActionAltStorage", "Actionvoz".
    F->ToolBarPay->insertAction(F->Action(QStringLiteral("Actionvoz")), F->Action(QStringLiteral("ActionAltStorage")));
    F->Grid->addAction(F->Action(QStringLiteral("ActionCancel")));
    // "Аннотация (в окне)": the goods information of the current row.
    auto* info = new QAction(QStringLiteral("Аннотация (в окне)"), F->Grid);
    info->setObjectName(QStringLiteral("NGoodsInfo"));
    QObject::connect(info, &QAction::triggered, F, [F] {
        if (const int64_t goods = F->Model().GetIDGoods())
            ShowGoodsInfo(F, goods);
    });
    F->Grid->addAction(info);
    // The debugging input of a code as if scanned.
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        auto* debug = new QAction(QStringLiteral("Ввести код как отсканированный"), F->Grid);
        QObject::connect(debug, &QAction::triggered, F, [F] {
            QString code;
            // A cancelled or empty input stops here, before the scanner path.
            if (!QueryString(code, QStringLiteral("Введите штрихкод или марку"), true) || code.isEmpty())
                return;
            CreateHintI(code, QStringLiteral("Введено:"));
            CashScannerEvent(F, code);
        });
        F->Grid->addAction(debug);
    }
    // The second sum ("cумма +N%:") when the shop names its percent.
    if (m.Ini() && m.Ini()->RosnAdvSumPerc() != 0) {
        const double perc = m.Ini()->RosnAdvSumPerc();
        F->LabSummaAdv->show();
        // The handler already set is kept and called first; replacing it outright would stop
        // whatever it updates when the sum changes.
        const std::function<void()> shown = m.OnSummaChanged;
        m.OnSummaChanged = [F, perc, shown] {
            if (shown)
                shown();
            const double total = F->Model().FShowSumma.ToDouble();
            // With a percent of 5 and a total of 200 the label shows "+5%" and 210. A negative
            // percent brings its own minus sign, so only the plus is added by hand.
            F->LabSummaAdv->setText(QStringLiteral("cумма ") + (perc > 0 ? QStringLiteral("+") : QString()) +
                                    FormatFloat(QStringLiteral("0.##"), perc) + QStringLiteral("%: ") +
                                    FormatFloat(QStringLiteral(",0.00"), total * (1 + perc / 100.0)));
        };
    }
    // "Параметры аудио": the sounds of the till.
    auto* audio = new QAction(QStringLiteral("Параметры аудио"), F->Grid);
    QObject::connect(audio, &QAction::triggered, F, [F] {
        {
            // The inner block destroys the dialog before the alert appears.
            TSpeakForm dlg(F);
            dlg.exec();
        }
        CreateHintI(QStringLiteral("Изменения вступят в силу при следующем открытии окна"), QStringLiteral(" "));
    });
    F->Grid->addAction(audio);
    // Keys typed into the grid.
    F->Grid->installEventFilter(new TGridKeys(F));
    // The periodic sound.
    if (TAppIniFile* l = m.Local(); l && l->CheckPeriodSpeak() && l->IntervalSpeak() > 0) {
        auto* period = new QTimer(F);
        period->setObjectName(QStringLiteral("TimerSpeak"));
        // The setting is in minutes: 5 gives 300000 ms. The timer always runs, and the CheckSpeak
        // box is read at each tick, so switching it takes effect without a restart.
        period->setInterval(l->IntervalSpeak() * 60000);
        QObject::connect(period, &QTimer::timeout, F, [F] {
            if (F->CheckSpeak->isChecked())
                PlayEventSound(QStringLiteral("PagePeriod"), F->Model().Local() && F->Model().Local()->CheckShowPlayer());
        });
        period->start();
    }
    // Commands whose windows are not there stay hidden.
    const struct {
        // Pairs each command with the window class it opens. The loop below tests registration
        // once, so the classes must be registered before the receipt window is set up; otherwise
        // their commands stay hidden in it.
        const char* Action;
        const char* Class;
    } windows[] = {{"ActionJournal", "TOutInvoicesListForm"},     {"ActionJournalVoz", "TInInvoicesListForm"},
                   {"ActionInJournalGoods", "TInJournalGoodsForm"}, {"ActionCashSummary", "TShowRosnSummaryForm"},
                   {"Actionvoz", "TCashReturnForm"},               {"ActionOutJournalGoods", "TOutJournalGoodsForm"}};
    for (const auto& w : windows)
        if (!FindProjectFormClass(QLatin1String(w.Class)))
            if (QAction* a = F->Action(QLatin1String(w.Action)))
                a->setVisible(false);
}
