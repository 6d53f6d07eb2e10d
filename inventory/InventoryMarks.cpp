/*
 * Turns a scanned or typed code into a counted mark of one inventory row and keeps the row's count
 * in step with it. Process first searches the loaded list FList: a hit goes to CountInventoryMark,
 * anything else is sorted by kind and stored through insertMark. Writes here run inside
 * WriteInventorySheet with the shared Sheet reference, and the Refresh hook is called after the
 * transaction body. Duplicates are judged by what FList holds, so the caller has to reload it on
 * Refresh before the next code arrives.
 */
#include "inventory/InventoryMarks.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/TextScan.h"
#include "datamodule/DataModule.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/MdlpCodes.h"
#include "datamodule/Statements.h"
#include "inventory/InventoryCount.h"
#include "settings/MyDBIniFile.h"

#include <memory>
#include "inventory/InventoryHelpers.h"

namespace {
const QString kAdded = QStringLiteral("Марка добавлена в список");

// Characters of a GTIN as the goods barcode on the pack: trimmed, a
// 14-character result without its leading "0".
QString packBarcode(const QString& Digits) { return CorrectBarCode(Digits, false, false, false, false); }

// Keeps empty texts out of the table, so a mark without an SGTIN holds NULL there and not an empty
// string.
Variant nullIfEmpty(const QString& s) { return s.isEmpty() ? Variant::Null() : Variant(s); }
}  // namespace

// The caller binds :id_inventories_rows, and :id as well when OneMark is set; without OneMark that
// parameter does not exist in the text.
QString InventoryMarksSQL(bool Pow10AsDecimal, bool OneMark)
{
    // The flag becomes a literal in both get_rational_norm_string calls, so the booked and the
    // counted text come out in the same format.
    const QString d = Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    return QStringLiteral("select a.*,(select name from db_users where id = a.id_db_users) as name_user,"
                          "get_rational_norm_string(a.balance_part,a.balance_part_dnmr,1,") +
           d + QStringLiteral(") as balance_part_text,get_rational_norm_string(a.balance_real_part,a.balance_real_part_dnmr,1,") + d +
           QStringLiteral(") as balance_real_part_text from inventories_marks a where id_inventories_rows = :id_inventories_rows") +
           (OneMark ? QStringLiteral(" and a.id = :id") : QString());
}

QString InventoryMarkUsersSQL()
{
    // "order by 3" means the third column, cnt. Marks with no user are left out, so the counts may
    // add up to less than the row's marks; the left join keeps a user ID that has no name.
    return QStringLiteral("select a.id_db_users,b.name,count(*) as cnt from inventories_marks a"
                          " left join db_users b on a.id_db_users = b.id where a.id_inventories_rows = :ID"
                          " and a.id_db_users is not null group by a.id_db_users,b.name order by 3 desc");
}

// Columns is a comma list without spaces and goes into the SQL text, so it must be a literal;
// Values runs parallel to it and is bound. For "barcode,sgtin" with a code and an empty SGTIN,
// names is ",barcode,sgtin", params is ",:p0,:p1" and v holds the row ID, the code and NULL.
int64_t TInventoryMarkEntry::insertMark(const char* Columns, const QList<QString>& Values)
{
    // The mark and one more unit on its row in one transaction.
    const QStringList cols = QString::fromLatin1(Columns).split(QLatin1Char(','));
    QString names, params;
    // The row ID comes first because the values are passed without names, in the order of the
    // placeholders.
    TVariantDynArray v{Variant(FRowID)};
    for (int i = 0; i < cols.size(); ++i) {
        names += QLatin1Char(',') + cols[i];
        params += QStringLiteral(",:p") + QString::number(i);
        // value(i) yields an empty string past the end of the list, so a missing value is stored
        // as NULL.
        v.push_back(nullIfEmpty(Values.value(i)));
    }
    int64_t id = 0;
    WriteInventorySheet(Sheet, {}, [&](TFbTransaction* Tr) {
        // A counted part of 1 with a null denominator is one whole mark. The new ID comes back
        // through "returning" and leaves the lambda in id.
        id = inventorySt()
                 .ExecSQL(QStringLiteral("insert into inventories_marks (id_inventories_rows,balance_real_part,balance_real_part_dnmr") +
                              names + QStringLiteral(") values (:id_inventories_rows,1,null") + params + QStringLiteral(") returning (ID)"),
                          v, Tr)
                 .ToInt64();
        // Uses the same Tr, so a failure in either statement leaves neither a mark without its
        // unit nor a unit without its mark.
        InventoryRowAddOne(FRowID, Tr);
    });
    return id;
}

// Each early return before Code.clear() leaves the text with the caller, which is how a refusal is
// told from an accepted code.
void TInventoryMarkEntry::Process(QString& Code)
{
    auto sound = [this](const char* e) {
        if (SoundEvent) SoundEvent(QString::fromLatin1(e));
    };
    // Up to 14 characters is no more than a goods barcode or a bare GTIN, without a serial; a
    // 13-digit pack barcode ends here.
    if (Code.size() <= 14) {
        sound("InvoiceMarkError");
        CreateHintW(QStringLiteral("Слишком маленький код для марки!\r\nОтсканируйте товарную марку"), QStringLiteral("Внимание!"), 3);
        return;
    }
    const int64_t G = Row.IDGoods;
    QString gtin, serial, batch, expiry, SGTIN;
    TMDLPUtils::DecodeMarkMed(Code, gtin, serial, batch, expiry);
    // Both halves are required. A 14-character GTIN and a 13-character serial give the 27
    // characters tested further down.
    if (!gtin.isEmpty() && !serial.isEmpty()) SGTIN = gtin + serial;
    const QString SSCC = TMDLPUtils::ExtractSSCC(Code);
    bool tobacco = false;
    // Goods 0 has no group to look up, so tobacco stays false for it.
    if (G != 0) {
        TGoodsGroups gg(DM()->GetFibDB(), DM()->Ini());
        tobacco = gg.GetGISMT_GROUP(G).GisMTGroupCode.compare(QStringLiteral("tobacco"), Qt::CaseInsensitive) == 0;
    }
    // Nothing was decoded, so length decides: 27 characters are taken as a bare SGTIN for any
    // goods, 21 only for tobacco goods. Other codes keep an empty SGTIN and are compared as a
    // whole. SGTIN == Code later selects the branch for bare codes.
    if (SSCC.isEmpty() && SGTIN.isEmpty()) {
        if (Code.size() == 27) SGTIN = Code;
        else if (tobacco && Code.size() == 21) SGTIN = Code;
    }

    // Already in the list: the first match of box, SGTIN or the whole code.
    int64_t found = 0;
    for (FList->First(); !FList->Eof() && !found; FList->Next()) {
        const QString box = FList->FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
        const QString sg = FList->FieldByName(QStringLiteral("SGTIN"))->AsString();
        const QString bc = FList->FieldByName(QStringLiteral("BARCODE"))->AsString();
        // Only one key is compared per code: the box if there is an SSCC, otherwise the SGTIN,
        // otherwise the full text. The insert branches must fill the matching column, or a second
        // scan would add the mark again.
        if (!SSCC.isEmpty() ? box == SSCC : !SGTIN.isEmpty() ? sg == SGTIN : bc == Code)
            found = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    }
    if (found) {
        // The loop's Next() has already stepped past the match, so the cursor is brought back to
        // it.
        FList->Locate(QStringLiteral("ID"), Variant(found));
        const TMarkCountResult r = CountInventoryMark(Sheet, found, FRowID);
        // Cleared before the result is examined, so a mark counted earlier also empties the input.
        Code.clear();
        if (r == TMarkCountResult::AlreadyCounted) {
            CreateHintW(QStringLiteral("Данная марка уже введена"));
            return;
        }
        if (r == TMarkCountResult::PartAdded)
            CreateHintI(QStringLiteral("Увеличена на 1 расфасованная марка"), QStringLiteral("Ввод марки"), 1);
        if (Refresh) Refresh(found);
        return;
    }

    // True means the insertion must be abandoned. Equal barcodes pass silently; different ones
    // need the answer 1, and with no Confirm hook they count as declined.
    auto mismatch = [&](const QString& P, const QString& Text) {
        if (P == Row.Barcode) return false;
        sound("InvoiceMarkConfirm");
        return !Confirm || Confirm(Text.arg(Row.Barcode, P) + QStringLiteral("\r\nПродолжить?")) != 1;
    };
    int64_t id = 0;
    if (!SSCC.isEmpty()) {
        // Boxes come first, so a code that yields an SSCC is stored as a box even if an SGTIN was
        // decoded too. No pack barcode is compared.
        id = insertMark("boxnumber", {SSCC});
    } else if (!SGTIN.isEmpty() && SGTIN == Code) {
        // Skips the first GTIN digit: an SGTIN starting with 04600000000017 is compared as
        // 4600000000017.
        if (mismatch(packBarcode(SGTIN.mid(1, 13)), QStringLiteral("Штрихкод в выбираемой позиции (%1) и штрихкод товара (%2) не совпадают")))
            return;
        id = insertMark("sgtin", {SGTIN});
        sound("InvoiceMarkInserted");
    } else if (Row.IsMarking || !SGTIN.isEmpty() || (G != 0 && TGoodsGroups(DM()->GetFibDB(), DM()->Ini()).GetMDLP_GROUP(G).ID_GROUP != 0)) {
        // Marked goods and any decoded SGTIN come here before the tobacco branch is considered;
        // the group look-up runs only when both of those tests fail.
        if (mismatch(packBarcode(gtin.mid(1)), QStringLiteral("Штрихкод в выбираемой позиции (%1) и штрихкод товара (%2) не совпадают")))
            return;
        id = insertMark("barcode,sgtin", {Code, SGTIN});
        // The mark is already stored at this point, so a wrong length only warns. A 14-character
        // GTIN with a 6-character serial reports 20.
        if (SGTIN.size() == 27) {
            sound("InvoiceMarkInserted");
            CreateHintC(kAdded, QStringLiteral("Маркированные товары"), 1);
        } else {
            sound("InvoiceMarkDoubleError");
            CreateHintW(QStringLiteral("Внимание: некорректный SGTIN, размер = ") + QString::number(SGTIN.size()) +
                            QStringLiteral(", должно быть 27 символов"),
                        QStringLiteral("Внимание!"), 3);
        }
    } else if (tobacco) {
        // GTIN and serial are cut by position: a 29-character code gives 14 + 7 = 21 characters
        // and the rest is ignored here.
        const QString g = Code.left(14), s = Code.mid(14, 7);
        bool ok = false;
        // Letters make ok false and an all-zero GTIN gives n == 0; both lead to the question.
        // Fourteen digits fit a qlonglong.
        const qlonglong n = g.trimmed().toLongLong(&ok);
        if (g.size() != 14 || s.size() != 7 || !ok || n == 0) {
            sound("InvoiceMarkConfirm");
            if (!Confirm || Confirm(QStringLiteral("Код не опознан как код табачного изделия.\r\nПродолжить?")) != 1) return;
        }
        if (mismatch(packBarcode(g.mid(1)), QStringLiteral("Штрихкод в выбираемой позиции (%1) и штрихкод в табачной марке (%2) не совпадают")))
            return;
        // The SGTIN column gets the 21-character form, so a later scan of the bare 21 characters
        // finds this mark.
        id = insertMark("barcode,sgtin", {Code, g + s});
        sound("InvoiceMarkInserted");
        CreateHintC(kAdded, QStringLiteral("Маркированные товары"), 1);
    } else {
        id = insertMark("barcode", {Code});
        sound("InvoiceMarkInserted");
        TGoodsGroups gg(DM()->GetFibDB(), DM()->Ini());
        // The group only picks the title of the hint; the mark is stored the same way for every
        // goods in this branch.
        const bool alcohol = G != 0 && (gg.IDGOODSInFilterEGAIS(G) || gg.IDGOODSInFilterEGAISBEER(G));
        CreateHintC(kAdded, alcohol ? QStringLiteral("Вино-водочные изделия") : QStringLiteral("Неопознанный тип товара"), 1);
    }
    Code.clear();
    if (Refresh) Refresh(id);
}

// Acts on the list's current mark and writes the part itself to the mark but only the change to
// the row. Going from 1/3 to 1/2 gives a difference of 1/6.
void TInventoryMarkEntry::SetCountedPart(TRational Value)
{
    if (!FList->Active() || FList->IsEmpty()) return;
    const int64_t mark = FList->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // The old part is the one the list loaded, which is why the row reference below carries the
    // SID: a stale old value would give a wrong difference.
    const TRational old = InventoryRational(Variant(int64_t(FList->FieldByName(QStringLiteral("BALANCE_REAL_PART"))->AsInteger())),
                                            FList->FieldByName(QStringLiteral("BALANCE_REAL_PART_DNMR"))->Value());
    if (Value > TRational(1)) {
        Value = TRational(1);
        CreateHintW(QStringLiteral("Нельзя вводить больше 1 марки в позицию"), QStringLiteral("Ввод марок"), 2);
    } else if (Value > TRational(0) && Value < TRational(1)) {
        TMyDBIniFile* ini = DM()->Ini();
        // A refused fraction becomes 0 and does not fall back to the old part: typing 1/2 over 1
        // gives a difference of -1. Without settings fractions are accepted.
        if (ini && ini->MDLPNoDivide() &&
            !TGoodsGroups(DM()->GetFibDB(), ini).IDGOODSInFilter(ini->MDLPNoDivideExcl(), Row.IDGoods)) {
            Value = TRational(0);
            CreateHintW(QStringLiteral("Настройки программы не допускают ввода дробного количества марок"), QStringLiteral("Ввод марок"), 2);
        }
    }
    // Taken after the limits above: typing 3 over 1/2 gives 1 - 1/2 = 1/2, not 5/2.
    const TRational diff = Value - old;
    TField* sid = FList->FindField(QStringLiteral("SID"));
    QString name;
    // The first non-empty of barcode, SGTIN and box names the mark in the row reference.
    for (const char* f : {"BARCODE", "SGTIN", "BOXNUMBER"})
        if (TField* c = FList->FindField(QString::fromLatin1(f)); c && name.isEmpty()) name = c->AsString();
    const TInventoryRowRef row{"inventories_marks", mark, sid && !sid->IsNull() ? sid->AsLargeInt() : 0, name};
    WriteInventorySheet(Sheet, row, [&](TFbTransaction* Tr) {
    inventorySt().ExecSQL(QStringLiteral("update inventories_marks set balance_real_part = :balance_real_part,"
                                "balance_real_part_dnmr = :balance_real_part_dnmr where id = :id"),
                 {Variant(int64_t(Value.Numerator)), Value.DNMR_VAR(), Variant(mark)}, Tr);
    // The difference is bound twice under separate names, once per column. A zero denominator is
    // sent as 1, so a whole difference goes as n/1.
    inventorySt().ExecSQLByName(QStringLiteral("update inventories_rows set balance_real = (select result from get_rational_diff(balance_real,balance_real_dnmr,:n,:d)),"
                                      " balance_real_dnmr = (select result_dnmr from get_rational_diff(balance_real,balance_real_dnmr,:n1,:d1))"
                                      " where id = :id"),
                       {QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("n1"), QStringLiteral("d1"), QStringLiteral("id")},
                       {Variant(int64_t(diff.Numerator)), Variant(int64_t(diff.Denominator ? diff.Denominator : 1)),
                        Variant(int64_t(diff.Numerator)), Variant(int64_t(diff.Denominator ? diff.Denominator : 1)), Variant(FRowID)},
                       Tr);
    });
    if (Refresh) Refresh(mark);
}

void TInventoryMarkEntry::SetAllCounted(bool Restore)
{
    // The row reference is empty, so no single mark's SID is passed; Refresh(0) likewise names no
    // particular mark.
    WriteInventorySheet(Sheet, {}, [&](TFbTransaction* Tr) { setAllCounted(Restore, Tr); });
    if (Refresh) Refresh(0);
}

// Works inside the caller's transaction, so marks and row change together.
void TInventoryMarkEntry::setAllCounted(bool Restore, TFbTransaction* Tr)
{
    const TVariantDynArray id{Variant(FRowID)};
    // Marks linked to an invoice mark get their booked part back, the others become whole. The row
    // takes its own booked balance and is not summed from the marks.
    if (Restore) {
        inventorySt().ExecSQL(QStringLiteral("update inventories_marks set balance_real_part = balance_part, balance_real_part_dnmr = balance_part_dnmr"
                                    " where id_inventories_rows = :id and id_in_invoices_marks is not null"),
                     id, Tr);
        inventorySt().ExecSQL(QStringLiteral("update inventories_marks set balance_real_part = 1, balance_real_part_dnmr = null"
                                    " where id_inventories_rows = :id and id_in_invoices_marks is null"),
                     id, Tr);
        inventorySt().ExecSQL(QStringLiteral("update inventories_rows set balance_real = balance, balance_real_dnmr = balance_dnmr where id = :id"), id,
                     Tr);
    } else {
        // Clearing writes NULL, which stays distinct from a counted part of 0.
        inventorySt().ExecSQL(QStringLiteral("update inventories_marks set balance_real_part = null, balance_real_part_dnmr = null"
                                    " where id_inventories_rows = :id"),
                     id, Tr);
        inventorySt().ExecSQL(QStringLiteral("update inventories_rows set balance_real = null, balance_real_dnmr = null where id = :id"), id, Tr);
    }
}

void TInventoryMarkEntry::Delete(const QList<int64_t>& MarkIDs)
{
    if (MarkIDs.isEmpty()) return;
    // One transaction covers the whole list. The row condition makes an ID belonging to another
    // row delete nothing.
    WriteInventorySheet(Sheet, {}, [&](TFbTransaction* Tr) {
        for (int64_t id : MarkIDs)
            inventorySt().ExecSQL(QStringLiteral("delete from inventories_marks where id = :id and id_inventories_rows = :row"),
                                  {Variant(id), Variant(FRowID)}, Tr);
    });
    if (Refresh) Refresh(0);
}
