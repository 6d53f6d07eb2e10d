/*
 * Assigns window-opening lambdas to the hooks of the one object that PriceLoaderDialogs() returns
 * by reference, so code calling those hooks reaches the user through them.
 */
#include "exchange/gui/PriceLoaderDialogs.h"

#include "core/gui/MessageForms.h"
#include "core/gui/ReadTableDialog.h"
#include "exchange/PriceLoaderMap.h"
#include "gridviews/TableCopy.h"

#include <QApplication>
#include <QFileDialog>

void InstallPriceLoaderDialogs()
{
    TPriceLoaderDialogs& d = PriceLoaderDialogs();
    d.ReadTable = [](TClientDataSet* Table, const QString& Tag, QString& VariantName) {
        return ReadTableDialog(Table, QString(), QString(), QString(), Tag, VariantName);
    };
    d.MapColumns = [](TDataSet* Source, const QStringList& Targets, QStringList& Mapping, QString& VariantName,
                      QString& FilterValue, QString& FilterField) {
        return ShowTab2TabMapDialog(Source, Targets, Mapping, VariantName, FilterValue, FilterField);
    };
    // The hook takes the variant name first, while LoadTableCopyVariant wants the field list
    // first.
    d.LoadVariant = [](const QString& VariantName, QStringList& Fields) { return LoadTableCopyVariant(Fields, VariantName); };
    d.OpenFile = [](const QString& Title, const QString& StartFolder) {
        // The parent window is looked up at each call, not at installation; cancelling gives an
        // empty string.
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), Title, StartFolder);
    };
    d.Warning = [](const QString& Message, const QString& Caption) { znMessageWarning(Message, Caption); };
}
