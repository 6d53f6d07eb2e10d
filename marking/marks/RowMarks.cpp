/*
 * Decides whether a scanned code becomes a mark of one invoice row, and keeps the row's marks in a
 * working list until they are written back. Load fills the list from the owner's marks and builds
 * two indexes of codes, one for the row and one for the whole invoice. AddCode hands both to
 * DecideAddedCode, which talks to the user only through TRowMarksEnv, and appends the result. Save
 * then matches list and owner's marks by ID. The database is only read here; changes go to the
 * owner's data sets. Load has to run first, because the duplicate check sees nothing until the
 * indexes are filled.
 */
#include "marking/marks/RowMarks.h"

#include "core/TextScan.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/LookupSql.h"
#include "datamodule/MdlpCodes.h"
#include "db/FbClient.h"
#include "marking/marks/MarkingMarksHelpers.h"

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// Callers pass the 13 characters that follow the first one of a 14-character GTIN, so the result
// can be compared with the row's Barcode.
QString ean13Of(const QString& GtinTail) { return CorrectBarCode(GtinTail, false, false, false, false); }

bool isTobacco(const QString& Group) { return Group.compare(QLatin1String("tobacco"), Qt::CaseInsensitive) == 0; }

// Counts how many marks hold a code. An entry is erased when its count reaches zero, so contains()
// means "at least one mark". With two marks of one box the count is 2; removing one leaves 1 and
// the box is still found, removing the other drops the key.
void bump(QHash<QString, int>& H, const QString& Key, int By)
{
    // A mark rarely has all three codes. Counting the empty ones would make unrelated marks look
    // like duplicates of each other.
    if (Key.isEmpty()) return;
    auto it = H.find(Key);
    // Removing a code that was not counted does nothing, so no negative count can arise and
    // swallow a later Add.
    if (it == H.end()) {
        if (By > 0) H.insert(Key, By);
        return;
    }
    *it += By;
    if (*it <= 0) H.erase(it);
}

QString barcodesDiffer(const TMarksRow& Row, const QString& Ean, const QString& Gtin14)
{
    return QStringLiteral("Штрихкод в выбираемой позиции (") + Row.Barcode + QStringLiteral(") и штрихкод товара (") + Ean +
           QStringLiteral("),") + kCRLF + QStringLiteral("а также GTIN (") + Row.GTIN + QStringLiteral(") и GTIN товара (") +
           Gtin14 + QStringLiteral(") - не совпадают") + kCRLF + QStringLiteral("Продолжить?");
}

// For the 14 characters of a GTIN: letters fail the conversion and "00000000000000" fails the zero
// test. Fourteen digits fit easily into 64 bits.
bool isWholeNonZero(const QString& S)
{
    bool ok = false;
    const qulonglong v = S.toULongLong(&ok);
    return ok && v != 0;
}


}  // namespace

void TMarkIndex::Add(const QString& B, const QString& S, const QString& X)
{
    bump(Barcode, B, 1);
    bump(Sgtin, S, 1);
    bump(Box, X, 1);
}

// Has to be given the same three texts as the matching Add, otherwise a code stays counted after
// its mark has gone.
void TMarkIndex::Remove(const QString& B, const QString& S, const QString& X)
{
    bump(Barcode, B, -1);
    bump(Sgtin, S, -1);
    bump(Box, X, -1);
}

void TMarkIndex::Clear()
{
    Sgtin.clear();
    Box.clear();
    Barcode.clear();
}

QString DuplicateMarkWarning(const TMarkIndex& List, const TMarkIndex& Invoice, const QString& Code, const QString& Sgtin,
                             const QString& Box)
{
    // Only the strongest code is compared. Two marks with one SGTIN count as duplicates even when
    // the rest of their codes differs, and the full code matters only when neither SSCC nor SGTIN
    // is known.
    auto holds = [&](const TMarkIndex& Idx) {
        return !Box.isEmpty() ? Idx.Box.contains(Box) : !Sgtin.isEmpty() ? Idx.Sgtin.contains(Sgtin) : Idx.Barcode.contains(Code);
    };
    // The row's list is asked first because Load puts the row's own marks into the invoice index
    // too; the other order would report them as belonging to other goods.
    if (holds(List))
        return !Box.isEmpty()     ? QStringLiteral("Данный SSCC уже внесен в текущий список")
               : !Sgtin.isEmpty() ? QStringLiteral("Данный SGTIN уже внесён в текущий список!")
                                  : QStringLiteral("Данная марка уже внесена в текущий список!");
    if (holds(Invoice))
        return !Box.isEmpty()     ? QStringLiteral("Данный SSCC уже найден в других товарах в накладной")
               : !Sgtin.isEmpty() ? QStringLiteral("Данный SGTIN уже найден в других товарах в накладной!")
                                  : QStringLiteral("Данная марка уже найдена в других товарах в наклданой!");
    return QString();
}

// Changes neither the list nor the indexes: the caller appends the returned mark. The checks run
// in a fixed order and the first refusal ends them, so a later check may rely on what the earlier
// ones let through.
std::optional<TAddedMark> DecideAddedCode(const QString& C, const TMarksRow& Row, bool Incoming, int ListCount,
                                          const TMarkIndex& List, const TMarkIndex& Invoice, TRowMarksEnv& Env)
{
    // 1. Too short for a mark.
    if (C.size() <= 14) {
        // A code of 14 characters is refused and one of 15 goes on, so from here on C.left(14) is
        // always full and at least one character follows it.
        Env.Sound(QStringLiteral("InvoiceMarkError"));
        Env.Warning(QStringLiteral("Слишком маленький код для марки!\r\nОтсканируйте товарную марку"));
        return std::nullopt;
    }
    // 2, 3. Decoded: the SGTIN of a medicine mark, the SSCC of a box, a bare SGTIN.
    QString gtin, serial, batch, exp;
    TMDLPUtils::DecodeMarkMed(C, gtin, serial, batch, exp);
    // Half a result is not enough: a GTIN without a serial leaves sgtin empty, and the code is
    // then treated as undecoded.
    QString sgtin = !gtin.isEmpty() && !serial.isEmpty() ? gtin + serial : QString();
    const QString sscc = TMDLPUtils::ExtractSSCC(C);
    bool bare = false;
    if (sgtin.isEmpty() && sscc.isEmpty()) {
        // The length alone decides here, and only after both decoders found nothing: 27 characters
        // for any goods, or 21 for tobacco, which is 14 of GTIN and 7 of serial.
        if (C.size() == 27 || (isTobacco(Row.GisMTGroup) && C.size() == 21)) {
            sgtin = C;
            // gtin and serial stay empty for such a code, so step 9 has to cut the GTIN out of
            // sgtin itself; this flag sends it there.
            bare = true;
        }
    }
    // 4. Incoming: codes that carry only an SGTIN may be refused by the shared setting.
    if (Incoming && !Env.AllowCleanSGTIN(C)) return std::nullopt;
    // 5. Outgoing: the mark's state in the batch written off.
    if (!Incoming && Env.NeedStatusCheck()) {
        // The status is asked for the most specific code known, and kind must name the same
        // choice: 1 with the SGTIN, 2 with the SSCC, 0 with the code as scanned.
        const QString code = !sgtin.isEmpty() ? sgtin : !sscc.isEmpty() ? sscc : C;
        const int kind = !sgtin.isEmpty() ? 1 : !sscc.isEmpty() ? 2 : 0;
        QString question;
        // Status 4 refuses at once. Statuses 1, 2, 3 and 5 leave the choice to the user, and any
        // other value passes without a question.
        switch (Env.MarkStatus(code, kind, Row.BatchRow)) {
        case 1:
        case 3:
            question = QStringLiteral("Данная марка найдена в карточке, но она уже отгружалась.\r\nДобавить марку в данную позицию?");
            break;
        case 2:
            question = QStringLiteral("Данная марка найдена в карточке, но пока не отгружена.\r\nДобавить марку в данную позицию?");
            break;
        case 4:
            Env.Warning(QStringLiteral("Не найдена марка в данной карточке. Отгрузка невозможна!"), QStringLiteral("Внимание!"), 5);
            return std::nullopt;
        case 5:
            question = QStringLiteral(
                "Данная марка найдена в карточке, но отгрузка данного товара запрещена.\r\nДобавить марку в данную позицию?");
            break;
        default:
            break;
        }
        if (!question.isEmpty() && !Env.Confirm(question)) return std::nullopt;
    }
    // 6. More marks than units.
    if (TRational(ListCount) >= Row.Quantity) {
        // ListCount is taken before the new mark joins. With a quantity of 3 the third mark (count
        // 2) passes silently and the fourth (count 3) asks; with 2.5 the third still passes, since
        // 2 is less than 2.5. A box counts as one, whatever it holds.
        Env.Sound(QStringLiteral("InvoiceMarkConfirm"));
        if (!Env.Confirm(QStringLiteral("Количество марок будет превышать количество единиц товара\r\nПродолжить?")))
            return std::nullopt;
    }
    // 7, 8. Duplicates in the list, then anywhere in the invoice.
    const QString twice = DuplicateMarkWarning(List, Invoice, C, sgtin, sscc);
    // Unlike the quantity question above, a duplicate cannot be confirmed by the user.
    if (!twice.isEmpty()) {
        Env.Sound(QStringLiteral("InvoiceMarkDoubleError"));
        Env.Warning(twice);
        return std::nullopt;
    }
    // 9. The mark by its kind.
    TAddedMark m;
    // A box is stored by its SSCC alone and is not compared with the goods' barcode or GTIN.
    if (!sscc.isEmpty()) {
        m.BoxNumber = sscc;
        return m;
    }
    if (bare) {
        // The GTIN is the first 14 characters, and the barcode is made from characters 2 to 14 of
        // the same text.
        const QString gtin14 = sgtin.left(14);
        const QString ean = ean13Of(sgtin.mid(1, 13));
        // One match is enough: the question comes only when both the barcode and the GTIN differ
        // from the row's.
        if (ean != Row.Barcode && gtin14 != Row.GTIN) {
            Env.Sound(QStringLiteral("InvoiceMarkConfirm"));
            if (!Env.Confirm(barcodesDiffer(Row, ean, gtin14))) return std::nullopt;
        }
        // Barcode stays empty because the scanned text is the SGTIN itself; later scans are
        // matched through the SGTIN index.
        m.Sgtin = sgtin;
        return m;
    }
    // Goods that are neither marked nor in an MDLP group, with a code that gave no SGTIN. A
    // decoded SGTIN skips this branch whatever the goods are and goes to the GTIN comparison
    // below.
    if (!Row.IsMarking && sgtin.isEmpty() && !Row.MdlpGroup) {
        if (!isTobacco(Row.GisMTGroup)) {
            // Nothing in the code can be compared with the goods here, so the whole code is kept
            // as the mark.
            m.Barcode = C;
            Env.Sound(QStringLiteral("InvoiceMarkInserted"));
            Env.Inform(QStringLiteral("Марка добавлена в список"),
                       Row.Egais || Row.EgaisBeer ? QStringLiteral("Вино-водочные изделия") : QStringLiteral("Неопознанный тип товара"), 1);
            return m;
        }
        // Cuts the code by position: 29 characters give 14 of GTIN, 7 of serial and 8 that remain
        // only in Barcode. A code of 15 to 20 characters gives a short serial, which leads to the
        // question below.
        const QString tGtin = C.left(14), tSerial = C.mid(14, 7);
        if (tGtin.size() != 14 || tSerial.size() != 7 || !isWholeNonZero(tGtin)) {
            Env.Sound(QStringLiteral("InvoiceMarkConfirm"));
            if (!Env.Confirm(QStringLiteral("Код не опознан как код табачного изделия.\r\nПродолжить?"))) return std::nullopt;
        }
        const QString ean = ean13Of(tGtin.mid(1));
        if (ean != Row.Barcode) {
            Env.Sound(QStringLiteral("InvoiceMarkConfirm"));
            if (!Env.Confirm(QStringLiteral("Штрихкод в выбираемой позиции (") + Row.Barcode +
                             QStringLiteral(") и штрихкод в табачной марке (") + ean + QStringLiteral(") не совпадают") + kCRLF +
                             QStringLiteral("Продолжить?")))
                return std::nullopt;
        }
        m.Barcode = C;
        m.Sgtin = tGtin + tSerial;
        Env.Sound(QStringLiteral("InvoiceMarkInserted"));
        Env.Inform(QStringLiteral("Марка добавлена в список"), QStringLiteral("Маркированные товары"), 1);
        return m;
    }
    // Reached by decoded marks and also by marked or MDLP goods whose code could not be decoded.
    // In that second case sgtin is empty and the length warning below reports a size of 0.
    const QString ean = ean13Of(gtin.mid(1));
    if (ean != Row.Barcode && gtin != Row.GTIN) {
        Env.Sound(QStringLiteral("InvoiceMarkConfirm"));
        if (!Env.Confirm(barcodesDiffer(Row, ean, gtin))) return std::nullopt;
    }
    m.Barcode = C;
    m.Sgtin = sgtin;
    // The length checks warn but do not refuse: the mark is returned either way. After a GTIN of
    // 14 characters, 26 leaves 12 for the serial and 27 leaves 13.
    if (Row.GisMTGroup.compare(QLatin1String("milk"), Qt::CaseInsensitive) == 0) {
        if (sgtin.size() != 26) {
            Env.Sound(QStringLiteral("InvoiceMarkDoubleError"));
            Env.Warning(QStringLiteral("Внимание: некорректный SGTIN для молочки, размер = ") + QString::number(sgtin.size()) +
                        QStringLiteral(", должно быть 26 символов"));
        }
    } else if (sgtin.size() != 27) {
        Env.Sound(QStringLiteral("InvoiceMarkDoubleError"));
        Env.Warning(QStringLiteral("Внимание: некорректный SGTIN, размер = ") + QString::number(sgtin.size()) +
                        QStringLiteral(", должно быть 27 символов"),
                    QStringLiteral("Внимание!"), 3);
    }
    return m;
}

// ---- an owner in memory ---------------------------------------------------------------------

TMemoryMarksOwner::TMemoryMarksOwner(bool Incoming) : FIncoming(Incoming)
{
    // Row() fills these fields by position, so a field added or moved here needs the same change
    // there.
    for (auto [name, type] : {std::pair{"IDPRIMARY", ftInteger}, {"MARKS_COUNT", ftInteger}, {"QUANTITY", ftLargeint},
                              {"QUANTITY_DNMR", ftInteger}, {"ID_IN_INVOICES_ROWS", ftLargeint}})
        TaThis.FieldDefs.Add(QLatin1String(name), type);
    TaThis.CreateDataSet();
    CDSMarks.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftInteger);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("ID_INVOICES_ROWS"), ftLargeint);
    CDSMarks.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
    CDSMarks.FieldDefs.Add(QStringLiteral("BOXNUMBER"), ftString, 100);
    CDSMarks.FieldDefs.Add(QStringLiteral("SGTIN"), ftString, 50);
    CDSMarks.FieldDefs.Add(QStringLiteral("SENT_TYPE"), ftSmallint);
    CDSMarks.FieldDefs.Add(QStringLiteral("GISMT_CHECKED"), ftSmallint);
    CDSMarks.FieldDefs.Add(QStringLiteral("GISMT_CHECK_INFO"), ftString, 1000);
    CDSMarks.CreateDataSet();
    CDSMarks.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
}

void TMemoryMarksOwner::Row(int Primary, int64_t Quantity, int64_t Batch)
{
    // Values in the order of the constructor's fields: IDPRIMARY, MARKS_COUNT, QUANTITY,
    // QUANTITY_DNMR, ID_IN_INVOICES_ROWS.
    TaThis.AppendRecord({Variant(Primary), Variant(0), Variant(Quantity), Variant(1), Variant(Batch)});
}

// ---- the list ------------------------------------------------------------------------------

TRowMarksList::TRowMarksList(TFbDatabase* DB, IMarksListOwner* Owner, const TMarksRow& Row) : FDB(DB), FOwner(Owner), FRow(Row)
{
    // The list is a working copy and needs no change log: Save finds what was removed by comparing
    // IDs with the owner's marks.
    List.LogChanges = false;
    List.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftInteger);
    List.FieldDefs.Add(QStringLiteral("ID_INVOICES_ROWS"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
    List.FieldDefs.Add(QStringLiteral("SGTIN"), ftString, 50);
    List.FieldDefs.Add(QStringLiteral("BOXNUMBER"), ftString, 100);
    List.FieldDefs.Add(QStringLiteral("SENT_TYPE"), ftSmallint);
    List.FieldDefs.Add(QStringLiteral("SENT_TYPE_TEXT"), ftString, 50);
    List.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("IO_STATUS"), ftSmallint);
    List.FieldDefs.Add(QStringLiteral("IO_STATUS_TEXT"), ftString, 100);
    List.FieldDefs.Add(QStringLiteral("IO_STATUS_DT"), ftDateTime);
    List.FieldDefs.Add(QStringLiteral("OUT_INVOICE_TEXT"), ftString, 1000);
    List.FieldDefs.Add(QStringLiteral("GISMT_CHECKED"), ftSmallint);
    List.FieldDefs.Add(QStringLiteral("GISMT_CHECK_INFO"), ftString, 1000);
    // Marks not stored yet have no ID, so this key is what tells them apart, for example in
    // DeleteKeys.
    List.FieldDefs.Add(QStringLiteral("LOCAL_KEY"), ftString, 20);
    List.CreateDataSet();
    // The two texts follow their codes whenever a row is posted.
    List.BeforePost = [](TDataSet& D) {
        auto text = [&D](const char* Code, const char* Text, bool Status) {
            TField* c = D.FieldByName(QLatin1String(Code));
            // A null code is passed on as -1, which keeps it distinct from a real code 0.
            const int v = c->IsNull() ? -1 : c->AsInteger();
            const QString t = Status ? TMDLPUtils::GetDOCIOStatusText(v) : TMDLPUtils::GetSentTypeText(v);
            D.FieldByName(QLatin1String(Text))->SetValue(markingMarksNullIfEmpty(t));
        };
        text("IO_STATUS", "IO_STATUS_TEXT", true);
        text("SENT_TYPE", "SENT_TYPE_TEXT", false);
    };
}

// Empty codes are stored as null. The index is raised only after Post, so it does not count a mark
// that failed to be posted.
void TRowMarksList::appendListRow(const TAddedMark& M, const Variant& ID)
{
    List.Append();
    List.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsInteger(FRow.IDPrimary);
    List.FieldByName(QStringLiteral("ID"))->SetValue(ID);
    List.FieldByName(QStringLiteral("BARCODE"))->SetValue(markingMarksNullIfEmpty(M.Barcode));
    List.FieldByName(QStringLiteral("SGTIN"))->SetValue(markingMarksNullIfEmpty(M.Sgtin));
    List.FieldByName(QStringLiteral("BOXNUMBER"))->SetValue(markingMarksNullIfEmpty(M.BoxNumber));
    List.FieldByName(QStringLiteral("LOCAL_KEY"))->SetAsString(QString::number(++FNextKey));
    List.Post();
    FListIdx.Add(M.Barcode, M.Sgtin, M.BoxNumber);
}

void TRowMarksList::Load()
{
    TClientDataSet& marks = FOwner->MarksCDSMarks();
    FInvoiceIdx.Clear();
    FListIdx.Clear();
    List.EmptyDataSet();
    TClientDataSet c;
    // Walks a clone, so the current record of the invoice window does not move.
    c.CloneCursor(&marks, true);
    const QString table = Incoming() ? QStringLiteral("in_invoices_marks") : QStringLiteral("out_invoices_marks");
    TFbTransaction tr(nullptr, FDB);
    tr.SetParams(false, false, true);
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where id = :id"));
    for (c.First(); !c.Eof(); c.Next()) {
        auto s = [&c](const char* F) { return c.FieldByName(QLatin1String(F))->AsString(); };
        // Comes before the row filter below on purpose: the invoice index needs the marks of all
        // rows, the list only those of this one.
        FInvoiceIdx.Add(s("BARCODE"), s("SGTIN"), s("BOXNUMBER"));
        if (c.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger() != FRow.IDPrimary) continue;
        const Variant id = c.FieldByName(QStringLiteral("ID"))->Value();
        List.Append();
        List.FieldByName(QStringLiteral("ID"))->SetValue(id);
        if (!id.IsEmptyOrNull() && id.ToInt64() != 0 && FDB) {
            // The transaction starts with the first stored mark, so a row with only new marks
            // opens none.
            if (!tr.Active()) tr.StartTransaction();
            q.SetParamByName(QStringLiteral("id"), id);
            q.ExecQuery();
            // Copies the columns that the list also has. If the record is no longer in the table,
            // the mark stays in the list with the owner's values.
            if (!q.Eof())
                for (int i = 0; i < q.FieldCount(); ++i)
                    if (TField* f = List.FindField(q.FieldInfo(i).Name.toUpper())) f->SetValue(q.FieldValue(i));
            q.Close();
        }
        // Has to follow the table read: the owner's marks may hold changes that are not stored
        // yet, and these win. The exchange status and its date are not among these fields and so
        // come from the table alone.
        for (const char* f : {"ID_INVOICES_ROWS", "IDPRIMARY", "BARCODE", "BOXNUMBER", "SGTIN", "SENT_TYPE", "GISMT_CHECKED",
                              "GISMT_CHECK_INFO"})
            List.FieldByName(QLatin1String(f))->SetValue(c.FieldByName(QLatin1String(f))->Value());
        List.FieldByName(QStringLiteral("LOCAL_KEY"))->SetAsString(QString::number(++FNextKey));
        List.Post();
        FListIdx.Add(s("BARCODE"), s("SGTIN"), s("BOXNUMBER"));
    }
    if (tr.Active()) tr.Commit();
    List.First();
}

bool TRowMarksList::AddCode(const QString& C, TRowMarksEnv& Env)
{
    const std::optional<TAddedMark> m = DecideAddedCode(C, FRow, Incoming(), List.RecordCount(), FListIdx, FInvoiceIdx, Env);
    if (!m) return false;
    // The null ID marks the row as new, so Save appends it instead of looking for a stored mark.
    appendListRow(*m, Variant::Null());
    return true;
}

void TRowMarksList::Refresh()
{
    if (!List.Active() || !FDB) return;
    const QString table = Incoming() ? QStringLiteral("in_invoices_marks") : QStringLiteral("out_invoices_marks");
    // An incoming mark gets a list of the outgoing invoices that wrote off its row with the same
    // SGTIN or box. For an outgoing invoice a null column takes its place, so the copying loop
    // below serves both.
    const QString extra =
        Incoming()
            ? QStringLiteral(",(select list('№' || coalesce(oi.number_doc,'') || ' от ' || coalesce(oi.date_doc,''),', ') from "
                             "out_invoices oi join out_invoices_rows oir on oi.id = oir.id_out_invoices join out_invoices_marks oim "
                             "on oir.id = oim.id_out_invoices_rows where oir.id_in_invoices_rows = :id1 and (oim.SGTIN = :SGTIN or "
                             "oim.BOXNUMBER = :SSCC))")
            : QStringLiteral(",cast(null as varchar(1000))");
    TFbTransaction tr(nullptr, FDB);
    tr.SetParams(false, false, true);
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select a.*") + extra + QStringLiteral(" as OUT_INVOICE_TEXT") + QStringLiteral(" from ") + table +
             QStringLiteral(" a where a.id = :id"));
    const int recNo = List.RecNo();
    List.DisableControls();
    for (List.First(); !List.Eof(); List.Next()) {
        const int64_t id = List.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (id == 0) continue;
        if (!tr.Active()) tr.StartTransaction();
        q.SetParamByName(QStringLiteral("id"), Variant(id));
        if (Incoming()) {
            q.SetParamByName(QStringLiteral("id1"), List.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->Value());
            // An empty code goes in as null, which equals nothing in SQL; an empty string could
            // match other marks whose code is empty too.
            q.SetParamByName(QStringLiteral("SGTIN"), markingMarksNullIfEmpty(List.FieldByName(QStringLiteral("SGTIN"))->AsString()));
            q.SetParamByName(QStringLiteral("SSCC"), markingMarksNullIfEmpty(List.FieldByName(QStringLiteral("BOXNUMBER"))->AsString()));
        }
        q.ExecQuery();
        if (!q.Eof()) {
            List.Edit();
            // Only these fields are replaced, so the codes in the list are kept as they are. Post
            // then rebuilds both texts from the new status and type.
            for (const char* f : {"IO_STATUS_DT", "IO_STATUS", "SENT_TYPE", "OUT_INVOICE_TEXT"})
                List.FieldByName(QLatin1String(f))->SetValue(q.FieldByName(QLatin1String(f)));
            List.Post();
        }
        q.Close();
    }
    if (tr.Active()) tr.Commit();
    List.First();
    // Record numbers start at 1, so 0 means there was no current row to return to.
    if (recNo > 0 && recNo <= List.RecordCount()) List.SetRecNo(recNo);
    List.EnableControls();
}

bool TRowMarksList::ReasonForbidsMarks()
{
    // An empty list has nothing to forbid, and incoming invoices are not subject to this check.
    if (Incoming() || List.IsEmpty() || !DM()) return false;
    return TDMLookups(DM()).MDLPDocReasonOutIsDisabled(FOwner->MarksDocReasonID());
}

bool TRowMarksList::ManualEntryForbidden(const std::function<bool(const QString&)>& HasRight)
{
    const QString right = Incoming() ? QStringLiteral("OPER:IN_INVOICES:EDIT:BODY:MANUAL_MARKS_FOR_TZ")
                                     : QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY:MANUAL_MARKS_FOR_TZ");
    // The right is checked before any query. Without a HasRight function the user counts as having
    // no right, and the reason decides.
    if (HasRight && HasRight(right)) return false;
    const int64_t reason = FOwner->MarksDocReasonID();
    if (reason == 0 || !FDB) return false;
    return LkInt64(LkValue(FDB, nullptr, QStringLiteral("select is_cash_reason from doc_reasons where id = :id"),
                           {{QStringLiteral("id"), Variant(reason)}})) == 1;
}

void TRowMarksList::DeleteCurrent()
{
    if (!List.Active() || List.IsEmpty()) return;
    auto s = [this](const char* F) { return List.FieldByName(QLatin1String(F))->AsString(); };
    // The codes are read from the current record, so the index has to be lowered before Delete
    // moves to another one.
    FListIdx.Remove(s("BARCODE"), s("SGTIN"), s("BOXNUMBER"));
    List.Delete();
}

void TRowMarksList::DeleteKeys(const QSet<QString>& Keys)
{
    List.DisableControls();
    for (List.First(); !List.Eof();) {
        // Delete makes the following record current, so Next is called only for a row that stays;
        // calling it each time would skip the neighbour of a deleted row.
        if (Keys.contains(List.FieldByName(QStringLiteral("LOCAL_KEY"))->AsString())) DeleteCurrent();
        else List.Next();
    }
    List.First();
    List.EnableControls();
}

// Makes the owner's marks of this row equal to the list. If the owner holds IDs 10, 11 and one new
// mark, and the list holds 10 and two new ones, then 11 and the old new mark are deleted, 10 is
// edited and two are appended, giving MARKS_COUNT 3.
bool TRowMarksList::Save()
{
    TClientDataSet& rows = FOwner->MarksTaThis();
    TClientDataSet& marks = FOwner->MarksCDSMarks();
    // A row that is already current is not located again, so an edit in progress on it is posted
    // explicitly below.
    const bool here = rows.Active() && !rows.IsEmpty() && rows.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger() == FRow.IDPrimary;
    if (!here && !(rows.Active() && rows.Locate(QStringLiteral("IDPRIMARY"), Variant(FRow.IDPrimary)))) return false;
    if (rows.State() == dsEdit || rows.State() == dsInsert) rows.Post();
    // The list's stored marks by ID.
    QHash<int64_t, TBookmark> listed;
    TClientDataSet l;
    l.CloneCursor(&List, true);
    for (l.First(); !l.Eof(); l.Next()) {
        const int64_t id = l.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (id != 0) listed.insert(id, l.GetBookmark());
    }
    const QString oldIndex = marks.IndexFieldNames();
    // SetRange works on the current index, so it has to be IDPRIMARY here. The range keeps the
    // deletions and look-ups below away from the marks of other rows.
    marks.SetIndexFieldNames(QStringLiteral("IDPRIMARY"));
    const Variant key(FRow.IDPrimary);
    marks.SetRange({key}, {key});
    // Marks of the row that the list no longer holds (and new ones, which the list holds again).
    QHash<int64_t, bool> kept;
    for (marks.First(); !marks.Eof();) {
        const int64_t id = marks.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (id == 0 || !listed.contains(id)) {
            // The owner does the deletion, as it may have to remember a stored mark. The next mark
            // then becomes current, so the loop goes on without Next.
            FOwner->MarksDeleteMark();
            continue;
        }
        kept.insert(id, true);
        marks.Next();
    }
    for (l.First(); !l.Eof(); l.Next()) {
        const int64_t id = l.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        // New marks have no ID to match and are always appended; their earlier copies were deleted
        // in the loop above. A stored mark that the owner no longer holds is appended again with
        // its ID.
        const bool found = id != 0 && kept.contains(id) && marks.Locate(QStringLiteral("ID"), Variant(id));
        if (found) marks.Edit();
        else {
            FOwner->MarksAppendMark();
            // Ties the new mark to this row; without it the mark would belong to no row of the
            // invoice.
            marks.FieldByName(QStringLiteral("IDPRIMARY"))->SetAsInteger(FRow.IDPrimary);
            if (id != 0) marks.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(id);
            if (!l.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->IsNull())
                marks.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->SetValue(l.FieldByName(QStringLiteral("ID_INVOICES_ROWS"))->Value());
        }
        for (const char* f : {"BARCODE", "BOXNUMBER", "SGTIN"})
            marks.FieldByName(QLatin1String(f))->SetValue(markingMarksNullIfEmpty(l.FieldByName(QLatin1String(f))->AsString()));
        marks.FieldByName(QStringLiteral("SENT_TYPE"))->SetValue(l.FieldByName(QStringLiteral("SENT_TYPE"))->Value());
        marks.Post();
    }
    // The range belongs to the IDPRIMARY index, so it is lifted before the owner's index comes
    // back.
    marks.CancelRange();
    marks.SetIndexFieldNames(oldIndex);
    // The row follows its list.
    if (!rows.Locate(QStringLiteral("IDPRIMARY"), Variant(FRow.IDPrimary))) return false;
    rows.Edit();
    rows.FieldByName(QStringLiteral("MARKS_COUNT"))->SetAsInteger(List.RecordCount());
    // Only here does the quantity follow the marks: five list rows give QUANTITY 5 and a null
    // QUANTITY_DNMR. In other cases just the count changes.
    if (Incoming() && FOwner->MarksCheckQNT()) {
        rows.FieldByName(QStringLiteral("QUANTITY_DNMR"))->Clear();
        rows.FieldByName(QStringLiteral("QUANTITY"))->SetAsInteger(List.RecordCount());
    }
    rows.Post();
    // Called last, when marks and row are both posted, so the owner sees the finished state.
    FOwner->MarksSaved();
    return true;
}

// Has to run before the row is given to TRowMarksList, which keeps its own copy. Without a data
// module or a goods ID the fields keep the values they had, by default "in no group".
void ReadMarksRowGoods(TMarksRow& Row)
{
    if (!DM() || Row.IDGoods == 0) return;
    TDMLookups lk(DM());
    Row.GisMTGroup = lk.GetGISMT_GROUP(Row.IDGoods).GisMTGroupCode;
    Row.MdlpGroup = lk.GetMDLP_GROUP(Row.IDGoods).ID_GROUP != 0;
    Row.Egais = lk.IDGOODSInFilterEGAIS(Row.IDGoods);
    Row.EgaisBeer = lk.IDGOODSInFilterEGAISBEER(Row.IDGoods);
}
