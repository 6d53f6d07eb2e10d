#pragma once
// "Обмен документами с МДЛП:": every MDLP exchange record of one mark of an
// incoming or outgoing invoice, with the invoice and the mark named above
// the list; a record's document opens in the journal windows or straight
// from the service.
#include "db/DBThread.h"
#include "mdlp/MdlpJournalViews.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QAction;
class TClientDataSet;
class TFbDatabase;
class TznDBGrid;

// The list thread: the records, then the mark's invoice on the same attachment.
class TIOStatusThread : public TDBThread {
    Q_OBJECT
public:
    TIOStatusThread();
    int64_t FID = 0;
    bool FISOut = false;
    TMdlpIOMarkInfo Info;  // the second statement's first row

protected:
    void Execute() override;
};

class TShowIOStatusForm : public QWidget {
    Q_OBJECT
public:
    explicit TShowIOStatusForm(QWidget* Parent = nullptr);
    ~TShowIOStatusForm() override;

    int64_t FID_MARK = 0;
    bool FIsOut = false;
    TznDBGrid* Grid = nullptr;
    QLabel *LabInvoice = nullptr, *LabMark = nullptr;
    QAction *NMDLPOpenDoc = nullptr, *NMDLPOpenOriginalDoc = nullptr;
    TClientDataSet* CDS() const { return FCDS.get(); }
    bool ListRunning() const { return FThread != nullptr; }

    void OpenList();
    // NMDLPOpenDoc (Original false) and NMDLPOpenOriginalDoc.
    void OpenDocument(bool Original);

    TFbDatabase* DB = nullptr;
    std::function<void()> OnListDone;

private:
    void finish(TIOStatusThread* Th);
    TFbDatabase* database() const;
    std::unique_ptr<TClientDataSet> FCDS;
    TIOStatusThread* FThread = nullptr;
};

// The history of a mark: an open window reused unless NewWindow.
TShowIOStatusForm* ShowMDLPIOStatus(bool IsOut, bool NewWindow, int64_t ID_MARK);

void SetMdlpIOStatusSource(TFbDatabase* DB);
void RegisterMdlpIOStatusForm();
