#pragma once
// The batch-choice query: which incoming rows of which goods still have stock
// here, with their card, prices, registry price, storage, rejected-series
// status and, optionally, analogue batches and a free-choice row. One
// execute block does every join in the database; GetCardsQueryLocal runs it
// on an attachment of its own (any thread: the picker's worker and the HTTP
// server's request threads), copies the rows and numbers them for display.
// The result set is also the wire format of "/GETCARDSQUERY".
#include "core/Variant.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class TClientDataSet;
class TFbDatabase;
class TMyWait;

enum TCodeTypeEnum : uint8_t {
    ctID_GOODS = 0,
    ctCodeGoods,
    ctBarcode,
    ctPrice,
    ctPricePartial,
    ctSeria,
    ctNameLike,
    ctGoodsJoinCash,
    ctMNN,
    ctMNNLike,
    ctID_CARDS,
};

// The settings that steer the statement and the numbering (one snapshot per
// query).
struct TCardsQuerySettings {
    bool Pow10AsDecimal = false;     // workstation "common"/"Pow10AsDecimal"
    int64_t AnalogueCategory = 0;    // "cashAnalogue"/"groupcategory"
    int AnalogueOrder = 0;           // "cashAnalogue"/"order"
    bool UseContracts = false;       // "common"/"cashusecontracts"
    QString PrefixBarCodeGoods;      // "common"/"PrefixBarcodeGoods"
    // Explicit types of the columns the block declares "type of column"
    // ("table.column" in lower case -> type text); the server then compiles
    // the block without looking every one of them up. Empty: "type of column".
    QHash<QString, QString> ColumnTypes;
};

struct TCardsQueryRequest {
    QString FilterCode;
    int FilterType = ctID_GOODS;
    int Order = 0;             // 0 name, date; 1 name, price; 2 date, name; 3 price, name
    bool CanFreeChoise = false;
    int BalancesType = 0;      // 0: non-zero balances only
    int64_t CurrStorage = 0;   // 0: every storage
};

struct TCardsQueryStatement {
    QString SQL;
    QList<QPair<QString, Variant>> Params;  // by name, in the order they stand
};

// The statement for a request. Raises "Неизвестный тип FilterType (n)".
// The card's primary incoming row, its invoice, the registry record and the
// names of organisations and reasons are set by the block's body after each
// row, each looked up only where the row needs it (a name of the primary row
// whose key is the batch's own is copied from the batch's). With only the batches
// with stock asked for, a goods item's are read from the balance index and a
// sold-out batch is never joined.
TCardsQueryStatement BuildCardsQuery(const TCardsQueryRequest& Request, const TCardsQuerySettings& Settings);
// The same rows by one select that joins and sub-selects every column for
// each row, the form the body's look-ups stand for: the tests and the
// benchmark compare the two on a shop.
TCardsQueryStatement BuildCardsQueryJoined(const TCardsQueryRequest& Request, const TCardsQuerySettings& Settings);
// The statement whose cursors read every batch and drop those without stock
// after all the joins and looks each name up by its own key, the form that
// reading only the batches with stock (from the balance index) stands for:
// the tests and the benchmark compare the two.
TCardsQueryStatement BuildCardsQueryEveryBatch(const TCardsQueryRequest& Request, const TCardsQuerySettings& Settings);

// "аспирин 500" -> "%АСПИРИН%500%".
QString CardsNamePattern(const QString& Code);
// The code of a filter checked against the column it is looked up in (code,
// barcode, series, name, MNN): a text longer than the column raises
// EInputError naming the field, before any statement runs.
void CheckCardsFilterCode(TFbDatabase* DB, int FilterType, const QString& Code);
// A decimal text as a 64-bit integer, 0 when it is not one.
int64_t CardsCodeAsID(const QString& Code);
// The goods ID a scanned code stands for (own barcodes with the prefix, or
// short codes), 0 when none.
int64_t CardsGoodsIDFromBarcode(const QString& Code, const QString& Prefix);
// A price text with "," or "." as decimal point; 0 when unreadable.
double CardsPriceFromText(const QString& Code);

// The nine calculated columns added after the statement's own.
const QStringList& CardsCalcColumns();

// Numbers the rows read (ORDER_FIELD; Columns names their values in order)
// for display by the order and the analogue and contract settings, before
// they go into the dataset.
void NumberCardsRows(std::vector<std::vector<Variant>>& Rows, const QStringList& Columns, int Order, int FilterType,
                     const TCardsQuerySettings& Settings);

// The declared types of the columns the statement refers to, read from the
// database's metadata once per database and process.
QHash<QString, QString> CardsQueryColumnTypes(TFbDatabase* DB);

// The settings as the shared and workstation settings give them now; DB is
// the attachment the shared settings are read through.
TCardsQuerySettings ReadCardsQuerySettings(TFbDatabase* DB);

// Runs the query on an attachment of the program's pool (db/AttachmentPool.h)
// with the logged-in user's login and context, made like Model, or like the
// data module's main connection when Model is nullptr (a warm one with its
// compiled statements when there is one), and fills CDS. A failed query's
// attachment is closed, never reused; CloseIdleAttachments() closes the idle
// ones. Raises on
// an unknown filter type or a database error. With a wait: the wait is told
// the attachment, a stop ends the copy early (the rows so far stay and are
// numbered) and its text shows the row count about once a second.
void GetCardsQueryLocal(TClientDataSet* CDS, const QString& FilterCode, int FilterType, TMyWait* WF, int Order,
                        bool CanFreeChoise, int BalancesType, int64_t CurrStorage, TFbDatabase* Model = nullptr,
                        const TCardsQuerySettings* Settings = nullptr);

// The statement as a script isql runs: the block's inputs become variables
// holding the bound values as literals.
QString CardsQueryScript(const TCardsQueryStatement& Statement);

// Receives every statement before it runs (tests and benchmarks). Besides,
// with the flag file "DEBUG" beside the program the statement is saved as
// the script "CardsQuery_opensql1" of the SQL scripts folder.
extern std::function<void(const QString& SQL)> CardsQueryDebugSaver;
