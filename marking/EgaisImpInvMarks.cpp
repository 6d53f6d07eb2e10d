/*
 * Keeps the marks of one imported row in an in-memory list, where refusal flags can be changed
 * before they are stored. Load fills the list and remembers the row; Toggle and SetAll touch just
 * the list; Accept writes the flags back by mark ID and passes the number of refused marks to the
 * host. Load therefore has to come first.
 */
#include "marking/EgaisImpInvMarks.h"

#include "datamodule/LookupSql.h"
#include "db/FbClient.h"

void TImpInvMarksModel::Load(int64_t IDInvoiceROW)
{
    FRow = IDInvoiceROW;
    // The old fields are dropped before new ones are defined, so Load can be repeated for another
    // row.
    List.Close();
    List.ClearFields();
    List.FieldDefs.Clear();
    const auto rows = LkRows(FDB, nullptr,
                             QStringLiteral("select * from import_invoices_marks where id_import_invoices_rows = ") +
                                 QString::number(IDInvoiceROW) + QStringLiteral(" order by id"));
    List.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    List.FieldDefs.Add(QStringLiteral("ISREFUSED"), ftInteger);
    List.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 500);
    List.FieldDefs.Add(QStringLiteral("BOXNUMBER"), ftString, 100);
    List.CreateDataSet();
    for (const TLkRow& r : rows) {
        List.Append();
        List.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(LkInt64(r[QStringLiteral("id")]));
        List.FieldByName(QStringLiteral("ISREFUSED"))->SetAsInteger(int(LkInt64(r[QStringLiteral("isrefused")])));
        List.FieldByName(QStringLiteral("BARCODE"))->SetAsString(LkStr(r[QStringLiteral("barcode")]));
        List.FieldByName(QStringLiteral("BOXNUMBER"))->SetAsString(LkStr(r[QStringLiteral("boxnumber")]));
        List.Post();
    }
    List.First();
}

void TImpInvMarksModel::Toggle()
{
    if (!List.Active() || List.IsEmpty())
        return;
    TField* f = List.FieldByName(QStringLiteral("ISREFUSED"));
    List.Edit();
    // Turns 0 into 1 and 1 into 0, which relies on the flag holding one of these two values.
    f->SetAsInteger(1 - f->AsInteger());
    List.Post();
}

void TImpInvMarksModel::SetAll(bool Refused)
{
    if (!List.Active())
        return;
    // The controls are detached while the loop moves the current record through the list.
    List.DisableControls();
    for (List.First(); !List.Eof(); List.Next()) {
        List.Edit();
        List.FieldByName(QStringLiteral("ISREFUSED"))->SetAsInteger(Refused ? 1 : 0);
        List.Post();
    }
    List.First();
    List.EnableControls();
}

bool TImpInvMarksModel::Locate(const QString& Code)
{
    return List.Active() && List.Locate(QStringLiteral("BARCODE"), Variant(Code));
}

int TImpInvMarksModel::Accept(TImpInvMarksHost* Host)
{
    int refused = 0;
    TFbTransaction tr(nullptr, FDB);
    tr.SetParams(true, false, true);
    tr.StartTransaction();
    try {
        TClientDataSet c;
        // The clone has its own cursor, so this walk leaves the user's current mark alone.
        c.CloneCursor(&List, true);
        for (c.First(); !c.Eof(); c.Next()) {
            const int flag = c.FieldByName(QStringLiteral("ISREFUSED"))->AsInteger();
            // "is distinct from" also compares nulls, so a stored null is replaced by 0, while an
            // equal flag causes no update.
            LkExec(FDB, &tr,
                   QStringLiteral("update import_invoices_marks set isrefused = :isrefused where id = :id and isrefused is distinct "
                                  "from :isrefused"),
                   {{QStringLiteral("id"), Variant(c.FieldByName(QStringLiteral("ID"))->AsLargeInt())},
                    {QStringLiteral("isrefused"), Variant(flag)}});
            refused += flag != 0 ? 1 : 0;
        }
        tr.Commit();
    } catch (...) {
        tr.Rollback();
        throw;
    }
    // The host is told after the commit, so it never shows a quantity that was rolled back.
    if (Host)
        Host->ApplyRefusedMarks(FRow, refused);
    return refused;
}
