#pragma once
// The letters of quality control (BAD_S_LETTERS) and the rejected series
// they declare (BAD_SERIES) as directories: the captions of the issuing
// bodies and their SQL expression, the letters' element (its detail rows are
// the letter's series) and the rejected series' element, whose save refuses
// a row without goods or series.
#include "refbooks/RefElement.h"

#include <QString>

// The caption of an issuing body (1 to 4), empty for any other value.
QString OrganTypeCaption(int Value);
// "case <Column> when 1 then '...' ... when 4 then '...' else null end".
QString OrganTypeCaseSQL(const QString& Column);

class tk5RefElementLabLetters : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementLabLetters(QObject* Owner = nullptr);
    QString TableName() const override { return QStringLiteral("BAD_S_LETTERS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:LABLETTERS"); }
    QString TableNameDetail() const override { return QStringLiteral("BAD_SERIES"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditLabLettersForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefLabLettersForm"); }
};

class Tk5RefElementBadSeries : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementBadSeries(QObject* Owner = nullptr);
    QString TableName() const override { return QStringLiteral("bad_series"); }
    QString EditRightKey() const override { return QStringLiteral("REF:BADSERIES:EDIT"); }
    // The rows with their letter (an inner join: rows without one are not
    // listed) and the repealing letter.
    QString SQLText() override;
    // Its editor refuses a row without goods name ("Не указан товар") or
    // with a series of blanks ("Не указана серия").
    QString GetEditFormClass() override { return QStringLiteral("TEditBadSeriesForm"); }
};

// The shared list of actions for a rejected series ([enums] par_action):
// items split at ";" and ","; stored joined by ";".
QStringList ParActionItems(const QString& Stored);
QString ParActionStored(const QStringList& Items);
