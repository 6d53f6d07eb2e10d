#pragma once
// What the two mark list windows (marks of incoming and of outgoing
// invoices) share of their statement: one "execute block" whose input
// parameters are the filters that are set, whose outputs are the list's
// columns, whose where lines follow the filters in a fixed order and whose
// rows pass the conditions on the values looked up per row. Every value the
// user typed is an input parameter; only numbers parsed here enter the text.
#include "core/Variant.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// One output column: its name, its declared type and the select expression
// (empty for a column that the per-row look-ups fill).
struct TMarksListColumn {
    QString Name;
    QString Type;
    QString Expr;
};

class TMarksBlockSQL {
public:
    // "P_X TYPE = :P_X" with the value bound under Name.
    void AddInput(const QString& Name, const QString& Type, const Variant& Value);
    void AddWhere(const QString& Line)
    {
        if (!Line.isEmpty()) Where << Line;
    }
    void AddRowCondition(const QString& Cond) { RowConditions << Cond; }

    // The whole block: inputs, "returns(...)", "for select" the columns From
    // the where lines and Order, "into" the outputs, "do begin", the per-row
    // Lookups, the row conditions around "suspend;", "end end".
    QString Assemble(const std::vector<TMarksListColumn>& Columns, const QString& From, const QString& Order,
                     const QString& Lookups) const;

    QStringList Inputs;
    QStringList Where;
    QStringList RowConditions;
    std::vector<std::pair<QString, Variant>> Params;
};

// The filter of a mark code column (SGTIN or box number): a text with "%" is
// a pattern as typed, a text of at least ExactLength characters an exact
// match, a shorter one matches codes containing it. With WrapPattern a text
// with "%" is wrapped in "%" too (its own "%" doubled), so it is always a
// substring search. Returns the where line (empty for an empty text) and the
// value to bind under Param.
QString MarkCodeCondition(const QString& Column, const QString& Param, const QString& Text, int ExactLength, QString& Value,
                          bool WrapPattern = false);

// The row condition on the last exchange record's result text: without "%"
// the text is contained, with "%" an upper-case like match of the text with
// "%" added at the ends that lack it.
QString LastResultTextCondition(const QString& Text, QString& Value);

// A typed number filter (an ID): empty gives 0, a whole number its value;
// any other text raises EInputError with Message.
int64_t ParseNumberFilter(const QString& Text, const QString& Message);

// The where lines that both lists share, by the index of their combo:
// the exchange status ("Все", "Пусто", "Запрос ", "Отказ ", "Подтверждено",
// then the incoming window's two SSCC states), the acceptance type ("Все",
// "Пусто", "Прямой акцепт", "Обратный акцепт"), the marking filter from
// "Марка" (1) on (the first item differs per window) and the marking groups
// (1 MDLP groups, 2 GIS MT groups, 3 not in a GIS MT group). "" for none.
QString MarksIOStatusCondition(int Index);
QString MarksSentTypeCondition(int Index);
QString MarksIsMarkingCondition(int Index);
QString MarksGroupsCondition(int Kind);

// The record hook of the list threads: names the last document's scheme
// (IO_LAST_DOC_TYPE_NAME) of the row being written from IO_LAST_DOC_TYPE.
class TDataSet;
void MarksNameLastDocument(TDataSet* Row);

// The name of an MDLP scheme for the last document column: the incoming
// notifications first, then the other document types; "" when unknown.
QString MarksLastDocTypeName(const QString& DocType);
