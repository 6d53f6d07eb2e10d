#pragma once
// TGetNNKolForm, "Карточки товара:": the window in which a document row gets
// its batch and quantity. The caller sets the storage and what it wants
// (ThSTORAGE, ThID, CanFreeChoise, NoCheckBalances), calls one filter setter
// (the query runs at once), then either takes the only sensible batch
// without showing the window or shows it modally; after Ok it walks TaThis
// and takes every row whose THQUANTITY is not 0. The window never writes to
// the database.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "core/Rational.h"
#include "goods/CardsQuery.h"
#include "goods/PickerRules.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <functional>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TFbDatabase;
class TAppIniFile;
class TznDBGrid;

class TGetNNKolForm : public QDialog {
    Q_OBJECT
public:
    // DB: the connection the window reads names and settings through (the
    // data module's when nullptr).
    explicit TGetNNKolForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr);
    ~TGetNNKolForm() override;
    QString ClassName() const { return QStringLiteral("TGetNNKolForm"); }

    // ---- set by the caller
    QString ThName;
    int64_t ThID = 0;
    int64_t ThSTORAGE = 0;
    int64_t ThORG = 0;
    bool CanFreeChoise = false;
    TRational DefaultQuantity{1};
    bool NoCheckBalances = false;
    // The local settings (HTTP client, colours); AppIniFile() when nullptr.
    TAppIniFile* LocalIni = nullptr;
    // The query settings (the database's when nullptr).
    const TCardsQuerySettings* QuerySettings = nullptr;
    // The picker's settings, read at creation; tests may change them.
    TPickerSettings Settings;
    // When set, a code scanned, or typed into the name column of the list and
    // ended with Enter, while the window is open is set aside for the caller
    // (shown under the list) instead of being lost; a move to another cell
    // (or F2) drops the code being typed, and digits typed in the quantity
    // columns go into the quantity. FromScanner: the code came from the scanner.
    std::function<void(const QString& Code, bool FromScanner)> OnCodeAside;

    // ---- filter setters: each runs the search
    void SetID_GOODS(int64_t Value);
    void SetCodeGoods(const QString& Value);
    void SetBarCode(const QString& Value);
    void SetPrice(Currency Value);
    void SetPricePartial(Currency Value);
    void SetSeria(const QString& Value);
    void SetNameLike(const QString& Value);
    void SetGoodsJoinCash(const QString& Value);
    void SetMNN(const QString& Value);
    void SetMNNLike(const QString& Value);
    void SetID_Cards(int64_t Value);
    QString Code() const { return FCode; }
    void SetCode(const QString& Value);
    int CodeType() const { return FCodeType; }
    void SetCodeType(int Value) { FCodeType = Value; }

    // ---- questions after the search
    bool HasRecords();
    bool HasMultiRecords();
    bool HasDivNum();
    // Puts a quantity on the current row (posted with the checks).
    void SetQuantity(const TRational& Q);

    // "Принять": true when the window closes with Ok.
    bool ActionEnter();
    // A value typed into the editor over a cell of Column, closed by Key;
    // false when it was not taken (the text editor then opens again).
    bool EnterValue(const QString& Column, const QString& Text, int Key = 0x01000004 /* Qt::Key_Return */);

    TClientDataSet TaThis;
    TznDBGrid* DBGrid1 = nullptr;
    QComboBox* EditNull = nullptr;
    QComboBox* EditOrder = nullptr;
    QLineEdit* EditSelected = nullptr;
    QPushButton* BtnEnter = nullptr;
    QPushButton* BtnCancel = nullptr;
    QLabel* LabelRecNo = nullptr;
    // The codes set aside and the one being typed (OnCodeAside).
    QLabel* LabelAside = nullptr;
    // The open cell editor, if any.
    QLineEdit* CellEditor() const { return m_editor; }

    // Excess of the last posted row (cleared at the end of its post).
    int64_t DublicateID_GOODS = 0;
    TRational DublicateQuantity{0};
    Currency DublicatePrice;
    QString DublicateSeria;
    int64_t CurrBuffID_GOODS = 0;
    QString CurrBuffNN;
    Currency CurrBuffPrice;

protected:
    bool eventFilter(QObject* Obj, QEvent* Ev) override;

private:
    void Search();
    void GetCardsQuery();
    void AfterOpen();
    void SetDefaultColumns();
    void BeforePost();
    void AfterPost();
    void AfterInsert();
    void FollowCurrent();
    void RegisterHighlightRules();
    void PaintCell(TField* Field, struct TCellFont& Font, int32_t& Background);
    void OpenEditor(const QString& Column, const QString& Start, bool SelectAll = false);
    // Whether a digit typed into the list starts the quantity editor of its column.
    bool TypingStartsQuantity() const;
    // Whether a digit typed into the list starts a code (in the name column).
    bool TypingStartsCode() const;
    // Drops the code being typed (a move ended it).
    void EndTypedCode();
    // A key typed into the list while codes are set aside; true when taken.
    bool TakeAsideKey(QKeyEvent* Key);
    void SetAside(const QString& Code, bool FromScanner);
    void ShowAside();
    TField* F(const char* Name) const;
    bool ReasonBarred();
    TRational RowQuantity(const char* Num, const char* Dnmr) const;
    TAppIniFile* Local() const;

    QString FCode;
    int FCodeType = ctID_GOODS;
    TFbDatabase* m_db = nullptr;
    QPointer<QLineEdit> m_editor;
    QString m_editorColumn;
    bool m_searching = false;
    QString m_typed;           // a code being typed into the list
    QStringList m_aside;       // the codes set aside
};

// Registers the picker by class name and the totals window as the view of TSummary.
void RegisterGetNNKolForm();
