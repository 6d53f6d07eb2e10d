#pragma once
// The producers directory (table PRODUCERS): manufacturers with their
// country, tax numbers and an optional parent enterprise.
#include "refbooks/RefElement.h"

class Tk5RefElementProducers : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementProducers(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("PRODUCERS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:PRODUCERS"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditProducersForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("TK5RefProducersForm"); }
};

// The parent-enterprise choice: producers that are parent enterprises only
// (the condition isparent = 1 handed to the list as a filter macro).
class Tk5RefElementParentProducers : public Tk5RefElementProducers {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tk5RefElementParentProducers(QObject* Owner = nullptr);
};

// Lets the user choose a producer (Caption above the list when given; ID, when
// not 0, is current at the start). True and ID set when one was chosen; ID is
// left as it was otherwise.
bool SelectProducer(int64_t& ID, const QString& Caption = QString());
