#pragma once
// Spreading one incoming payment by hand over the counterparty's open
// documents (its client contracts and the service participations it has not
// paid through a contract), without widgets: the list statement, the rows,
// paying and unpaying a row or all of them within the free amount, a typed
// amount capped at the row's need, the totals, and the save of the changed
// rows' joins.
#include "core/Currency.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

class TDataSet;
class TStatements;
class TFbTransaction;

struct TPayDocRow {
    int64_t Id = 0;
    int TypeDoc = 0;  // 2 contract, 3 service participant
    QString TypeDocName;
    QDate DateDoc;
    QString NumberDoc;
    int64_t IdStorage = 0;
    QString NameStorage;
    QString Comments;
    QDate PayDeadline;
    Currency SummaryDoc, SummaryPay, SummaryThis, SummaryThisOld;
    Currency SummaryBalance() const { return SummaryDoc - SummaryPay; }
    Currency SummaryPayOther() const { return SummaryPay - SummaryThis; }
    // "V" paid in full, "+" paid here, else empty.
    QString Status() const;
};

// The list statement: parameters ID_ORG and ID_PAY (0 for a payment not saved).
// Besides the documents' own fields it gives what the list shows and keeps
// up to date: SUMMARY_THIS_OLD, SUMMARY_BALANCE, SUMMARY_PAY_OTHER, STATUS.
QString PayDocStatement();

class TPayDocModel {
public:
    std::vector<TPayDocRow> Rows;
    bool Opened = false;
    // "Оплата здесь:": the payment's amount as the opener knows it, 0 none.
    Currency SummaFull;
    // The totals of the last ShowSummary: "Остаток:" and "Привязано здесь:".
    Currency Summa, SummaThis;

    // Reads the list; a preselected document (type and ID) gets its open amount.
    void Load(TStatements& S, int64_t Org, int64_t Payment, int PreType = 0, int64_t PreId = 0);
    // The same from the rows of the statement read elsewhere (the window's
    // background load).
    void Fill(TDataSet& D, int PreType = 0, int64_t PreId = 0);
    // The row of a document, -1 when it is not listed.
    int IndexOf(int TypeDoc, int64_t Id) const;
    // Writes the rows' changing fields (SUMMARY_THIS, SUMMARY_PAY,
    // SUMMARY_BALANCE, SUMMARY_PAY_OTHER, STATUS) into the statement's rows
    // in D, matched by TYPE_DOC and ID, in place and without events.
    void Store(TDataSet& D) const;
    void ShowSummary();
    // PayType 1 pay, -1 unpay, 0 toggle, 2 recompute a typed amount.
    void PayDoc(size_t Row, int PayType);
    // Pays (1) or unpays (-1) every row, all seeing the free amount of before.
    void PayAll(int PayType);
    // A typed amount: capped at the row's need; returns the warning when capped.
    QString TypeAmount(size_t Row, Currency Value);
    int ChangedCNT() const;
    // Whether accepting must ask about the difference of the joins and the amount.
    bool NeedsSummaryQuestion() const { return SummaFull != Currency() && SummaFull != SummaThis; }
    // Writes the changed rows' joins (and, with SaveSummary, the payment's
    // amount as the joins' total) in Tr, or in a transaction of its own.
    void SaveChanges(TStatements& S, int64_t Payment, bool SaveSummary, TFbTransaction* Tr);
};

// The question of the accept step.
QString PayDocSummaryQuestion();
