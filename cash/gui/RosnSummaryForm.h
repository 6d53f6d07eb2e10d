#pragma once
// TShowRosnSummaryForm, "Итого по кассе:": the till's takings for a period,
// a thin view over BuildRosnSummaryQuery run in a background query thread,
// with the totals panel and the cash receipt order for a row.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QTimeEdit;
class TClientDataSet;
class TDBThread;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
class TAppIniFile;
class TRepoManager;

class TShowRosnSummaryForm : public QWidget {
    Q_OBJECT
public:
    explicit TShowRosnSummaryForm(QWidget* Parent = nullptr);
    ~TShowRosnSummaryForm() override;
    QString ClassName() const { return QStringLiteral("TShowRosnSummaryForm"); }

    // Builds the statement and starts it; the result arrives in SummaryQueryDone.
    Q_INVOKABLE void Open();
    // Both dates today (the receipt window's "Выручка" then calls Open).
    Q_INVOKABLE void SetToday();
    bool IsRunning() const { return m_thread != nullptr; }
    TClientDataSet* Result() const { return m_result.get(); }
    // "Приходник": a cash receipt order for the current row's sum.
    void PrihOrdExecute();
    // "Печать": the report group "Итог по кассе" over the result with the
    // period, the user, the ticked reasons and the storage; Run replaces the
    // manager's run (tests).
    void PrintExecute(const std::function<void(TRepoManager&)>& Run = {});
    void ApplyOrder();
    void SetTotalsPanelHeight();
    // The user chooser changed: another user needs the right OTHERUSERS.
    void CheckSummaryUser();

    QDateEdit* EditMinDate = nullptr;
    QDateEdit* EditMaxDate = nullptr;
    QCheckBox* CheckMinTime = nullptr;
    QCheckBox* CheckMaxTime = nullptr;
    QTimeEdit* EditMinTimeInterval = nullptr;
    QTimeEdit* EditMaxTimeInterval = nullptr;
    TznComboEdit* EditSklad = nullptr;
    TznComboEdit* EditParentOrg = nullptr;
    TznComboEdit* EditUser = nullptr;
    std::vector<QCheckBox*> DetailBoxes;  // dates, hours, users, storages, reasons, payment, register, shift, box, section
    std::vector<QCheckBox*> ReasonBoxes;  // the 28 reason filters
    QCheckBox* CheckCallSummPM = nullptr;
    QCheckBox* CheckCallSummContracts = nullptr;
    QCheckBox* CheckCallPayments = nullptr;
    QComboBox* EditOrder = nullptr;
    TznDBGrid* Grid1 = nullptr;
    QLabel *LabItog = nullptr, *LabVoz = nullptr, *LabTotal = nullptr, *LabCount = nullptr, *LabAvg = nullptr, *LabSize = nullptr,
           *LabDiscount = nullptr;
    QLabel *LabItogPM = nullptr, *LabVozPM = nullptr, *LabTotalPM = nullptr, *LabCountPM = nullptr, *LabAvgPM = nullptr,
           *LabSizePM = nullptr, *LabDiscountPM = nullptr;
    QLabel *LabContracts = nullptr, *LabContractsBonus = nullptr;

    QSize sizeHint() const override { return QSize(1200, 720); }

private:
    void summaryQueryDone(TDBThread* Th);
    void setInputsEnabled(bool On);
    void readSettings();
    void writeSettings();
    std::unique_ptr<TClientDataSet> m_result;
    TDBThread* m_thread = nullptr;
    TAppIniFile* m_local = nullptr;
    TznRefElement* m_sklad = nullptr;
    TznRefElement* m_parent = nullptr;
    TznRefElement* m_user = nullptr;
    QWidget* m_filters = nullptr;
    QGridLayout* m_totals = nullptr;
    QList<QWidget*> m_pmRow, m_contractRow;
};

void RegisterRosnSummaryForm();
