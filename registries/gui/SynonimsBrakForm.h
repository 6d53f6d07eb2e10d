#pragma once
// "Синонимы к коду": the synonym group of one goods code in rejected-series
// matching (GOODS.ID_GROUP_BAD_SERIES). Goods are added to the group (the
// first addition makes a new group holding the shown code too) or taken out
// of it; the goods directory keeps the window on its current row.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class TClientDataSet;
class TznDBGrid;

class TSynonimsBrakForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString ThisNN READ ThisNN WRITE SetThisNN)
public:
    explicit TSynonimsBrakForm(QWidget* Parent = nullptr);
    ~TSynonimsBrakForm() override;
    static TSynonimsBrakForm* Existing();

    QString ThisNN() const { return FThisNN; }
    // Shows the group of this goods code (reloads the window).
    void SetThisNN(const QString& Value);
    QString ThisName() const { return FThisName; }
    int64_t ThisGroup() const { return FThisGroup; }

    // "Добавить код в данную группу": the goods chosen join the group.
    void Add();
    // "Убрать код из данной группы": the current row leaves it.
    void Remove();

    TClientDataSet* Query() const { return FQuery.get(); }
    TznDBGrid* znDBGrid1 = nullptr;
    QAction *ActionADD = nullptr, *ActionDELETE = nullptr;
    // The goods chosen for the group (the goods directory with several
    // choices unless a test sets it); false when cancelled.
    std::function<bool(QStringList& IDs)> ChooseGoods;

private:
    void Reload();
    QString FThisNN, FThisName;
    int64_t FThisGroup = 0;
    std::unique_ptr<TClientDataSet> FQuery;
};

// Creates the window once and shows it; false when that failed.
bool ShowSynonimsBrak();
void RegisterSynonimsBrakForm();
