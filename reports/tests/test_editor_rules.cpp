// The editor of printed forms without widgets: mouse scripts over the
// session (grid, handles, frames, the selection rectangle, placing and
// deleting elements) and the rules of the editor's controls.
#include "reports/printed_forms/QREditor.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A report with a title band and a detail band; the detail holds two labels,
// a shape and a disabled field.
struct Fixture {
    TQRForm Form;
    TRepoEdit Edit{&Form};
    TQuickRep& Rep = *Form.Report();
    TQRElement *Title, *Detail, *A, *B, *Shape, *Off;
    TQREditSession S{Edit};

    TQRElement* Add(const char* Class, const char* Name, TQRElement* Parent, int L, int T, int W, int H)
    {
        TQRElement* e = Form.Add(CreateQRElement(QString::fromLatin1(Class)), Parent);
        e->Name = QString::fromLatin1(Name);
        e->Left = L;
        e->Top = T;
        e->Width = W;
        e->Height = H;
        return e;
    }
    Fixture()
    {
        Title = Add("TQRBAND", "TitleBand", &Rep, 0, 0, 700, 40);
        Title->BandType = rbTitle;
        Detail = Add("TQRBAND", "DetailBand", &Rep, 0, 0, 700, 60);
        A = Add("TQRLABEL", "LabA", Detail, 10, 10, 50, 20);
        B = Add("TQRLABEL", "LabB", Detail, 100, 10, 50, 20);
        Shape = Add("TQRSHAPE", "Shape1", Detail, 200, 10, 30, 30);
        Off = Add("TQRDBTEXT", "FieldOff", Detail, 300, 10, 40, 20);
        Off->Enabled = false;
        QRArrangeDesignBands(Rep);
    }
    // A point inside an element, report coordinates.
    QPoint At(const TQRElement* E, int Dx = 2, int Dy = 2) const { return QRReportRect(*E).topLeft() + QPoint(Dx, Dy); }
};

TEST(EditorSession, HitTestSelectionAndHandles)
{
    Fixture f;
    // Bands are stacked from the margins; a point on the detail finds the label over the band.
    EXPECT_LT(f.Title->Top, f.Detail->Top);
    EXPECT_EQ(f.S.ElementAt(f.At(f.A)), f.A);
    EXPECT_EQ(f.S.ElementAt(f.At(f.Detail, 400, 50)), f.Detail);
    EXPECT_EQ(f.S.ElementAt(QPoint(-50, -50)), nullptr);
    // The last child is in front.
    TQRElement* over = f.Add("TQRLABEL", "Over", f.Detail, 10, 10, 20, 20);
    EXPECT_EQ(f.S.ElementAt(f.At(f.A)), over);
    // A disabled element is hidden until disabled elements are shown, then found.
    EXPECT_EQ(f.S.ElementAt(f.At(f.Off)), f.Detail);
    f.S.ShowDisabled = true;
    EXPECT_EQ(f.S.ElementAt(f.At(f.Off)), f.Off);

    // One selected: eight black handles at the Part's places; a handle counts as its element.
    f.S.MouseDown(Qt::LeftButton, {}, f.At(f.B));
    f.S.MouseUp(Qt::LeftButton, f.At(f.B));
    ASSERT_EQ(f.S.Handles().size(), 8u);
    EXPECT_TRUE(f.S.HandlesBlack());
    const QRect r = QRReportRect(*f.B);
    EXPECT_EQ(f.S.Handles()[rlBottomRight].Rect.topLeft(), r.topLeft() + QPoint(50 - 2, 20 - 2));
    EXPECT_EQ(f.S.Handles()[rlTop].Rect.topLeft(), r.topLeft() + QPoint(25 - 2, -2));
    int h = -1;
    EXPECT_EQ(f.S.ElementAt(r.topLeft() + QPoint(-1, -1), &h), f.B);
    EXPECT_EQ(h, rlTopLeft);
    // Shift adds: four grey corner handles each.
    f.S.MouseDown(Qt::LeftButton, Qt::ShiftModifier, f.At(f.Shape));
    f.S.MouseUp(Qt::LeftButton, f.At(f.Shape));
    EXPECT_EQ(f.S.Selected(), (std::vector<TQRElement*>{f.B, f.Shape}));
    EXPECT_EQ(f.S.Handles().size(), 8u);
    EXPECT_FALSE(f.S.HandlesBlack());
    // Shift on a selected one removes it.
    f.S.MouseDown(Qt::LeftButton, Qt::ShiftModifier, f.At(f.B));
    f.S.MouseUp(Qt::LeftButton, f.At(f.B));
    EXPECT_EQ(f.S.Selected(), (std::vector<TQRElement*>{f.Shape}));
    // A disabled element can be selected and moved when shown.
    f.S.MouseDown(Qt::LeftButton, {}, f.At(f.Off));
    f.S.MouseMove(Qt::LeftButton, f.At(f.Off) + QPoint(10, 0));
    f.S.MouseUp(Qt::LeftButton, f.At(f.Off) + QPoint(10, 0));
    EXPECT_EQ(f.Off->Left, 310);
    EXPECT_FALSE(f.Off->Enabled);
}

TEST(EditorSession, MovesOnTheGridAndResizesByHandles)
{
    Fixture f;
    const QPoint start = QRReportRect(*f.A).topLeft() + QPoint(5 - (QRReportRect(*f.A).x() % 5), 5 - (QRReportRect(*f.A).y() % 5));
    // From a point on the grid: 2 pixels move nothing, 3 move by 5.
    f.S.MouseDown(Qt::LeftButton, {}, start);
    EXPECT_EQ(f.S.FrameStyle(), fsMove);
    f.S.MouseMove(Qt::LeftButton, start + QPoint(2, 2));
    EXPECT_EQ(f.S.Frames().at(f.A).Left, QRReportRect(*f.A).x());
    f.S.MouseMove(Qt::LeftButton, start + QPoint(3, 2));
    EXPECT_EQ(f.S.Frames().at(f.A).Left, QRReportRect(*f.A).x() + 5);
    EXPECT_EQ(f.S.Frames().at(f.A).Top, QRReportRect(*f.A).y());
    f.S.MouseUp(Qt::LeftButton, start + QPoint(3, 2));
    EXPECT_EQ(f.A->Left, 15);
    EXPECT_EQ(f.A->Top, 10);
    EXPECT_EQ(f.S.FrameStyle(), fsNone);
    EXPECT_EQ(f.A->Parent(), f.Detail);

    // A press on the bottom-right handle of the only selected element resizes.
    const QRect r = QRReportRect(*f.A);
    const QPoint h = r.bottomRight() + QPoint(1, 1);
    f.S.MouseDown(Qt::LeftButton, {}, h);
    EXPECT_EQ(f.S.FrameStyle(), fsSize);
    f.S.MouseMove(Qt::LeftButton, h + QPoint(8, 13));
    f.S.MouseUp(Qt::LeftButton, h + QPoint(8, 13));
    EXPECT_EQ(f.A->Left, 15);
    EXPECT_EQ(f.A->Width, 50 + QRSnapToGrid(h.x() + 8) - h.x());
    EXPECT_GT(f.A->Height, 20);

    // With two selected a press on a corner handle moves both instead.
    f.S.SetSelection({f.A, f.B});
    const int bLeft = f.B->Left;
    const QPoint c = QRReportRect(*f.A).topLeft() + QPoint(-1, -1);
    f.S.MouseDown(Qt::LeftButton, {}, c);
    EXPECT_EQ(f.S.FrameStyle(), fsMove);
    f.S.MouseMove(Qt::LeftButton, QPoint(QRSnapToGrid(c.x()) + 10, c.y()));
    f.S.MouseUp(Qt::LeftButton, QPoint(QRSnapToGrid(c.x()) + 10, c.y()));
    EXPECT_GT(f.B->Left, bLeft);

    // Keys: arrows move by one pixel, Shift+arrows resize.
    f.S.SelectOnly(f.B);
    const QRect before(f.B->Left, f.B->Top, f.B->Width, f.B->Height);
    EXPECT_TRUE(f.S.KeyPress(Qt::Key_Right, {}));
    EXPECT_TRUE(f.S.KeyPress(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(f.B->Left, before.x() + 1);
    EXPECT_EQ(f.B->Height, before.height() + 1);
}

TEST(EditorSession, SelectionRectangleTouchingEdgesNeverTakesBands)
{
    Fixture f;
    const QRect a = QRReportRect(*f.A);
    // A press on the report's free space starts the rectangle; it ends exactly on A's right edge.
    const QPoint from(a.x() + a.width(), a.y() - 8);
    ASSERT_EQ(f.S.ElementAt(from), f.Detail);
    f.S.MouseDown(Qt::LeftButton, Qt::ControlModifier, from);
    EXPECT_TRUE(f.S.HasRegion());
    f.S.MouseMove(Qt::LeftButton, from + QPoint(10, 20));
    f.S.MouseUp(Qt::LeftButton, from + QPoint(10, 20));
    EXPECT_FALSE(f.S.HasRegion());
    EXPECT_EQ(f.S.Selected(), (std::vector<TQRElement*>{f.A}));
    // The whole report: every visible printable in component order, no band, no hidden element.
    f.S.SelectComponents(QRect(-100, -100, 5000, 5000));
    EXPECT_EQ(f.S.Selected(), (std::vector<TQRElement*>{f.A, f.B, f.Shape}));
    // A press on empty space outside every element clears and starts a rectangle.
    f.S.MouseDown(Qt::LeftButton, {}, QPoint(-5, -5));
    f.S.MouseUp(Qt::LeftButton, QPoint(-4, -4));
    EXPECT_TRUE(f.S.Selected().empty());
}

TEST(EditorSession, PlacingAndDeletingElements)
{
    Fixture f;
    f.S.CreateNewAPPENDOBJ(QStringLiteral("TQRLabel"));
    ASSERT_NE(f.S.Waiting(), nullptr);
    EXPECT_EQ(f.S.Waiting()->Name, QStringLiteral("New_TQRLabel1"));
    // With Shift the next label waits and the placed one stays unselected.
    TQRElement* first = f.S.Waiting();
    f.S.MouseDown(Qt::LeftButton, Qt::ShiftModifier, f.At(f.Detail, 400, 30));
    f.S.MouseUp(Qt::LeftButton, f.At(f.Detail, 400, 30));
    EXPECT_EQ(first->Parent(), f.Detail);
    EXPECT_EQ(first->Left, 400);
    EXPECT_EQ(first->Top, 30);
    ASSERT_NE(f.S.Waiting(), nullptr);
    EXPECT_EQ(f.S.Waiting()->Name, QStringLiteral("New_TQRLabel2"));
    EXPECT_TRUE(f.S.Selected().empty());
    // Without Shift the placed one is selected and nothing waits.
    TQRElement* second = f.S.Waiting();
    f.S.MouseDown(Qt::LeftButton, {}, f.At(f.Detail, 500, 30));
    f.S.MouseUp(Qt::LeftButton, f.At(f.Detail, 500, 30));
    EXPECT_EQ(f.S.Waiting(), nullptr);
    EXPECT_EQ(f.S.Selected(), (std::vector<TQRElement*>{second}));
    // A press off the bands frees the waiting element.
    f.S.CreateNewAPPENDOBJ(QStringLiteral("TREBarcode"));
    const int count = f.Form.ComponentCount();
    f.S.MouseDown(Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_EQ(f.S.Waiting(), nullptr);
    EXPECT_EQ(f.Form.ComponentCount(), count - 1);
    // A band is put on the report at once as a summary band.
    f.S.CreateNewAPPENDOBJ(QStringLiteral("TQRBand"));
    EXPECT_EQ(f.S.Waiting(), nullptr);
    TQRElement* band = f.Form.FindComponent(QStringLiteral("New_TQRBand1"));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->BandType, rbSummary);
    EXPECT_EQ(band->Parent(), &f.Rep);

    // Designed and added selected together: no deleting.
    f.S.SetSelection({first, f.A});
    EXPECT_FALSE(f.S.CanDelete());
    // An error on one element is told and the others are deleted.
    f.S.SetSelection({first, second});
    EXPECT_TRUE(f.S.CanDelete());
    f.S.RemoveElement = [&](TQRElement* E) {
        if (E == second) throw Exception(QStringLiteral("занят"));
        f.Form.Remove(E);
    };
    const QStringList errors = f.S.OnDeleteItemClick();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("Не могу удалить объект!\r\rСообщение: занят"));
    EXPECT_EQ(f.Form.FindComponent(QStringLiteral("New_TQRLabel1")), nullptr);
    EXPECT_TRUE(f.S.Selected().empty());

    // "Активен" switches every selected element from the first one's state.
    f.S.SetSelection({f.A, f.Off});
    EXPECT_TRUE(f.S.EnabledChecked());
    f.S.EnabledItemClick();
    EXPECT_FALSE(f.A->Enabled);
    EXPECT_FALSE(f.Off->Enabled);
}

TEST(EditorSession, HintsStatusBarAndGroupFooters)
{
    Fixture f;
    EXPECT_EQ(QRElementHint(*f.A), QStringLiteral("Текст : LabA"));
    EXPECT_EQ(QRKindText(*f.Shape), QStringLiteral("Фигура"));
    TQRElement* vl = f.Add("TQRSHAPEAH", "VLine", f.Detail, 0, 0, 5, 5);
    EXPECT_EQ(QRKindText(*vl), QStringLiteral("Вертикальная линия снизу доверху"));
    EXPECT_EQ(QRKindText(*f.Detail), QStringLiteral("Панель для вывода"));
    f.S.MouseDown(Qt::LeftButton, {}, f.At(f.A));
    f.S.MouseUp(Qt::LeftButton, f.At(f.A));
    const QStringList s = f.S.StatusTexts();
    EXPECT_EQ(s[0], QStringLiteral("%1:%2").arg(f.At(f.A).x()).arg(f.At(f.A).y()));
    EXPECT_EQ(s[1], QStringLiteral("  100%"));
    EXPECT_EQ(s[2], QStringLiteral("  Текст : LabA : 10:10"));

    TQRElement* group = f.Add("TQRGROUP", "Group1", &f.Rep, 0, 0, 700, 20);
    TQRElement* footer = f.Add("TQRBAND", "Footer", &f.Rep, 0, 0, 700, 20);
    footer->BandType = rbGroupFooter;
    QRLinkGroupFooter(f.Rep, nullptr, nullptr);
    EXPECT_EQ(group->FooterBand, footer);
    footer->BandType = rbSummary;
    QRLinkGroupFooter(f.Rep, nullptr, footer);
    EXPECT_EQ(group->FooterBand, nullptr);
}

// The arrangement cases of the editor's rules, one table.
TEST(EditorRules, Arrangement)
{
    struct Case {
        const char* What;
        TQRArrange Op;
        std::vector<int> Lefts, Widths;
        std::vector<int> Want;
    };
    const Case cases[] = {
        {"spacing 10 200 50", TQRArrange::HorSpace, {10, 200, 50}, {10, 10, 10}, {10, 30, 50}},
        {"spacing remainder lost", TQRArrange::HorSpace, {0, 77, 88, 10}, {5, 5, 5, 5}, {0, 3, 6, 10}},
        {"spacing needs three", TQRArrange::HorSpace, {0, 50}, {5, 5}, {0, 50}},
        {"align right", TQRArrange::AlRight, {100, 0}, {50, 80}, {100, 70}},
        {"align left", TQRArrange::AlLeft, {100, 0, 33}, {50, 80, 1}, {100, 100, 100}},
        {"centres", TQRArrange::HorCenter, {100, 0}, {50, 21}, {100, 115}},
        {"centre in band", TQRArrange::HorWindCenter, {100, 300}, {50, 100}, {200, 400}},
        {"one selected aligns nothing", TQRArrange::AlLeft, {7}, {5}, {7}},
    };
    for (const Case& c : cases) {
        TQRForm form;
        TQRElement* band = form.Add(CreateQRElement(QStringLiteral("TQRBAND")), form.Report());
        band->Width = 700;
        std::vector<TQRElement*> sel;
        for (size_t i = 0; i < c.Lefts.size(); ++i) {
            TQRElement* e = form.Add(CreateQRElement(QStringLiteral("TQRLABEL")), band);
            e->Left = c.Lefts[i];
            e->Width = c.Widths[i];
            sel.push_back(e);
        }
        QRArrangeSelection(sel, c.Op);
        std::vector<int> got;
        for (TQRElement* e : sel) got.push_back(e->Left);
        EXPECT_EQ(got, c.Want) << c.What;
    }
    // Centring in the band takes only the run of the first element's band;
    // on the report the report's width is used; stacking follows selection order.
    TQRForm form;
    TQuickRep& rep = *form.Report();
    rep.Width = 800;
    TQRElement* b1 = form.Add(CreateQRElement(QStringLiteral("TQRBAND")), &rep);
    TQRElement* b2 = form.Add(CreateQRElement(QStringLiteral("TQRBAND")), &rep);
    b1->Width = b2->Width = 700;
    auto label = [&](TQRElement* P, int L) {
        TQRElement* e = form.Add(CreateQRElement(QStringLiteral("TQRLABEL")), P);
        e->Left = L;
        e->Width = 100;
        return e;
    };
    TQRElement *a = label(b1, 0), *b = label(b2, 0), *c = label(b1, 0);
    QRArrangeSelection({a, b, c}, TQRArrange::HorWindCenter);
    EXPECT_EQ(a->Left, 300);
    EXPECT_EQ(b->Left, 0);
    EXPECT_EQ(c->Left, 0);
    TQRElement* onReport = label(&rep, 0);
    TQRElement* other = label(&rep, 100);
    QRArrangeSelection({onReport, other}, TQRArrange::HorWindCenter);
    EXPECT_EQ(onReport->Left, 300);
    QRArrangeSelection({c, a}, TQRArrange::BringToFront);
    EXPECT_EQ(b1->Children().back(), a);
    QRArrangeSelection({c, a}, TQRArrange::SendToBack);
    EXPECT_EQ(b1->Children().front(), a);
}

TEST(EditorRules, ControlsOverSelections)
{
    Fixture f;
    // A label and a shape: no alignment, no font, no content; frames allowed.
    TQREditorEnables en = QREditorEnables({f.A, f.Shape});
    EXPECT_FALSE(en.Alignment);
    EXPECT_FALSE(en.Font);
    EXPECT_TRUE(en.Frame);
    EXPECT_FALSE(en.Caption);
    EXPECT_TRUE(en.Arrange);
    EXPECT_FALSE(en.Delete);
    // A band and a label: no arrangement.
    en = QREditorEnables({f.Detail, f.A});
    EXPECT_FALSE(en.Arrange);
    EXPECT_TRUE(en.ZOrder);
    EXPECT_FALSE(QREditorEnables({&f.Rep}).ZOrder);
    EXPECT_FALSE(QREditorEnables({}).Any);

    // Zoom ends.
    EXPECT_EQ(QRZoomStep(300, 10), 300);
    EXPECT_EQ(QRZoomStep(10, -10), 10);
    EXPECT_EQ(QRZoomStep(100, 10), 110);
    QRSetZoom(f.Form, 200);
    EXPECT_EQ(f.Rep.Zoom, 200);
    EXPECT_EQ(f.A->Left, 20);
    EXPECT_EQ(f.A->Width, 100);

    // Band types: a band given the group header type and a group given another type refuse.
    TQRElement* group = f.Add("TQRGROUP", "Group1", &f.Rep, 0, 0, 700, 20);
    QStringList errors = QRApplyBandType({f.Detail, group}, rbGroupHeader);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Нельзя присвоить тип \"Группа\" панели не типа \"Группа\"!")});
    EXPECT_EQ(f.Detail->BandType, rbDetail);
    errors = QRApplyBandType({f.Detail, group}, rbSummary);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Нельзя панели \"Группа\" присвоить другой тип!")});
    EXPECT_EQ(f.Detail->BandType, rbSummary);
    EXPECT_EQ(group->BandType, rbGroupHeader);

    // Content goes to the first one's kind only; a missing file is kept as the parameter.
    TQRElement* expr = f.Add("TQREXPR", "Expr1", f.Detail, 0, 0, 10, 10);
    f.Off->Field = QStringLiteral("OLD");
    QRApplyContent({f.Off, expr}, QStringLiteral("NAME"));
    EXPECT_EQ(f.Off->Field, QStringLiteral("NAME"));
    EXPECT_TRUE(expr->Expression.isEmpty());
    TQRElement* memo = f.Add("TQRMEMO", "Memo1", f.Detail, 0, 0, 10, 10);
    QRApplyContent({memo}, QStringLiteral("/nonexistent/text.txt"));
    EXPECT_EQ(memo->DopParam(QStringLiteral("LINES")), QStringLiteral("/nonexistent/text.txt"));
    EXPECT_TRUE(memo->Lines.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("one\r\ntwo");
    out.close();
    QRApplyContent({memo}, file);
    EXPECT_EQ(memo->Lines, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // A diagonal shape type has no name.
    f.Shape->Shape = 7;
    EXPECT_TRUE(QRContentText(*f.Shape).isEmpty());
    f.Shape->Shape = 1;
    EXPECT_EQ(QRContentText(*f.Shape), QStringLiteral("Круг"));

    // Select all from nothing: the report's bands (entries appended on the walk are not walked), not the report.
    std::vector<TQRElement*> all = QRSelectAll(f.Rep, {}, false);
    EXPECT_EQ(std::count(all.begin(), all.end(), &f.Rep), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), f.Detail), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), f.A), 0);
    // From a label: its visible siblings.
    all = QRSelectAll(f.Rep, {f.A}, false);
    EXPECT_EQ(all, (std::vector<TQRElement*>{f.A, f.B, f.Shape, expr, memo}));
}

}  // namespace
