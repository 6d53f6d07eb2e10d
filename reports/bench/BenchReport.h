/*
 * Builds a banded report and the rows to print in it, entirely in memory, for the benchmarks to
 * share. The Report constructor lays out the group, detail, group footer and page footer bands
 * through Add, and Fill creates a dataset whose fields carry the names those bands refer to. NAME,
 * GRP, PRICE and DT therefore have to stay the same in both places. The row height, margins and
 * group size are tuned together so that one group fills one page.
 */
#pragma once
// The report of the printing benchmarks: 40 detail rows a page over
// in-memory rows (a name, a masked price, a date, frames), a group footer
// with SUM closing every page and page numbers.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "reports/printed_forms/QRModel.h"

namespace bench {

inline constexpr int kRowsPerPage = 40;
// Has to equal kRowsPerPage: a smaller or larger group would put its footer in the middle of a
// page.
inline constexpr int kGroupSize = 40;  // a group footer closes every page
inline constexpr int kRowHeight = 24;  // layout pixels
inline constexpr double kMarginMm = 15;  // 40 rows, a footer and the page footer fill a page

// The geometry is set first because the element is then moved into the form. The form owns it from
// there on, and the returned pointer is only for further settings while the form lives.
inline TQRElement* Add(TQRForm& F, TQRElement* Parent, const char* Class, int Left, int Top, int Width, int Height)
{
    auto e = CreateQRElementOfClass(QString::fromLatin1(Class));
    e->Left = Left;
    e->Top = Top;
    e->Width = Width;
    e->Height = Height;
    return F.Add(std::move(e), Parent);
}

struct Report {
    TQRForm form;
    Report()
    {
        auto band = [&](int Type, int Top, int Height, const char* Class = "TQRBand") {
            TQRElement* b = Add(form, form.Report(), Class, 0, Top, 718, Height);
            b->BandType = Type;
            return b;
        };
        // With a height of 0 the group takes no room on the page; it serves only to break the rows
        // where GRP changes.
        TQRElement* group = band(rbGroupHeader, 10, 0, "TQRGroup");
        group->Expression = QStringLiteral("GRP");
        TQRElement* detail = band(rbDetail, 20, kRowHeight);
        TQRElement* name = Add(form, detail, "TQRDBText", 0, 2, 300, 18);
        name->Field = QStringLiteral("NAME");
        name->Frame.DrawLeft = name->Frame.DrawRight = name->Frame.DrawBottom = true;
        TQRElement* price = Add(form, detail, "TQRDBText", 310, 2, 100, 18);
        price->Field = QStringLiteral("PRICE");
        price->Mask = QStringLiteral("#,##0.00");
        price->Frame.DrawRight = price->Frame.DrawBottom = true;
        TQRElement* dt = Add(form, detail, "TQRDBText", 420, 2, 100, 18);
        dt->Field = QStringLiteral("DT");
        dt->Mask = QStringLiteral("dd.mm.yyyy");
        dt->Frame.DrawRight = dt->Frame.DrawBottom = true;
        TQRElement* footer = band(rbGroupFooter, 50, kRowHeight);
        // Ties the footer to this group, so that it is printed when the group ends.
        group->FooterBand = footer;
        TQRElement* sum = Add(form, footer, "TQRExpr", 310, 2, 100, 18);
        sum->Expression = QStringLiteral("SUM(PRICE)");
        sum->Mask = QStringLiteral("#,##0.00");
        // The sum starts again after each footer, so each one shows the total of its own 40 rows
        // and not a running total.
        sum->ResetAfterPrint = true;
        TQRElement* pf = band(rbPageFooter, 80, 24);
        TQRElement* pn = Add(form, pf, "TQRSysData", 600, 2, 100, 18);
        pn->Data = 3;
        pn->Text = QStringLiteral("Стр. ");
        form.Report()->TopMarginMm = form.Report()->BottomMarginMm = kMarginMm;
    }
};

inline void Fill(TClientDataSet& Ds, int Rows)
{
    Ds.Name = QStringLiteral("Batches");
    Ds.FieldDefs.Add(QStringLiteral("NAME"), ftString, 60);
    Ds.FieldDefs.Add(QStringLiteral("GRP"), ftInteger);
    Ds.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    Ds.FieldDefs.Add(QStringLiteral("DT"), ftDate);
    // The fields must be defined before this call, which creates the dataset from them.
    Ds.CreateDataSet();
    for (int i = 0; i < Rows; ++i) {
        Ds.Append();
        Ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Товар партии %1").arg(i + 1));
        // Integer division numbers the groups: rows 0 to 39 get 0, and row 40 starts group 1. The
        // rows are thus already in group order.
        Ds.FieldByName(QStringLiteral("GRP"))->SetAsInteger(i / kGroupSize);
        // Prices run from 10 to 1258.75 and then repeat, so the printed numbers have different
        // widths.
        Ds.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(10 + (i % 1000) * 1.25);
        // The dates wrap after 365 rows, from 1 January to 31 December 2026.
        Ds.FieldByName(QStringLiteral("DT"))->SetAsDateTime(EncodeDate(2026, 1, 1) + i % 365);
        Ds.Post();
    }
}

}  // namespace bench
