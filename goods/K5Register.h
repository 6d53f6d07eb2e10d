#pragma once
// Matching one foreign name (of goods, a producer, a country, a certifying
// body or an organisation) to a directory element: the database first
// (FIND_ID_<table>, which knows the normalised names and the glossaries),
// then the search window; a hand-made choice is remembered in the glossary
// (SAVE_GLOSSARY_<table>). Importers create one matcher and call it row by
// row.
#include "goods/Glossary.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

enum REGresult { rgOk = 0, rgNone = 1, rgPass = 2, rgMiss = 3, rgBad = 4, rgStop = 5 };

class TK5Register;

// What the matcher needs of the search window (the windows library gives it).
// Execute shows it modally: 1 chosen (FID), 2 stop, 5 skip, 250 excluded,
// 260 rejected (IsBadCommentResult).
class TFindCodeDialogBase {
public:
    virtual ~TFindCodeDialogBase() = default;
    virtual QObject* AsObject() = 0;
    virtual void SetFields() = 0;
    virtual bool Find() = 0;
    virtual int Execute() = 0;
    QString FID;
    bool SaveInGlossaryResult = false;
    QString IsBadCommentResult;
};
void SetFindCodeDialogFactory(std::function<TFindCodeDialogBase*(TK5Register* Owner)> Factory);

class TK5Register : public QObject {
public:
    explicit TK5Register(QObject* Owner = nullptr);
    ~TK5Register() override;

    QString NameValue, NameProducerValue, NameCountryVAlue, NDSValue, PlaceCapValue, PriceValue, BarcodeValue, GTINValue;
    QString ResultCode;
    bool CanMiss = false, CanBad = false, NoDialog = false;
    int RegisterType = gtGoods;
    REGresult DialogResult = rgNone;
    bool ResultIsAutoOk = false;
    QString IsBadCommentResult;
    int64_t MissedValue = 0;

    // The name of the row: NameValue, or for producers and countries their
    // own value when it is empty.
    QString EffectiveName() const;
    QString GetCode();
    REGresult Registration();
    // Raises the database's error after rolling back.
    void SaveInGlossary();
    // The search window, created on first need and reused; nullptr before.
    TFindCodeDialogBase* FindForm() const;

private:
    TFindCodeDialogBase* FFindForm = nullptr;
    QPointer<QObject> FFindFormObject;
};
