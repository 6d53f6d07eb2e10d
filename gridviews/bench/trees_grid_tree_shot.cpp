// A coloured goods grid with two-level titles and marked rows beside the
// check-box tree of goods groups (categories, code groups), saved as a picture:
//   xvfb-run -a -s "-screen 0 1280x800x24" trees_grid_tree_shot /tmp/shots/grid_tree.png
#include "core/ClientDataSet.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

// Shows a grid of goods beside a check-box tree of goods groups, saves a picture of the window and
// prints the condition that the tree builds from its checked nodes. The goods come from an
// in-memory dataset filled here; the tree and the grid are set up separately, and checking a node
// does not filter the grid in this program. Nodes are added before they are checked, and the
// dataset is attached before columns are looked up. A timer inside the event loop does the saving
// and printing and then quits.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots/grid_tree.png");

    TClientDataSet cds;
    cds.FieldDefs.Add(QStringLiteral("ID"), ftInteger);
    cds.FieldDefs.Add(QStringLiteral("CODE"), ftString, 10);
    cds.FieldDefs.Add(QStringLiteral("NAME"), ftString, 40);
    cds.FieldDefs.Add(QStringLiteral("QNT"), ftFloat);
    cds.FieldDefs.Add(QStringLiteral("PRICE_IN"), ftFloat);
    cds.FieldDefs.Add(QStringLiteral("PRICE_OUT"), ftFloat);
    cds.CreateDataSet();
    const char* names[] = {"Аспирин 500 мг №10", "Анальгин 500 мг №10", "Бинт стерильный 7х14", "Валидол 60 мг №6",
                           "Глицин 100 мг №50",  "Корвалол 25 мл",      "Лоратадин 10 мг №7",   "Пластырь 2х5",
                           "Ромашка цветки 50 г", "Цитрамон П №10"};
    const char* codes[] = {"A101", "A102", "B201", "A110", "A120", "A130", "C301", "B202", "D401", "A140"};
    // names and codes are parallel arrays of ten, so all three must change together. The quantity
    // is -2 for ID 1 and 49 % 12 - 2 = -1 for ID 8, which shows the MINUS rule twice; ID 3 gets
    // exactly 0.
    for (int i = 0; i < 10; ++i)
        cds.AppendRecord({i + 1, QString::fromLatin1(codes[i]), QString::fromUtf8(names[i]),
                          double((i * 7) % 12) - 2.0, 40.0 + i * 3.5, 55.0 + i * 4.75});
    cds.First();

    QWidget window;
    window.setObjectName(QStringLiteral("TGoodsTreeDemo"));
    window.setWindowTitle(QStringLiteral("Товары по группам"));
    auto* lay = new QHBoxLayout(&window);
    auto* split = new QSplitter(&window);
    lay->addWidget(split);

    auto* tree = new QTreeWidget(split);
    tree->setObjectName(QStringLiteral("ListGoodsGroups"));
    auto* groups = new TTreeViewHelperGoodsGroups(tree);
    // Switched on before the first null node is added below.
    groups->SetUseNull(true);
    QTreeWidgetItem* form = groups->AddGroup(nullptr, 1, QStringLiteral("Лекарственная форма"));
    // The second argument repeats the id of the category the node belongs to, here 1 and below 2.
    groups->AddNullNode(form, 1);
    groups->AddItem(form, 11, QStringLiteral("Таблетки"));
    groups->AddItem(form, 12, QStringLiteral("Капли"));
    groups->AddItem(form, 13, QStringLiteral("Перевязка"));
    QTreeWidgetItem* recipe = groups->AddGroup(nullptr, 2, QStringLiteral("Отпуск"));
    groups->AddNullNode(recipe, 2);
    groups->AddItem(recipe, 21, QStringLiteral("Без рецепта"));
    groups->AddItem(recipe, 22, QStringLiteral("По рецепту"));
    // The branch for code groups has id 0, apart from the categories 1 and 2, and takes its
    // caption from the helper's own constant instead of a literal. Its items carry a code as a
    // fourth argument, which the category items do not.
    QTreeWidgetItem* codeGroups = groups->AddGroup(nullptr, 0, TTreeViewHelperGoodsGroups::CodeGroupsCaption);
    // The codes are beginnings of the goods' codes: A10 starts A101 and A102, A11 starts A110, and
    // B starts B201 and B202. The nesting follows them, with A10 and A11 under A. C301 and D401
    // have no group here.
    QTreeWidgetItem* a = groups->AddItem(codeGroups, 31, QStringLiteral("Лекарства"), QStringLiteral("A"));
    groups->AddItem(a, 32, QStringLiteral("Обезболивающие"), QStringLiteral("A10"));
    groups->AddItem(a, 33, QStringLiteral("Сердечные"), QStringLiteral("A11"));
    groups->AddItem(codeGroups, 34, QStringLiteral("Перевязка и уход"), QStringLiteral("B"));
    tree->setColumnHidden(1, false);
    tree->expandAll();
    tree->setColumnWidth(0, 230);
    // Two items of one category and one nested code group are checked, so the condition printed at
    // the end is built from both kinds of node.
    groups->SetChecked(true, 11);
    groups->SetChecked(true, 12);
    groups->SetChecked(true, 32);

    auto* grid = new TznDBGrid(split);
    grid->SetDataSet(&cds);
    TznColumns& c = grid->Columns();
    // Only the column is hidden; the field stays in the dataset, where the marks below need its
    // values.
    c.ColumnByFieldName(QStringLiteral("ID"))->SetVisible(false);
    c.ColumnByFieldName(QStringLiteral("CODE"))->Title.Caption = QStringLiteral("Код");
    c.ColumnByFieldName(QStringLiteral("NAME"))->Title.Caption = QStringLiteral("Наименование");
    c.ColumnByFieldName(QStringLiteral("NAME"))->SetWidth(200);
    c.ColumnByFieldName(QStringLiteral("QNT"))->Title.Caption = QStringLiteral("Остаток");
    c.ColumnByFieldName(QStringLiteral("PRICE_IN"))->Title.Caption = QStringLiteral("Цена|Закупки");
    c.ColumnByFieldName(QStringLiteral("PRICE_OUT"))->Title.Caption = QStringLiteral("Цена|Розничная");
    grid->ColumnsChanged();
    // The names are the link between a rule and its use: the handler fetches MINUS, and the marked
    // rows are painted with SELECTED.
    grid->SetShowColumnProperty(QStringLiteral("MINUS"), QStringLiteral("QNT;NAME"), 2, 0xDDDDFF, 0x000080);
    grid->SetShowColumnProperty(QStringLiteral("SELECTED"), QString(), 2, 0xFFE8D0, 0x800000);
    grid->OnGetCellParams = [](TznDBGrid* g, TField* f, TCellFont& font, TColor& bg, bool hl) {
        if (hl) return;
        // The test is strict, so the row with quantity 0 keeps its usual colours.
        if (f->DataSet()->FieldByName(QStringLiteral("QNT"))->AsFloat() < 0)
            g->ShowColumnProperties().GetValue(QStringLiteral("MINUS"), f, bg, font);
        // Placed last so that the price column stays pale green even in the rows with a negative
        // quantity; only the background is replaced.
        if (f->FieldName() == QLatin1String("PRICE_OUT")) bg = 0xE0FFE0;
    };
    // Marked rows keyed by ID (painted with the "SELECTED" rule).
    auto* marks = new TSelectionRowsHelper(grid);
    // The key is the ID as text, not a row position; the two agree here only because the IDs were
    // given as i + 1. IDs 4 and 5 have quantities 7 and 2, so MINUS does not apply to the marked
    // rows.
    marks->SetIsSelected(QStringLiteral("4"), true);
    marks->SetIsSelected(QStringLiteral("5"), true);
    // Makes an unmarked row current, so that it can be told from the marked ones.
    cds.SetRecNo(2);

    window.resize(1100, 420);
    // The order is that of creation, tree first and then grid. The two widths add up to the
    // window's 1100; the splitter adjusts them to the space it really has.
    split->setSizes({320, 780});
    window.show();
    grid->setFocus();
    // Waits until the window has been shown and painted under exec(). Capturing by reference is
    // valid because main does not leave its scope before exec() returns.
    QTimer::singleShot(300, [&] {
        const bool ok = window.grab().save(out);
        std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(out));
        QString cond;
        // The two names are the columns the condition is written for, one for ids and one for
        // codes. The text comes back in cond and is only printed; no query is run with it.
        groups->GenCheckedSQL(QStringLiteral("g.id"), QStringLiteral("g.code"), cond);
        std::printf("condition: %s\n", qPrintable(cond));
        app.quit();
    });
    return app.exec();
}
