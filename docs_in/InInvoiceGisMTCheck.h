#pragma once
// "ГИС ?" of an incoming invoice without widgets: the status of every mark
// of the invoice asked of GIS MT in batches of at most 100 codes, through the
// shop's local mark-check module when the workstation names one, else through
// the online check servers with the storage's token. Each mark keeps the
// remarks of its answer (GISMT_CHECKED, GISMT_CHECK_INFO); the marks with
// remarks make the report. The services, the stop key, the wait text and the
// log come through TGisMTCheckHost (the program's client by default).
#include "core/DateTime.h"
#include "core/StringList.h"

#include <QString>
#include <QStringList>
#include <functional>

class TClientDataSet;

struct TGisMTCheckHost {
    std::function<QString()> ESMAddress;
    std::function<QString(int64_t Storage)> Token;
    std::function<void(const QString& Token)> CheckHosts;
    std::function<void(const QString& Token, const QStringList& Codes, TStringList& Result)> QueryOnline;
    std::function<void(const QStringList& Codes, TStringList& Result)> QueryESM;
    std::function<QString(int Code)> ErrorMessage;
    std::function<bool()> Stopped;
    std::function<void(const QString& Text)> WaitText;
    std::function<void(const QString& Line)> Log;
    // The name of the invoice row of a mark (its IDPRIMARY).
    std::function<QString(int Primary)> RowName;
    // The program's GIS MT client (the stop, wait, log and names stay unset).
    static TGisMTCheckHost Program();
};

struct TGisMTCheckResult {
    enum TEnd { Done, NoMarks, NoCodes, NoToken, Stopped } End = Done;
    int Codes = 0;        // the codes asked for
    int WithRemarks = 0;  // the marks with remarks
    QString Report;       // the row names, "КИЗ: " lines and remarks
};

// The remarks of the answer for the code at Index of its batch (the mark
// keeps them joined by ", "); Cis gets the ".cis" value without its quotes.
QStringList GisMTMarkRemarks(const TStringList& Answer, int Index, TDateTime Now, const TGisMTCheckHost& Host, QString& Cis);

// The check of every mark of Marks (fields BARCODE, IDPRIMARY, GISMT_CHECKED,
// GISMT_CHECK_INFO). The service's errors propagate; the marks of the
// batches finished before keep their results.
TGisMTCheckResult CheckMarksGisMT(TClientDataSet& Marks, int64_t Storage, const TGisMTCheckHost& Host);
