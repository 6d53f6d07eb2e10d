#pragma once
// "(ZN) - Просмотр данных Firebird": the administrator's window that browses
// and edits any table of the shop's database, opens any select statement and
// executes any statement in an explicit transaction that the administrator
// commits or rolls back. The window works on an attachment of its own (with
// the logged-in user's parameters), never on the main window's connection.
#include "admin/ViewerBase.h"
#include <functional>
#include <memory>

class QComboBox;
class QCheckBox;
class QPlainTextEdit;
class QTabWidget;
class TFbDatabase;
class TFbTransaction;
class TFbQueryDataSet;

class TFBtaSeeForm : public TViewerBase {
    Q_OBJECT
public:
    // Source: the connection whose parameters the own attachment takes;
    // nullptr: the central data module's connection.
    explicit TFBtaSeeForm(QWidget* Parent = nullptr, TFbDatabase* Source = nullptr);
    ~TFBtaSeeForm() override;

    TFbDatabase* Database() const { return m_db.get(); }
    TFbTransaction* TransAction() const { return m_tr.get(); }
    TFbQueryDataSet* Table() const { return m_table.get(); }

    QComboBox* FileEdit;
    QPlainTextEdit* MemoLOG;
    QTabWidget* Pages;
    QCheckBox* CheckMonitor;
    QCheckBox* CheckBlobs;

    void OpenTable();
    void OpenQuery();
    void ExecSQL();
    void FetchAll();
    void Commit();
    void Rollback();
    void AddLog(const QString& Line);

    // The question after a failed statement: 1 rolls the transaction back,
    // 2 commits it, anything else leaves it open. Tests replace it.
    std::function<int(const QString& Text)> AskFailedTransaction;
    // The question when the window closes with the transaction running:
    // 1 commits, 2 rolls back, anything else keeps the window open.
    std::function<int(const QString& Text)> AskOpenTransaction;

protected:
    TDataSet* ShownDataSet() const override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ConnectOwn(TFbDatabase* Source);
    void Monitor(const QString& Text);
    QStringList PrimaryKey(const QString& Table);
    std::unique_ptr<TFbDatabase> m_db;
    std::unique_ptr<TFbTransaction> m_tr;
    std::unique_ptr<TFbQueryDataSet> m_table;
    int64_t m_attachment = 0;
};
