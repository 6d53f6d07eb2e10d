/*
 * Turns a search form's values into the members of a JSON filter and picks or groups rows of a
 * loaded dataset. The finders and the grouping share walk, which moves the dataset's cursor and
 * puts it back, and fieldText, which makes a missing field, a null and blanks look the same. The
 * caption lists are ordered so that an item's index can serve as the filter's number.
 */
#include "mdlp/MdlpSgtinsSearch.h"

#include "core/ClientDataSet.h"
#include "core/Json.h"
#include "core/Parsers.h"
#include "datamodule/MdlpCodes.h"

#include <QSet>
#include <cmath>
#include <map>

namespace {

std::string mdlpSgtinsSearchUtf8(const QString& S) { return S.toStdString(); }

QString fieldText(TClientDataSet* C, const char* Name)
{
    TField* f = C->FindField(QString::fromLatin1(Name));
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// Walks the rows of RecNos (all rows when null) and restores the current row.
template <class F>
void walk(TClientDataSet* C, const QList<int>* RecNos, F Each)
{
    // A missing, closed or empty dataset is no error: the callback is not called and the callers
    // return an empty list.
    if (!C || !C->Active() || C->IsEmpty()) return;
    const TBookmark keep = C->GetBookmark();
    C->DisableControls();
    if (RecNos) {
        for (int r : *RecNos) {
            // Numbers outside the dataset are skipped, but a number given twice is visited twice.
            if (r < 1 || r > C->RecordCount()) continue;
            C->SetRecNo(r);
            Each(r);
        }
    } else {
        for (C->First(); !C->Eof(); C->Next()) Each(C->RecNo());
    }
    if (C->BookmarkValid(keep)) C->GotoBookmark(keep);
    C->EnableControls();
}

}  // namespace

QString MdlpSgtinsFilterText(const TMdlpSgtinsFilter& F)
{
    TJson j = TJson::object();
    const auto text = [&j](const char* Key, const QString& V) {
        if (!V.trimmed().isEmpty()) j[Key] = mdlpSgtinsSearchUtf8(V.trimmed());
    };
    text("sys_id", F.SysID);
    text("inn", F.INN);
    text("prod_name", F.ProdName);
    text("sell_name", F.SellName);
    text("batch", F.Batch);
    text("gtin", F.GTIN);
    QStringList codes;
    // Empty pieces are dropped, so "A|" gives one code, written as sgtin, while "A| |B" gives two,
    // written as the array sgtins.
    for (const QString& s : F.SGTIN.split(QLatin1Char('|'))) {
        if (!s.trimmed().isEmpty()) codes << s.trimmed();
    }
    if (codes.size() > 1) {
        TJson a = TJson::array();
        for (const QString& s : codes) a.push_back(mdlpSgtinsSearchUtf8(s));
        j["sgtins"] = a;
    } else if (codes.size() == 1) {
        j["sgtin"] = mdlpSgtinsSearchUtf8(codes[0]);
    }
    text("pack3_id", F.SSCC);
    const auto date = [&j](const char* Key, const QDate& D) {
        if (D.isValid()) j[Key] = mdlpSgtinsSearchUtf8(D.toString(QStringLiteral("yyyy-MM-dd")));
    };
    date("last_tracing_op_date_from", F.LastTracingFrom);
    date("last_tracing_op_date_to", F.LastTracingTo);
    date("emission_operation_date_from", F.EmissionFrom);
    date("emission_operation_date_to", F.EmissionTo);
    if (F.Source == 1) j["source"] = "legacy";
    if (F.Source == 2) j["source"] = "primary";
    const auto& statuses = TMDLPUtils::SGTINStatuses();
    // Index 1 means the table's row 0. An index past the table adds no condition at all.
    if (F.Status > 0 && F.Status <= statuses.size()) j["status"] = TJson::array({mdlpSgtinsSearchUtf8(statuses[F.Status - 1].first)});
    const QString all = QString::fromStdString(JsonWrite(j));
    // Relies on the braces being the first and last characters of the written text. An empty
    // object, "{}", has size 2 and gives mid(1, 0), an empty string.
    return all.mid(1, all.size() - 2);  // without the braces
}

QStringList MdlpSgtinsStatusItems()
{
    // The extra first item makes index k stand for row k - 1 of the table, which is how
    // MdlpSgtinsFilterText reads Status.
    QStringList out{QStringLiteral("ВСЕ")};
    for (const auto& s : TMDLPUtils::SGTINStatuses()) out << s.second;
    return out;
}

QStringList MdlpSgtinsWithdrawalItems()
{
    QStringList out{QStringLiteral("ВСЕ")};
    // Types 1, 2, … as long as the table has a caption for them.
    for (int t = 1;; ++t) {
        // A type without a caption comes back as its own number, which ends the loop. The first
        // gap therefore ends the list, and up to there an item's index equals its type.
        const QString c = TMDLPUtils::GetExitTypeText(t);
        if (c == QString::number(t)) break;
        out << c;
    }
    return out;
}

QStringList MdlpSgtinsOurStatusItems()
{
    return {QStringLiteral("Все"),
            QStringLiteral("Не найдено у нас"),
            QStringLiteral("Найдено у нас"),
            QStringLiteral("Найдено и отгружено"),
            QStringLiteral("Найдено и отгружено чеком ТЗ"),
            QStringLiteral("Найдено и отгружено в РВ"),
            QStringLiteral("Найдено и не отгружено")};
}

QList<int> MdlpSgtinsFind(TClientDataSet* C, TMdlpSgtinsFinder Kind, TDateTime Today)
{
    QList<int> out;
    QSet<QString> boxes;
    walk(C, nullptr, [&](int R) {
        bool pick = false;
        switch (Kind) {
        // Tests for a value being present, not for what it is.
        case TMdlpSgtinsFinder::CashReceipts: pick = !fieldText(C, "out_invoices_doc_reason_iscash").isEmpty(); break;
        case TMdlpSgtinsFinder::Expired: {
            const QString e = fieldText(C, "expiration_date");
            if (!e.isEmpty()) {
                const TDateTime d = StrToDateTimeProtected(e);
                // A date read as 0 does not count as expired. Today loses its time of day: at
                // 45000.6 a pack dated 45000 is still good and one dated 44999 is picked.
                pick = d != 0 && double(d) < std::floor(double(Today));
            }
            break;
        }
        case TMdlpSgtinsFinder::InBoxes: pick = !fieldText(C, "pack3_id").isEmpty(); break;
        case TMdlpSgtinsFinder::FirstInBox: {
            const QString b = fieldText(C, "pack3_id");
            // Rows are visited in order and each box is remembered, so later rows with the same
            // box fail this test.
            pick = !b.isEmpty() && !boxes.contains(b);
            boxes.insert(b);
            break;
        }
        }
        if (pick) out << R;
    });
    return out;
}

QList<TMdlpPlaceMarks> MdlpMarksByPlace(TClientDataSet* C, const QList<int>& RecNos)
{
    std::map<QString, TMdlpPlaceMarks> places;  // sorted by the place's id
    walk(C, &RecNos, [&](int) {
        const QString place = fieldText(C, "sys_id");
        if (place.isEmpty()) return;
        TMdlpPlaceMarks& p = places[place];
        p.SysID = place;
        TField* mark = C->FindField(QStringLiteral("id_in_invoices_marks"));
        // The mark is collected whether or not the row has a code; 0 counts as no mark.
        if (mark && !mark->IsNull() && mark->AsLargeInt() != 0) p.Marks << mark->AsLargeInt();
        const QString sgtin = fieldText(C, "sgtin"), box = fieldText(C, "pack3_id");
        // The box is used when the pack code is empty, so a row adds to one of the two lists at
        // most. Rows sharing a box can list it more than once.
        if (!sgtin.isEmpty())
            p.SGTIN << sgtin;
        else if (!box.isEmpty())
            p.SSCC << box;
    });
    QList<TMdlpPlaceMarks> out;
    for (auto& kv : places) out << kv.second;
    return out;
}
