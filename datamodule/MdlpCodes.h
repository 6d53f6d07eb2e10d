#pragma once
// The fixed code lists of the medicines tracking service (MDLP) that
// documents and reasons store as numbers: withdrawal types and reasons,
// destruction types and reasons. Compiled in; no settings, no database.
// The reference books, the outgoing invoices and the MDLP windows all read
// these same lists.
#include <QList>
#include <QPair>
#include <QString>

struct TMdlpCodeREC {
    int Code = 0;
    QString Name;
};

struct TMDLPUtils {
    // Withdrawal types: 22 rows, codes 6 to 28 without 25.
    static const QList<TMdlpCodeREC>& WithdrawalTypes();
    // Withdrawal reasons: 16 rows, codes 1 to 16.
    static const QList<TMdlpCodeREC>& WithdrawalReasons();
    // Destruction types: codes 1 to 3.
    static const QList<TMdlpCodeREC>& DestructionTypes();
    // Destruction reasons: codes 1 to 7.
    static const QList<TMdlpCodeREC>& DestructionReasons();

    // The code (as text, compared exactly, not trimmed) looked up in its list:
    // the name, or code + ": " + name with TypeAndName; a code not in the list
    // gives code + ": ?" either way.
    static QString GetWithdrawalTypeName(const QString& pType, bool TypeAndName);
    static QString GetWithdrawalReasonName(const QString& pType, bool TypeAndName);
    static QString GetDESTRUCTIONTypeName(const QString& pType, bool TypeAndName);
    static QString GetDestructionReasonName(const QString& pType, bool TypeAndName);
    // The same lookup over any of the lists above.
    static QString NameOf(const QList<TMdlpCodeREC>& List, const QString& pType, bool TypeAndName);

    // Mark texts of packs (MdlpMarks.cpp): a GS1 element string of two-digit
    // application identifiers, variable-length values ended by the group
    // separator (character 29); GTIN + serial is the pack's SGTIN.
    // Splits a medicine mark; true when the whole text was understood (the
    // outputs keep what was taken before a failure).
    static bool DecodeMarkMed(const QString& MARK, QString& GTIN01, QString& SERIAL21, QString& BATCH10,
                              QString& EXPDATE17);
    // GTIN + serial, the GTIN, the EAN-13 on the pack (the GTIN without its
    // first character); "" unless both GTIN and serial came out.
    static QString ExtractSGTIN(const QString& Mark);
    static QString ExtractGTIN(const QString& Mark);
    static QString ExtractBarcode(const QString& Mark);
    // The 18-character SSCC of a box code ("00" or "]C100" in front allowed), or "".
    static QString ExtractSSCC(const QString& Mark);
    // The emission type: the trimmed code read as an integer, 1 to 3 give
    // the name (code as given + ": " + name with TypeAndName), others code + ": ?".
    static QString GetEmissionTypeName(const QString& pType, bool TypeAndName);
    // The pack statuses of the service (code word, caption) in their table's order.
    static const QList<QPair<QString, QString>>& SGTINStatuses();
    // The text of a pack status word; an unknown word comes back unchanged.
    static QString GetStatusSGTINText(const QString& status);
    // The service's text of an HTTP status; "" for codes it does not list.
    static QString GetStatusText(int Status);
    // The send kind of a mark: 0 to 3 their texts, -1 "", others the number.
    static QString GetSentTypeText(int SENT_TYPE);
    static QString GetSentTypeTextSQL(const QString& FieldName);
    // The way a pack left circulation: 1 to 5 their texts, others the number.
    static QString GetExitTypeText(int EXIT_TYPE);
    // The exchange state of a mark (io_status 1 to 8); "" for other values.
    static QString GetDOCIOStatusText(int IO_STATUS);
    // The same as an SQL expression over a column (other values show the column).
    static QString GetDocIOStatusTextSQL(const QString& FieldName);
};
