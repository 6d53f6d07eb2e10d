// Shows a coloured data grid with two-level titles (and, beside it, a
// check-box tree of goods groups) and saves a picture of the window:
//   xvfb-run -a -s "-screen 0 1280x800x24" grid_screenshot /tmp/grid.png
#include "gridviews/GlobalGridSettings.h"
#include "gridviews/ZnDBGrid.h"
#include "core/ClientDataSet.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#if __has_include("gridviews/TreeViewHelper.h")
#include "gridviews/TreeViewHelper.h"
// Defined only when the helper's header is found; otherwise the tree block in main is left out and
// the splitter holds the grid alone.
#define ORV_HAVE_TREE_HELPER 1
#endif

// Fills a small in-memory dataset of goods, lays out a window with a splitter, sets up titles,
// colour rules and selected rows in the grid, and saves a picture of the window to the path in the
// first argument or to a default one. The dataset is filled before the grid is attached, and
// columns are looked up by field name only after that. The picture is taken from a timer inside
// the event loop, which then ends the program.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/grid_screenshot.png");

    // Declared before the window, so it is destroyed after the window and the grid inside it.
    TClientDataSet cds;
    cds.FieldDefs.Add("CODE", ftString, 10);
    cds.FieldDefs.Add("NAME", ftString, 40);
    cds.FieldDefs.Add("QNT", ftFloat);
    cds.FieldDefs.Add("PRICE_IN", ftFloat);
    cds.FieldDefs.Add("PRICE_OUT", ftFloat);
    cds.FieldDefs.Add("SHELF", ftDate);
    cds.CreateDataSet();
    const char* names[] = {"Аспирин 500 мг №10", "Бинт стерильный 7х14", "Валидол 60 мг №6", "Глицин 100 мг №50",
                           "Йод 5% 10 мл",        "Корвалол 25 мл",       "Лоратадин 10 мг №7", "Нурофен 200 мг №10",
                           "Парацетамол 500 мг", "Пластырь бактерицидный", "Ромашка цветки 50 г", "Цитрамон П №10"};
    // The quantities are chosen to show the colour rules: i = 0 gives -3, i = 11 gives 77 % 15 - 3
    // = -1, and i = 9 gives 63 % 15 - 3 = 0. The other nine are positive. The bound must match the
    // length of names.
    for (int i = 0; i < 12; ++i)
        cds.AppendRecord({QString::number(1001 + i), QString::fromUtf8(names[i]), double((i * 7) % 15) - 3.0,
                          40.0 + i * 3.5, 55.0 + i * 4.75, Variant::FromDateTime(45650.0 + i * 40)});
    cds.First();

    QWidget window;
    window.setObjectName("TGoodsListDemo");
    window.setWindowTitle(QStringLiteral("Товары"));
    auto* lay = new QHBoxLayout(&window);
    auto* split = new QSplitter(&window);
    lay->addWidget(split);

#ifdef ORV_HAVE_TREE_HELPER
    auto* tree = new QTreeWidget(split);
    tree->setHeaderLabel(QStringLiteral("Группы товаров"));
    auto* helper = new TTreeViewHelper(tree);
    // The groups have negative ids and the items positive ones, so the two sets do not overlap;
    // SetChecked below names items 1 and 4.
    QTreeWidgetItem* drugs = helper->AddGroup(nullptr, -1, QStringLiteral("Лекарства"));
    helper->AddItem(drugs, 1, QStringLiteral("Обезболивающие"));
    helper->AddItem(drugs, 2, QStringLiteral("Сердечные"));
    helper->AddItem(drugs, 3, QStringLiteral("Противоаллергические"));
    QTreeWidgetItem* care = helper->AddGroup(nullptr, -2, QStringLiteral("Перевязка и уход"));
    helper->AddItem(care, 4, QStringLiteral("Бинты"));
    helper->AddItem(care, 5, QStringLiteral("Пластыри"));
    helper->AddItem(nullptr, 6, QStringLiteral("Травы"));
    tree->expandAll();
    helper->SetChecked(true, 1);
    helper->SetChecked(true, 4);
#endif

    GlobalGridSettings().GlobalStrippedRows = 2;
    GlobalGridSettings().GlobalStrippedRowShadowLumi = 12;
    auto* grid = new TznDBGrid(split);
    // The flag is added to the options already set, so the grid's other defaults stay as they are.
    grid->SetOptions(grid->Options() | dgMultiSelect);
    grid->SetDataSet(&cds);
    TznColumns& c = grid->Columns();
    c.ColumnByFieldName("CODE")->Title.Caption = QStringLiteral("Код");
    c.ColumnByFieldName("NAME")->Title.Caption = QStringLiteral("Наименование");
    c.ColumnByFieldName("NAME")->SetWidth(220);
    c.ColumnByFieldName("QNT")->Title.Caption = QStringLiteral("Остаток");
    // The text before the bar is the upper title level; this column and the next share it, which
    // puts them under one heading.
    c.ColumnByFieldName("PRICE_IN")->Title.Caption = QStringLiteral("Цена|Закупки");
    c.ColumnByFieldName("PRICE_OUT")->Title.Caption = QStringLiteral("Цена|Розничная");
    c.ColumnByFieldName("SHELF")->Title.Caption = QStringLiteral("Срок годности");
    grid->ColumnsChanged();
    // The handler below asks for MINUS and ZERO by exactly these names, so a rename has to be made
    // in both places.
    grid->SetShowColumnProperty(QStringLiteral("MINUS"), QStringLiteral("QNT;NAME"), 2, 0xDDDDFF, 0x000080);
    grid->SetShowColumnProperty(QStringLiteral("ZERO"), QString(), 0, clNone, clGray);
    grid->SetShowColumnProperty(QStringLiteral("SELECTED"), QString(), 2, 0xFFE8D0, 0x800000);
    grid->OnGetCellParams = [](TznDBGrid* g, TField* f, TCellFont& font, TColor& bg, bool hl) {
        // For highlighted cells the font and background are left as they came in.
        if (hl) return;
        // Read from the row, not from f, because the handler is called for cells of other columns
        // too and the colour depends on the row's quantity.
        double q = f->DataSet()->FieldByName(QStringLiteral("QNT"))->AsFloat();
        if (q < 0) g->ShowColumnProperties().GetValue(QStringLiteral("MINUS"), f, bg, font);
        else if (q == 0) g->ShowColumnProperties().GetValue(QStringLiteral("ZERO"), f, bg, font);
        // Comes after the rules, so its pale green replaces any background they set: the row with
        // -3 still has a green retail price, while the font set by a rule stays.
        if (f->FieldName() == QLatin1String("PRICE_OUT")) bg = 0xE0FFE0;
    };
    grid->SelectedRows().SetRowSelected(5, true);
    grid->SelectedRows().SetRowSelected(6, true);
    // The current record is not one of the two selected rows, so the picture shows both states
    // apart.
    cds.SetRecNo(3);
    // Index 1 is the grid when the tree was added first; it takes the extra width.
    split->setStretchFactor(1, 1);
    window.resize(1100, 420);
    window.show();
    grid->setFocus();
    // The timer can fire only once exec() runs, and the delay gives the window time to be laid out
    // and painted. The lambda may capture by reference because the locals of main live until
    // exec() returns.
    QTimer::singleShot(300, [&] {
        // The format follows from the file name's extension. A failed save is reported in the
        // printed line only; the program ends the same way.
        bool ok = window.grab().save(out);
        std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(out));
        app.quit();
    });
    return app.exec();
}
