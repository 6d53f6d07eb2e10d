#pragma once
// The document reasons directory's windows: the card "Основание для
// документов" with its three pages and the list "Справочник оснований
// приходных и расходных документов" with the MDLP and GIS MT codes decoded
// and the colours drawn as swatches.
#include "refbooks/RefElement.h"
#include "refbooks/gui/RefForm.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class TColorBox;

class TEditDocReasonsForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit TEditDocReasonsForm(QWidget* Parent);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;

    QTabWidget* PageControl;
    QLineEdit *EditName, *EditCode, *EditID, *EditGisMTWithdrawalType;
    QComboBox* EditInvoiceType;
    QCheckBox* CheckActive;
    // The flags of the first page and of the MDLP page, by column.
    QList<QPair<QString, QCheckBox*>> Flags;
    TColorBox *EditColor, *EditColorFont;
    // MDLP_WITHDRAWAL_TYPE, MDLP_WITHDRAWAL_REASON, MDLP_DESTRUCTION_TYPE, MDLP_DESTRUCTION_REASON.
    QComboBox *EditMdlpWithdrawalType, *EditMdlpWithdrawalReason, *EditMdlpDestructionType, *EditMdlpDestructionReason;
    QComboBox *EditGisMTAction, *EditGisMTDocType;
    QCheckBox* Flag(const QString& Column) const;
};

class TK5DocReasonsRefForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit TK5DocReasonsRefForm(QObject* Owner = nullptr);

protected:
    const QMetaObject* GetElementClass() override;
    void TableAfterOpen(TDataSet& DataSet) override;
};
