// The colours of the incoming invoice window's rows grid and the menu
// "Визуальный контроль ставки НДС".
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceRowColours.h"

#include "datamodule/GoodsGroups.h"
#include "core/ClientDataSet.h"
#include "core/Object.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <memory>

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

// What painting the grid has worked out: the settings of the current paint
// and the style of each cell, kept while the rows do not change (scrolling
// repaints mostly the same rows). Any change of the rows forgets the styles.
class TColourCache : public TDataSetObserver {
public:
    explicit TColourCache(TClientDataSet* DS) : m_ds(DS), m_anchor(DS->Anchor()) { DS->AddObserver(this); }
    ~TColourCache() override
    {
        if (m_anchor->object.load()) m_ds->RemoveObserver(this);
    }
    void DataSetEvent(TDataSet*, TDataEvent Event, int64_t) override
    {
        if (Event != deDataSetScroll) Forget();
    }
    void Forget()
    {
        Cells.clear();
        Rows.clear();
    }
    // Rows written through another cursor (the balance refresh writes
    // through a clone) tell no observer of this one.
    void CheckVersion()
    {
        const uint64_t v = m_ds->DataVersion();
        if (v != m_version) Forget();
        m_version = v;
    }
    // A new paint: the settings are read again; other settings than the
    // last paint's forget the styles.
    bool EnvReady = false;
    TInInvoiceColourEnv Env;
    void SetEnv(const TInInvoiceColourEnv& E)
    {
        const bool same = m_hadEnv && E.DateDoc == Env.DateDoc && E.ShelfLifeDays == Env.ShelfLifeDays &&
                          E.PrefixBarCodeGoods == Env.PrefixBarCodeGoods && E.NDSControl0 == Env.NDSControl0 &&
                          E.NDSControl10 == Env.NDSControl10 && E.NDSControl18 == Env.NDSControl18 &&
                          E.CheckMode == Env.CheckMode;
        if (!same) Forget();
        Env = E;
        m_hadEnv = EnvReady = true;
    }
    struct Cell {
        CellStyle Style;
        bool Selected = false;
    };
    QHash<quint64, Cell> Cells;  // row << 16 | field index
    QHash<int, TInInvoiceColourRow> Rows;
    QHash<const TField*, QString> Names;  // kept: the fields live as long as the window

private:
    TClientDataSet* m_ds;
    std::shared_ptr<TObjectAnchor> m_anchor;
    uint64_t m_version = 0;
    bool m_hadEnv = false;
};

// Each paint of the grid starts by reading the settings again.
class TPaintStart : public QObject {
public:
    TPaintStart(QObject* Parent, std::shared_ptr<TColourCache> Cache) : QObject(Parent), m_cache(std::move(Cache)) {}
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint) m_cache->EnvReady = false;
        return false;
    }

private:
    std::shared_ptr<TColourCache> m_cache;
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
    auto paint = std::make_shared<TColourCache>(&m_doc->TaThis);
    Grid->viewport()->installEventFilter(new TPaintStart(Grid->viewport(), paint));
    Grid->OnGetCellParams = [this, local, marked, checked, paint](TznDBGrid*, TField* Field, TCellFont& Font,
                                                                  TColor& Background, bool) {
        TDataSet* ds = Field->DataSet();
        if (!ds || !ds->Active()) return;
        // The row being painted: the grid points the field reads at it.
        const int read = ds->SetReadRecord(-1);
        ds->SetReadRecord(read);
        const int row = read >= 0 ? read : ds->RecNo() - 1;
        // The window's own switches are looked at every time (they change
        // without a paint), the settings once a paint.
        const bool nds0 = checked("NNDSControl0"), nds10 = checked("NNDSControl10"), nds18 = checked("NNDSControl18"),
                   check = checked("ActionCheckQNT");
        const TInInvoiceColourEnv& was = paint->Env;
        if (!paint->EnvReady || was.DateDoc != m_doc->Header.DateDoc || was.NDSControl0 != nds0 ||
            was.NDSControl10 != nds10 || was.NDSControl18 != nds18 || was.CheckMode != check) {
            TInInvoiceColourEnv env;
            env.DateDoc = m_doc->Header.DateDoc;
            env.ShelfLifeDays = local ? int(local->ColorShelfLifeDaysC()) : 0;
            env.PrefixBarCodeGoods = m_ini ? m_ini->PrefixBarCodeGoods() : QString();
            env.NDSControl0 = nds0;
            env.NDSControl10 = nds10;
            env.NDSControl18 = nds18;
            env.CheckMode = check;
            env.GoodsIsMarked = [marked](int64_t ID, bool Flag) { return (*marked)(ID, Flag); };
            env.BadSeriaColours = [local](int Kind) { return GetBadSeriaColors(local, Kind); };
            paint->SetEnv(env);
        }
        paint->CheckVersion();
        const bool selected = Grid->SelectedRows().RowSelected(row);
        // The row being typed into is worked out afresh.
        const bool editing = read < 0 && (ds->State() == dsEdit || ds->State() == dsInsert);
        const quint64 key = (quint64(quint32(row)) << 16) | quint64(quint16(Field->Index()));
        auto cell = paint->Cells.constFind(key);
        if (editing || cell == paint->Cells.constEnd() || cell->Selected != selected) {
            auto values = paint->Rows.constFind(row);
            if (editing || values == paint->Rows.constEnd()) values = paint->Rows.insert(row, ReadInInvoiceColourRow(*ds));
            QString& name = paint->Names[Field];
            if (name.isEmpty()) name = Field->FieldName().toUpper();
            paint->Env.Selected = selected;
            TColourCache::Cell c;
            c.Style = NetCellStyle(InInvoiceCellColourSteps(*values, name, paint->Env), Grid->ShowColumnProperties(), name);
            c.Selected = selected;
            if (editing) {
                paint->Rows.remove(row);
                ApplyCellStyle(c.Style, Background, Font);
                return;
            }
            cell = paint->Cells.insert(key, c);
        }
        ApplyCellStyle(cell->Style, Background, Font);
    };
}
