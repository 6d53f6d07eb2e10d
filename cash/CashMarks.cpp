// Marking codes at the till: a scanned mark completes the current row that
// waits for it, or adds the row of the batch the mark came in with. Every
// refusal is a warning and leaves the receipt as it was.
#include "cash/CashModel.h"

#include "core/Parsers.h"
#include "core/TextScan.h"
#include "datamodule/DocReasons.h"
#include "datamodule/GisMtCodes.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/Marks.h"
#include "datamodule/MdlpCodes.h"
#include "settings/MyDBIniFile.h"
#include "cash/CashHelpers.h"

namespace {

const QString kAttention = QStringLiteral("Внимание!");

// A zero denominator is read as 1, so an unset quantity counts as whole and not as sold in parts.
int32_t cashMarksDnmr(const TRational& q) { return q.Denominator == 0 ? 1 : q.Denominator; }

// The lines of a multi-line field.
QStringList lines(const QString& Text)
{
    // CR is turned into LF and empty parts are dropped, so CR LF, CR and LF all separate lines
    // without producing blank entries.
    return QString(Text).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A list of record IDs from the settings, rebuilt from its numbers only.
QString cashMarksIdList(const QString& Ids)
{
    // The result is pasted into SQL text, not passed as a parameter, so each item is parsed and
    // printed again as a number. "5, x,7" becomes "5,7".
    QStringList out;
    for (const QString& s : Ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong v = s.trimmed().toLongLong(&ok);
        if (ok)
            out << QString::number(v);
    }
    return out.join(QLatin1Char(','));
}

}  // namespace

// Looks for the mark in the receipt both by its full code and by the SGTIN extracted from it, so
// the same pack is recognised when its two scans differ outside the SGTIN.
bool TCashModel::MARK_BARCODEISInTable(const QString& Barcode, bool SkipCurrentRecord)
{
    if (!TaThis.Active() || TaThis.IsEmpty())
        return false;
    const QString code = Barcode.trimmed();
    const QString sgtin = TMDLPUtils::ExtractSGTIN(code);
    TField* fMarks = F("MARKS_BARCODES");
    TField* fSgtin = F("MARKS_SGTIN");
    // RecNo counts from 1, while the row index of ValueAt counts from 0.
    const int current = TaThis.RecNo() - 1;
    for (int r = 0; r < TaThis.RecordCount(); ++r) {
        if (SkipCurrentRecord && r == current)
            continue;
        // One field may hold several marks, one per line, so whole lines are compared and not
        // parts of the text.
        const Variant m = TaThis.ValueAt(r, fMarks);
        if (!m.IsEmptyOrNull() && lines(m.ToString()).contains(code))
            return true;
        const Variant s = TaThis.ValueAt(r, fSgtin);
        if (!sgtin.isEmpty() && !s.IsEmptyOrNull() && lines(s.ToString()).contains(sgtin))
            return true;
    }
    return false;
}

// Runs Write inside an edit of the current row and posts it. Callers make their checks first,
// because from here on only an exception stops the change.
void TCashModel::acceptMark(const std::function<void()>& Write)
{
    // An edit or insert already under way is continued, not started again.
    if (TaThis.State() != dsEdit && TaThis.State() != dsInsert)
        TaThis.Edit();
    try {
        Write();
        TaThis.Post();
    } catch (...) {
        // Cancelling drops everything pending in the row, including changes begun before this
        // call.
        if (TaThis.State() == dsEdit || TaThis.State() == dsInsert)
            TaThis.Cancel();
        throw;
    }
    // Reached only after a successful Post, so the totals and the listeners see the stored row.
    summaChanged();
    if (OnSummaChanged)
        OnSummaChanged();
    if (OnFocusField)
        OnFocusField(QStringLiteral("QUANTITY_STRING"));
}

// Checks a mark against stock and against the current row, and shows the reason for a refusal
// itself. Status is filled for the caller in either case. With Accept the mark is also written to
// the row; without it the caller does the writing after further checks of its own.
bool TCashModel::markStatusCheck(const QString& Code, const QString& NotFoundText, bool IgnoreNotFound, bool Accept,
                                 TMarkStatus& Status)
{
    TMarks marks(m_db, m_ini, m_local, readTr());
    Status = marks.MarkStatus(TMarkStatusRequest{Code, mtMark, I64("ID")});
    const auto warn = [this](const QString& Text) { alert(ICashDialogs::akWarning, Text, kAttention, 5); };
    switch (Status.Status) {
    case mrsNotShipped:
        warn(QStringLiteral("Данная марка на складе найдена, но пока не отгружена. Продажа невозможна!"));
        return false;
    case mrsNotFound:
        // Returns before the batch checks below, as an unknown mark has no batch row to compare
        // with.
        if (IgnoreNotFound)
            return true;
        warn(NotFoundText);
        return false;
    case mrsDisabled:
        warn(QStringLiteral("Данная марка на складе найдена, но отгрузка данного товара запрещена. Продажа невозможна!"));
        return false;
    case mrsIsOut:
        // A denominator above 1 means the pack was sold in parts, so something may be left: 1/1
        // out is refused here, while 1/3 out goes on to the checks below.
        if (cashMarksDnmr(Status.QUANTITY_OUT) <= 1) {
            warn(QStringLiteral("Данная марка на складе найдена, но она уже отгружена. Продажа невозможна!"));
            return false;
        }
        break;
    default: break;
    }
    const TLkParams row{{QStringLiteral("id"), Variant(Status.ID_ROW)}};
    const QString label = LkStr(QueryValue(QStringLiteral("select a.info_preq from in_invoices a join in_invoices_rows b "
                                                          "on b.id_in_invoices = a.id where b.id = :id"),
                                           row));
    if (!CheckInfoPreq(label, F("NAME")->AsString(), true))
        return false;
    const int64_t goods = cashNz(QueryValue(QStringLiteral("select id_goods from in_invoices_rows where id = :id"), row));
    // The mark's batch must hold the same goods as the receipt row; otherwise the mark would be
    // booked against another product.
    if (goods != I64("ID_GOODS")) {
        alert(ICashDialogs::akWarning,
              QStringLiteral("Код товара в чеке не совпадает с кодом товара в марке. Попробуйте ввести товар прямым "
                             "сканированием марки."),
              QStringLiteral(" "), -1);
        return false;
    }
    const std::vector<TLkRow> card = QueryRows(QStringLiteral("select c.barcode, c.gtin from in_invoices_rows b "
                                                              "join cards c on c.id = b.id_cards where b.id = :id"),
                                               row);
    // When the batch has no card there is nothing to compare, and the check is skipped.
    if (!card.empty()) {
        const QString rowBarcode = F("BARCODE")->AsString();
        const QString cardBarcode = LkStr(card.front()[QStringLiteral("barcode")]);
        const QString cardGtin = LkStr(card.front()[QStringLiteral("gtin")]);
        // A 14-digit GTIN of a retail pack is a 0 followed by the 13-digit barcode, so dropping
        // the first character makes the two comparable. Either match is enough.
        if (cardBarcode != rowBarcode && cardGtin.mid(1) != rowBarcode) {
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Штрихкод в чеке не совпадает со штрихкодом товара в марке. Попробуйте ввести товар "
                                 "прямым сканированием марки."),
                  QStringLiteral(" "), -1);
            return false;
        }
    }
    if (Accept)
        acceptMark([&] {
            // The row moves to the batch the mark came in with, which may differ from the one
            // chosen before. SetRecord runs after the ID is set, and the quantity of one pack is
            // written last.
            F("ID")->SetValue(Variant(Status.ID_ROW));
            F("MARKS_BARCODES")->SetValue(Code);
            SetRecord();
            SetQuantity(TRational(1));
        });
    return true;
}

// Refuses a mark only when the setting is on, IO_STATUS is below 5 and the goods belong to an MDLP
// group. The group is looked up last, so the usual case costs no query here.
bool TCashModel::mdlpStatusAllowed(int64_t GoodsID, int IO_STATUS)
{
    if (!m_ini || !m_ini->MDLPCashOnlyOurMarks() || IO_STATUS >= 5)
        return true;
    TGoodsGroups groups(m_db, m_ini, readTr());
    if (groups.GetMDLP_GROUP(GoodsID).ID_GROUP == 0)
        return true;
    alert(ICashDialogs::akWarning,
          QStringLiteral("Запрещено отпускать марки, имеющие неподходящий статус: ") + QString::number(IO_STATUS) +
              QStringLiteral(": ") + TMDLPUtils::GetDOCIOStatusText(IO_STATUS),
          QStringLiteral(" "), -1);
    return false;
}

// Binds a scanned mark to the current row. The goods of the row, not the look of the code, choose
// the path: EGAIS first, then GIS MT, and whatever remains is treated as medicines. Each path ends
// in acceptMark once its checks have passed.
bool TCashModel::setMarkToCurrentRecord(const QString& Code)
{
    TMarks marks(m_db, m_ini, m_local, readTr());
    if (!marks.CheckScanCodeBlockInputCleanSGTIN(Code, true))
        return false;
    const auto warn = [this](const QString& Text, const QString& Header = kAttention, int Sec = 5) {
        alert(ICashDialogs::akWarning, Text, Header, Sec);
    };
    // A row holds one mark on this path; a second one is refused, not appended.
    if (!F("MARKS_BARCODES")->AsString().isEmpty()) {
        warn(QStringLiteral("В данной строке уже введена марка"));
        return false;
    }
    // The row must already have a batch, because its ID goes into the status request and the later
    // comparisons start from it.
    if (I64("ID") == 0) {
        warn(QStringLiteral("Не указана партия товара для выбранной строки, продажа невозможна!"));
        return false;
    }
    const int64_t goods = I64("ID_GOODS");
    TGoodsGroups groups(m_db, m_ini, readTr());
    TMarkStatus st;
    // Alcohol: EGAIS excise stamps.
    if (groups.IDGOODSInFilterEGAIS(goods)) {
        // Codes of this length skip the stock lookup and are checked only against earlier sales.
        // The row keeps its batch and quantity; only the mark is added.
        if (Code.size() == 68) {
            if (marks.MarkFindInOutInvoices(Code, CurrStorage)) {
                warn(QStringLiteral("Марка уже продавалась! Отгрузка невозможна."), QStringLiteral("Старая марка ЕГАИС"), -1);
                return false;
            }
            acceptMark([&] {
                F("MARKS_BARCODES")->SetValue(Code);
                SetRecord();
            });
            alert(ICashDialogs::akInfo, QStringLiteral("Марка зафиксирована в текущей позиции"),
                  QStringLiteral("Старые марки ЕГАИС"), 5);
            return true;
        }
        // Accept is true here, so markStatusCheck itself writes the mark, the batch and the
        // quantity of 1.
        return markStatusCheck(Code, QStringLiteral("Не найдена марка на складе. Продажа невозможна!"), false, true, st);
    }
    QString gtin, serial, batch, exp;
    // Goods of a GIS MT group.
    const TGisMT_GROUP_RESULT gis = groups.GetGISMT_GROUP(goods);
    if (gis.ID_GROUP != 0) {
        TMDLPUtils::DecodeMarkMed(Code, gtin, serial, batch, exp);
        const QString rowBarcode = F("BARCODE")->AsString();
        const QString rowGtin = F("GTIN")->AsString();
        const auto barcodeDiffers = [&] {
            warn(QStringLiteral("Введенная марка содержит штрихкод, не совпадающий со штрихкодом в чеке. Уточните данные"));
            return false;
        };
        if (gis.GisMTGroupCode.compare(QLatin1String("tobacco"), Qt::CaseInsensitive) == 0) {
            // For tobacco the barcode is taken from the first 14 characters of the code. A refusal
            // needs both comparisons to fail, and an empty GTIN in the row counts as a failed one.
            if (rowBarcode != CorrectBarCode(Code.left(14), false, false, false, true) &&
                (rowGtin.isEmpty() || rowGtin != gtin))
                return barcodeDiffers();
        } else {
            // Other groups need a decoded GTIN and serial, as the comparison below uses the
            // decoded GTIN instead of the start of the code.
            if (gtin.isEmpty() || serial.isEmpty()) {
                warn(QStringLiteral("Введенная марка имеет нестандартный для маркировки товаров формат."));
                return false;
            }
            if (rowBarcode != CorrectBarCode(gtin, false, false, false, false) && (rowGtin.isEmpty() || rowGtin != gtin))
                return barcodeDiffers();
        }
        // A mark unknown to the stock is let through, so the not-found text stays empty. That is
        // why the search among earlier sales follows: it is the check that still applies to such a
        // mark.
        if (!markStatusCheck(Code, QString(), true, false, st))
            return false;
        if (marks.MarkFindInOutInvoices(Code, CurrStorage)) {
            warn(QStringLiteral("Марка уже продавалась! Отгрузка невозможна."), QStringLiteral("Маркировка"));
            return false;
        }
        // The batch and the quantity of the row stay as they were.
        acceptMark([&] {
            F("MARKS_BARCODES")->SetValue(Code);
            SetRecord();
        });
        return true;
    }
    // Medicines: a 27-character code is a bare SGTIN.
    QString mark = Code;
    // 14 characters of GTIN and 13 of serial make the 27. The row stores the form ExtractCIS
    // returns, while the status check below gets the code as it was scanned.
    if (Code.size() == 27) {
        gtin = Code.left(14);
        serial = Code.mid(14, 13);
        mark = TGisMTUtils::ExtractCIS(Code);
    } else {
        TMDLPUtils::DecodeMarkMed(Code, gtin, serial, batch, exp);
    }
    if (gtin.isEmpty() || serial.isEmpty()) {
        warn(QStringLiteral("Не удалось разобрать марку как МДЛП-медикаменты"), QStringLiteral(" "), -1);
        return false;
    }
    // Accept is false because the quantity depends on what was already sold and is worked out
    // below. The call must come first, as the next steps read the goods, status and quantity it
    // leaves in st.
    if (!markStatusCheck(Code, QStringLiteral("Не найдена марка в данной позиции. Продажа невозможна!"), false, false, st))
        return false;
    if (!mdlpStatusAllowed(st.ID_GOODS, st.IO_STATUS))
        return false;
    // What is left of a pack sold in parts.
    TRational q(1);
    bool partial = false;
    // With nothing sold yet q stays 1. With 1/3 of the pack already out, q becomes 1 - 1/3 = 2/3
    // and the cashier is told about the partial sale.
    if (st.QUANTITY_OUT.Numerator != 0) {
        q = TRational(1) - st.QUANTITY_OUT;
        if (q <= TRational(0)) {
            q = TRational(0);
            if (st.QUANTITY_OUT.Denominator > 0)
                q = TRational(1, cashMarksDnmr(st.QUANTITY_OUT));
        }
        partial = true;
    }
    const QString sgtin = gtin + serial;
    // The quantity is set after SetRecord, so the remaining part is the last value written.
    acceptMark([&] {
        F("MARKS_BARCODES")->SetValue(mark);
        F("MARKS_SGTIN")->SetValue(sgtin.isEmpty() ? Variant::Null() : Variant(sgtin));
        SetRecord();
        SetQuantity(q);
    });
    if (partial)
        alert(ICashDialogs::akInfo, QStringLiteral("Данная марка отгружалась частично, выбрано оставшееся количество"),
              kAttention, 10);
    return true;
}

// Appends a row for the batch RowID and puts the mark into it. MarkID is the stored mark, or 0
// when the mark has no record of its own to take an SGTIN from.
bool TCashModel::addMarkRow(const QString& Code, int64_t RowID, int64_t MarkID)
{
    TMarks marks(m_db, m_ini, m_local, readTr());
    if (!marks.CheckScanCodeBlockInputCleanSGTIN(Code, true))
        return false;
    const TLkParams row{{QStringLiteral("id"), Variant(RowID)}};
    const std::vector<TLkRow> batch = QueryRows(QStringLiteral("select a.info_preq, g.name from in_invoices a "
                                                               "join in_invoices_rows b on b.id_in_invoices = a.id "
                                                               "left join goods g on g.id = b.id_goods where b.id = :id"),
                                                row);
    // A batch that is not found gives an empty label and name, and CheckInfoPreq decides on those.
    const QString label = batch.empty() ? QString() : LkStr(batch.front()[QStringLiteral("info_preq")]);
    const QString name = batch.empty() ? QString() : LkStr(batch.front()[QStringLiteral("name")]);
    if (!CheckInfoPreq(label, name, true))
        return false;
    // Read before Append, so a failing query leaves no unfinished row behind.
    const Variant sgtin = MarkID == 0 ? Variant::Null()
                                      : QueryValue(QStringLiteral("select sgtin from in_invoices_marks where id = :id"),
                                                   {{QStringLiteral("id"), Variant(MarkID)}});
    TaThis.Append();
    try {
        F("ID")->SetValue(Variant(RowID));
        F("MARKS_BARCODES")->SetValue(Code.size() == 27 ? TGisMTUtils::ExtractCIS(Code) : Code);
        SetRecord();
        SetQuantity(TRational(1));
        if (sgtin.IsEmptyOrNull() || sgtin.ToString().isEmpty())
            F("MARKS_SGTIN")->Clear();
        else
            F("MARKS_SGTIN")->SetValue(sgtin);
        TaThis.Post();
    } catch (...) {
        // Removes the unfinished row before the error goes on to the caller.
        if (TaThis.State() == dsInsert)
            TaThis.Cancel();
        throw;
    }
    // Runs after the row is posted and before the totals are recomputed, so the totals include
    // whatever the hook changes in the receipt.
    if (Hooks.CheckGifts)
        Hooks.CheckGifts();
    summaChanged();
    if (OnSummaChanged)
        OnSummaChanged();
    if (OnFocusField)
        OnFocusField(QStringLiteral("QUANTITY_STRING"));
    return true;
}

// Entry point for a scanned mark; true means it is now in the receipt. Without a current row to
// complete, it tries three sources in turn: a stored mark that can be sold, a mark already sold in
// parts, and finally a batch received without marks.
bool TCashModel::SetMark(const QString& Value, bool ToCurrentRecord)
{
    if (!TaThis.Active())
        return false;
    const QString code = Value;
    const auto warn = [this](const QString& Text, const QString& Header = kAttention, int Sec = 5) {
        alert(ICashDialogs::akWarning, Text, Header, Sec);
    };
    if (code.size() < 20) {
        warn(QStringLiteral("Требуется марка. Введенный код ") + code + QStringLiteral(" слишком короткий"));
        return false;
    }
    // When completing the current row, that row is left out of the search, so
    // setMarkToCurrentRecord can answer with its own message about a mark already entered there.
    if (MARK_BARCODEISInTable(code, ToCurrentRecord)) {
        warn(QStringLiteral("Данная марка уже присутствует в чеке"));
        return false;
    }
    // With an empty receipt there is no row to complete, so the mark goes on to add one.
    if (ToCurrentRecord && !TaThis.IsEmpty())
        return setMarkToCurrentRecord(code);

    TMarks marks(m_db, m_ini, m_local, readTr());
    TMarkStatus st;
    // The mark must have a record of its own here, because addMarkRow reads the SGTIN by ID_MARK.
    if (marks.MarkFind(code, true, st, mtMark, CurrStorage) && st.ID_MARK != 0) {
        if (!mdlpStatusAllowed(st.ID_GOODS, st.IO_STATUS))
            return false;
        return addMarkRow(code, st.ID_ROW, st.ID_MARK);
    }
    // The GTIN: of a GS1 mark the one after its identifier "01" (its first
    // 14 characters would be "01" and a cut GTIN), else the first 14 characters.
    QString gtin, serial, lot, exp;
    TMDLPUtils::DecodeMarkMed(code, gtin, serial, lot, exp);
    if (gtin.isEmpty())
        gtin = code.left(14);
    bool gtinOk = false;
    const qlonglong gtinNumber = gtin.trimmed().toLongLong(&gtinOk);
    // From here the code itself has to look like a mark: 21 to 149 characters with a numeric,
    // non-zero GTIN. A 20-character code passes the first length check but can be sold only
    // through the stored-mark branch above.
    if (code.size() < 21 || code.size() > 149 || !gtinOk || gtinNumber == 0) {
        warn(QStringLiteral("Не найдена выбранная марка в списке актуальных на складе марок"));
        return false;
    }
    const bool found = marks.MarkFind(code, false, st, mtMark, CurrStorage);
    // Found only by the wider search means the mark cannot be sold whole; it is accepted just when
    // its quantity out has a denominator above 1, which is a pack sold in parts.
    if (found && cashMarksDnmr(st.QUANTITY_OUT) <= 1) {
        warn(QStringLiteral("Марка не может быть списана в расходе, так как имеет неподходящих статус, либо уже списана"),
             QStringLiteral("Внимание"));
        return false;
    }
    // A mark without a stock record may still have been sold before, so earlier sales are searched
    // before a batch is picked for it.
    if (!found && marks.MarkFindInOutInvoices(code, CurrStorage)) {
        warn(QStringLiteral("Марка уже продавалась! Отгрузка невозможна."), QStringLiteral("Списание марки без прихода"), -1);
        return false;
    }
    // MarkID is 0 here, so the new row is left without an SGTIN.
    if (found)
        return addMarkRow(code, st.ID_ROW, 0);
    const int64_t batch = batchWithoutMarks(gtin);
    if (batch == 0) {
        warn(QStringLiteral("Не найдено данных, связанных с выбранной маркой"));
        return false;
    }
    return addMarkRow(code, batch, 0);
}

// Picks a batch for a mark that was never recorded on receipt: shipped, in the current storage,
// with a balance and with no marks of its own. Returns the batch row ID, or 0 when none fits,
// which SetMark reports to the cashier.
int64_t TCashModel::batchWithoutMarks(const QString& Gtin)
{
    // One look-up per card column, so each uses its own index; the same rows
    // as a search on either column.
    QString where = QStringLiteral(" and bal.balance > 0 and a.date_shipping is not null and a.id_storage = :storage");
    // Without settings no document reasons are excluded. An empty list is skipped as well, since
    // "not in ()" is not valid SQL.
    if (m_ini) {
        const QString disabled = cashMarksIdList(TDocReasons(m_db, m_ini, readTr()).GetDocReasonDisabledIDS());
        if (!disabled.isEmpty())
            where += QStringLiteral(" and a.id_doc_reasons not in (") + disabled + QLatin1Char(')');
    }
    where += QStringLiteral(" and not exists(select id from in_invoices_marks where id_in_invoices_rows = b.id)");
    const QString select = QStringLiteral("select b.id, b.id_goods, bal.balance, bal.balance_dnmr, a.date_doc "
                                          "from in_invoices a join in_invoices_rows b on a.id = b.id_in_invoices "
                                          "join cards c on b.id_cards = c.id left join get_balances(b.id) bal on 1=1 where ");
    // The conditions begin with "and" because they follow the column test in both halves. The
    // union merges a batch that matches by barcode and by GTIN into one row, and "order by 5, 1"
    // sorts by document date, then ID, so the oldest batch is tried first.
    const QString sql = select + QStringLiteral("c.barcode = :barcode") + where + QStringLiteral(" union ") + select +
                        QStringLiteral("c.gtin = :gtin") + where + QStringLiteral(" order by 5, 1");
    const std::vector<TLkRow> rows =
        QueryRows(sql,
                  {{QStringLiteral("barcode"), CorrectBarCode(Gtin, false, false, false, true)},
                   {QStringLiteral("gtin"), Gtin},
                   {QStringLiteral("storage"), Variant(CurrStorage)}},
                  1000);
    TGoodsGroups groups(m_db, m_ini, readTr());
    for (const TLkRow& r : rows) {
        const int64_t id = cashNz(r[QStringLiteral("id")]);
        // Batches of goods outside the GIS MT groups are passed over.
        if (groups.GetGISMT_GROUP(cashNz(r[QStringLiteral("id_goods")])).ID_GROUP == 0)
            continue;
        const int64_t d = cashNz(r[QStringLiteral("balance_dnmr")]);
        const TRational balance(cashNz(r[QStringLiteral("balance")]), int32_t(d > 0 ? d : 1));
        // What GetCardQuantity reports for the batch is taken off first, and a whole unit must
        // remain. A balance of 3 less 2 leaves 1 and fits; 3/2 less 1 leaves 1/2, so the next
        // batch is tried.
        if (balance - GetCardQuantity(id) >= TRational(1))
            return id;
    }
    return 0;
}
