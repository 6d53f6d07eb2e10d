// The colours of the incoming invoice window's rows grid and the menu
// "Визуальный контроль ставки НДС".
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceRowColours.h"

#include "datamodule/GoodsGroups.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// Whether goods count as marked goods by the alcohol filters or a marking
// group; the answers are kept for the window's life (the grid asks per cell).
class TMarkedGoodsCache {
public:
    TMarkedGoodsCache(TFbDatabase* DB, TMyDBIniFile* Ini) : m_db(DB), m_ini(Ini) {}
    bool operator()(int64_t ID, bool Flag)
    {
        const auto key = qMakePair(ID, Flag);
        if (auto it = m_known.constFind(key); it != m_known.constEnd()) return *it;
        bool marked = false;
        if (m_db) {
            try {
                TGoodsGroups g(m_db, m_ini);
                if (m_ini && !m_ini->FilterNNEgais().isEmpty() && g.IDGOODSInFilterEGAIS(ID))
                    marked = true;
                else if (m_ini && !m_ini->FilterNNEgaisBeer().isEmpty() && g.IDGOODSInFilterEGAISBEER(ID))
                    marked = true;
                else {
                    const TGisMT_GROUP_RESULT r = g.GetGISMT_GROUP(ID);
                    marked = r.ID_GROUP != 0 && (!r.NeedIsMarking || Flag);
                }
            } catch (const std::exception&) {
                marked = false;  // an unreadable group leaves the row uncoloured
            }
        }
        m_known.insert(key, marked);
        return marked;
    }

private:
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    QHash<QPair<int64_t, bool>, bool> m_known;
};

}  // namespace

void TInInvoiceForm::buildGridColours(QToolBar* Bar)
{
    TAppIniFile* local = AppIniFile();
    RegisterInInvoiceColourRules(Grid->ShowColumnProperties(), local);

    // "Визуальный контроль ставки НДС": each check repaints the grid.
    auto* menu = new QMenu(QStringLiteral("Визуальный контроль ставки НДС"), this);
    const struct {
        const char* Name;
        const char* Caption;
    } items[] = {{"NNdsControlNone", "Нет"}, {"NNDSControl0", "0%"}, {"NNDSControl10", "10%"}, {"NNDSControl18", "18%"}};
    for (const auto& i : items) {
        QAction* a = addAction(nullptr, QLatin1String(i.Name), QString::fromUtf8(i.Caption));
        a->setCheckable(true);
        menu->addAction(a);
        connect(a, &QAction::toggled, this, [this] { Grid->viewport()->update(); });
    }
    m_actions.value(QStringLiteral("NNdsControlNone"))->setChecked(true);
    auto* button = new QToolButton(Bar);
    button->setObjectName(QStringLiteral("BtnNDSControl"));
    button->setText(QStringLiteral("НДС"));
    button->setToolTip(menu->title());
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    Bar->addWidget(button);

    auto marked = std::make_shared<TMarkedGoodsCache>(m_doc->Database(), m_ini);
    const auto checked = [this](const char* Name) {
        QAction* a = m_actions.value(QLatin1String(Name));
        return a && a->isChecked();
    };
    Grid->OnGetCellParams = [this, local, marked, checked](TznDBGrid*, TField* Field, TCellFont& Font,
                                                           TColor& Background, bool) {
        TDataSet* ds = Field->DataSet();
        if (!ds || !ds->Active()) return;
        // The row being painted: the grid points the field reads at it.
        const int read = ds->SetReadRecord(-1);
        ds->SetReadRecord(read);
        const int row = read >= 0 ? read : ds->RecNo() - 1;
        TInInvoiceColourEnv env;
        env.DateDoc = m_doc->Header.DateDoc;
        env.ShelfLifeDays = local ? int(local->ColorShelfLifeDaysC()) : 0;
        env.PrefixBarCodeGoods = m_ini ? m_ini->PrefixBarCodeGoods() : QString();
        env.NDSControl0 = checked("NNDSControl0");
        env.NDSControl10 = checked("NNDSControl10");
        env.NDSControl18 = checked("NNDSControl18");
        env.CheckMode = checked("ActionCheckQNT");
        env.Selected = Grid->SelectedRows().RowSelected(row);
        env.GoodsIsMarked = [marked](int64_t ID, bool Flag) { return (*marked)(ID, Flag); };
        env.BadSeriaColours = [local](int Kind) { return GetBadSeriaColors(local, Kind); };
        const QString name = Field->FieldName().toUpper();
        ApplyCellColourSteps(InInvoiceCellColourSteps(ReadInInvoiceColourRow(*ds), name, env),
                             Grid->ShowColumnProperties(), name, Background, Font);
    };
}
