#pragma once
// The goods card ("Товар"): the modal edit window of the goods element with
// its pages (main, attributes of all storages and of the chosen storage,
// goods groups, annotation, pharmacy, alcohol, scales, producer, other
// names), the name aids, the new-code and code-group buttons, the list of
// MNN names, the dosage-form mark under the name and the scanner input.
#include "refbooks/RefElement.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TTreeViewHelperGoodsGroups;
class TznComboEdit;

// The dosage-form mark: FormPos (1-based position in the name, 0 none) and
// the mark's pixels under the name, for a font's metrics.
// Pixels: the width of the first FormPos - 1 characters + 2, within 0..Max.
int GoodsFormPosToPixels(const QFontMetrics& Metrics, const QString& Name, int FormPos, int Max);
// The first i whose first i characters are at least Pixels wide (1 and 2
// give 0); an empty name gives 0; a mark beyond the whole name gives the
// name's length + 1.
int GoodsPixelsToFormPos(const QFontMetrics& Metrics, const QString& Name, int Pixels);
// Snaps a position to the start of its word (the word before when it stands
// on a separator); a start within the first two characters gives 0.
int GoodsSnapFormPos(const QString& Name, int FormPos);

class TEditGoodsForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    explicit TEditGoodsForm(QWidget* Parent = nullptr);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;

    int FormPos() const;
    void SetFormPos(int Value);
    void NewCode();
    void ChooseCodeGroup();
    void FillMNNList();
    // A scanned code: into the barcode field, the page "Производитель" in front.
    void BarCodeScanned(QString& Code);

    // Tests replace the code-group choice (the chosen group's ID, 0: cancelled).
    static std::function<int64_t(QWidget*)> ChooseGroup;

    QTabWidget* Pages;
    QLineEdit *EditID, *EditCODE, *EditName, *EditArticle, *EditMaxDiscount, *EditVCode, *EditEm, *EditDivNum;
    QToolButton *SpeedButtonNewGroup, *SpeedButtonNewCode, *BtnToUpper, *BtnToLower, *SpeedButton11, *SpeedButton4;
    QSlider* EditFormPos;
    QComboBox *EditNDS, *EditED, *EditNNBox_Type, *EditMNN, *EditMaxProcent;
    QCheckBox *CheckNeedProducerInPreq, *CheckIsPartial_Discount, *CheckIsEnabled;
    QLabel* LabNameStorage;
    QLineEdit *EditBox, *EditBoxStorage, *EditMinQuantity, *EditMinQuantityStorage, *EditMinPrice, *EditMinPriceStorage,
        *EditMaxPrice, *EditMaxPriceStorage, *EditMinLot, *EditMinLotStorage, *EditMinLotStart, *EditMinLotStartStorage;
    QCheckBox *CheckIsRequired, *CheckIsRequiredStorage;
    QTreeWidget* ListGoodsGroups;
    TTreeViewHelperGoodsGroups* GroupsHelper = nullptr;
    QPlainTextEdit* EditInfo;
    QLineEdit* EditTag1162;
    QCheckBox *CheckIsLiveNeed, *CheckIsNarcotic, *CheckIsRecepted, *CheckIsNeedRecept, *CheckIsPril, *CheckIsProtocol,
        *CheckIsPrecursor;
    QLineEdit *EditExcise, *EditAlcohol, *EditLitres;
    QLineEdit* EditCODE_FLOAT;
    QCheckBox* CheckIsFloatBarCODE;
    TznComboEdit* EditProducer;
    QLineEdit *EditCountry, *EditBarcode;
    QLineEdit *EditNameEng, *EditName_SMALL;
    QPushButton *BBOk, *BBCancel;

protected:
    // The mark's range follows the name's width once the card is laid out.
    void showEvent(QShowEvent* e) override;

private:
    void Snap();
    bool FSnapping = false;
    int64_t FStorage = 0;
};

void RegisterEditGoodsForm();
