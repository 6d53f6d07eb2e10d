#pragma once
// "Уведомления:": the list of the program's notifications. The user reads
// them, marks one as read or closed (or clears the mark), marks all listed
// rows at once, and filters the list by state and by kind. Not a common
// directory window: its own list, read whole, serving the element of
// NOTIFY_LOGS through IznRefControlInterface (also as its select dialog).
#include "core/RefControl.h"

#include <QDialog>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class TClientDataSet;
class TznDBGrid;
class TznRefElement;
class TznFormSaver;

class Tk5RefNotifiesForm : public QDialog, public IznRefControlInterface {
    Q_OBJECT
public:
    // Owner: an element (a select dialog) or a window (a child window).
    explicit Tk5RefNotifiesForm(QObject* Owner = nullptr);
    ~Tk5RefNotifiesForm() override;

    // ---- IznRefControlInterface
    QString GetID() override;
    void SetID(const QString& Value) override;
    int64_t GetIDInt() override;
    void SetIDInt(int64_t Value) override;
    void Open() override;
    void RefreshRecord(const QString&) override {}
    bool FindRec(const QString& ID) override;
    void CheckSetIDEvent() override {}
    QString GetElementClassName() override;
    int64_t GetMultiSelectIDCount() override;
    QString GetMultiSelectID(int64_t Index) override;
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;

    bool IsDialog() const { return m_dialogOwner != nullptr; }
    TClientDataSet* Table() const { return m_table.get(); }
    TznRefElement* Element() const { return m_element; }

    // Re-reads the list and returns to the current row.
    void Refresh();
    // Marks or clears the read or closed time of the current row when the
    // current column is one of the two.
    void ToggleMark();
    // Sets the read (or closed) time of every listed row to now, in one
    // transaction.
    void MarkAll(bool Closed);

    QAction *ActionRefresh, *ActionFetchAll, *ActionToggle, *ActionMarkAllRead, *ActionMarkAllClosed;
    QComboBox *EditFilterStatus, *EditFilterType;
    QLabel* LabRecNo;
    TznDBGrid* Grid;
    QMenu* PopupMenu;

private:
    void OpenList();
    void ConfigureFields();
    QObject* m_dialogOwner = nullptr;
    TznRefElement* m_element = nullptr;
    std::unique_ptr<TClientDataSet> m_table;
    TznFormSaver* m_saver = nullptr;
    bool m_created = false;
};

void RegisterNotifiesForm();
