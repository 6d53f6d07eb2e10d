#pragma once
// What the sales journal and the summary of sold goods share: the built
// query with its parameters, the checked time edits, the text filters bound
// as parameters and the query thread that totals the rows into its own
// summary.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Variant.h"
#include "db/DBThread.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

class TFbQuery;
class TSummary;

struct TSalesSQL {
    QStringList Lines;
    QMap<QString, Variant> Params;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
    // Adds Condition (which names :Param) with the trimmed Value bound to
    // Param, unless Value is blank.
    void AddTextCondition(const QString& Value, const char* Condition, const char* Param);
    // The outgoing documents' period on "oi.date_doc" (whole days; an end of
    // 0 stays open), each end narrowed to its time of "oi.time_doc" when its
    // box is checked. An unparsable time raises that end's message.
    void AddDocumentPeriod(TDateTime MinDate, bool MinTimeChecked, const QString& MinTime, TDateTime MaxDate,
                           bool MaxTimeChecked, const QString& MaxTime);
};

// A checked time edit's text ("H:mm" or "H:mm:ss") as a time of day; raises
// Message when it does not parse.
Variant ParseSalesTime(const QString& Text, const char* Message);

// A sum column of the query's current row as money (Null gives 0).
Currency SalesMoney(TFbQuery* Query, const char* Name);

class TSalesQueryThread : public TDBThread {
public:
    explicit TSalesQueryThread(bool CreateSuspended);
    ~TSalesQueryThread() override;
    TSummary* Summary() const { return FSummary.get(); }
    // Takes the built query: text, parameters and the trees' ID lists.
    void SetQuery(const TSalesSQL& Q, const QMap<QString, QList<qint64>>& IDLists = {});

protected:
    std::unique_ptr<TSummary> FSummary;
};
