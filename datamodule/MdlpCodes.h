#pragma once
// The fixed code lists of the medicines tracking service (MDLP) that
// documents and reasons store as numbers: withdrawal types and reasons,
// destruction types and reasons. Compiled in; no settings, no database.
// The reference books, the outgoing invoices and the MDLP windows all read
// these same lists.
#include <QList>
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
};
