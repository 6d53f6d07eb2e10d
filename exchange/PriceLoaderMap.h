#pragma once
// What the price-list loader's map loads take from the windows above this
// library: the reading dialog "Прием файла", the column-mapping dialog, a
// stored variant's "FIELDS" lines, the open-file dialog and the warning box.
// The exchange windows install them at start-up (InstallPriceLoaderDialogs);
// tests put their own answers in.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

class TClientDataSet;
class TDataSet;

struct TPriceLoaderDialogs {
    // The reading dialog with the tag of the remembered folder; VariantName
    // preselects the reading variant and returns the one chosen. False on cancel.
    std::function<bool(TClientDataSet* Table, const QString& Tag, QString& VariantName)> ReadTable;
    // The mapping dialog over Targets ("key=caption" lines): Mapping returns
    // "key=source column" lines. False on cancel.
    std::function<bool(TDataSet* Source, const QStringList& Targets, QStringList& Mapping, QString& VariantName,
                       QString& FilterValue, QString& FilterField)>
        MapColumns;
    // A stored variant's "FIELDS" lines (caption=source column); false when none.
    std::function<bool(const QString& VariantName, QStringList& Fields)> LoadVariant;
    // The open-file dialog; "" on cancel.
    std::function<QString(const QString& Title, const QString& StartFolder)> OpenFile;
    std::function<void(const QString& Message, const QString& Caption)> Warning;
};
TPriceLoaderDialogs& PriceLoaderDialogs();

// The 33 mapping keys with their captions, in the order offered.
const std::vector<std::pair<QString, QString>>& PriceMapKeys();
// The lines "key=caption" the mapping dialog gets.
QStringList PriceMapTargets();
