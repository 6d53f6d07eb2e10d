#pragma once
// The search in the state register of medicines on the regulator's site: the
// seven search fields, the certificates found, the forms and producers of
// one, its pages in a browser, and the producers' price register filtered by
// its certificate number. One window at a time.
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

class QAction;
class QPushButton;
class QCheckBox;
class QLineEdit;
class QSplitter;
class QToolButton;
class TClientDataSet;
class TGrlsSearchThread;
class TMyWait;
class TznDBGrid;

// A document window that takes a certificate entry found in the register.
struct IInterfaceGRLSTarget {
    static constexpr const char* IID = "{6B755278-19CD-4400-A6E8-8B05F23C1A9B}";
    virtual ~IInterfaceGRLSTarget() = default;
    virtual bool CanTakeGRLS() = 0;
    virtual void TakeGRLS(const QString& Name, const QString& FormText, const QString& RegNumber, const QString& MNN,
                          const QString& ProducerName, const QString& ProducerCountry, const QString& ProducerAddress,
                          bool AddRow) = 0;
};

// "Подтверждение:" after an answer the program could not read.
class TGrlsUnrecognisedDialog : public QDialog {
    Q_OBJECT
public:
    enum Choice { Close, ResultExternal, ResultInternal, LinkExternal, LinkInternal };
    explicit TGrlsUnrecognisedDialog(QWidget* Parent = nullptr);
    QPushButton* Buttons[5];
};

class TGRLSFindForm : public QWidget {
    Q_OBJECT
public:
    explicit TGRLSFindForm(QWidget* Parent = nullptr);
    ~TGRLSFindForm() override;

    // The window remembered as the current one (null when none is open).
    static TGRLSFindForm* Instance();
    // Finds or opens the window and brings it forward; a non-empty number
    // replaces every search field and is searched.
    static TGRLSFindForm* OpenWithRegNumber(const QString& RegNumber);

    void DoOpen();
    void DoOpenDetail();
    bool IsSearching() const { return FThread != nullptr; }
    // Searches finished so far (tests wait for the next one).
    int SearchCount() const { return FSearchCount; }
    // The search address of page 1 ("" with the warning when no field is filled).
    QString SearchURL(bool Warn = true);

    QLineEdit *EditRegNumber, *EditMNN, *EditForm, *EditTradeName, *EditOwner, *EditProducer, *EditCountry;
    QCheckBox* CheckOnlyEnabled;
    QAction *ActionOpen, *ActionOpenDetail, *NAutoOpenDetail, *ActionWebBrowser, *ActionOpenExtBrowser,
        *ActionWebBrowserDetail, *ActionOpenExtBrowserDetail, *ActionPriceRegister, *ActionGRLSEnter, *ActionGRLSEnter1;
    QToolButton* BtnOpenDetail;
    QWidget* PanelTop;
    QSplitter *SplitterHorz, *SplitterVert;
    TznDBGrid *GridList, *GridForms, *GridProducers;
    std::unique_ptr<TClientDataSet> CDS, CDSDetailForm, CDSDetailProducer;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QList<QLineEdit*> SearchEdits() const;
    void EndSearch();
    void ShowUnrecognised(const QByteArray& Page, const QString& URL);
    void OpenDetailPage(bool Internal);
    void ShowPriceRegister();
    void HandOver(bool AddRow);
    void UpdateReceiver();
    void ListScrolled();
    void SaveSettings();
    TGrlsSearchThread* FThread = nullptr;
    std::unique_ptr<TMyWait> FWait;
    QString FSite;
    QString FSavedPage;  // the unread page as saved for a browser
    int FSearchCount = 0;
    bool FShownOnce = false;
    bool FFilling = false;
};

void RegisterGRLSFindForm();
