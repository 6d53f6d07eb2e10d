#pragma once
// FastReport templates (".FR3") read into the printed-form model, read only.
//
// A template is XML, possibly gzip-compressed, in the text FR3Text.h reads.
// Taken: the first report page (or dot-matrix page) with its paper and
// margins; report title, page header and footer, master, detail and
// sub-detail data (each band walking the dataset it names, FR3Datasets.h),
// group headers (their conditions) and footers, headers, footers, summary,
// overlay and child bands; memo texts (in the older designers' attribute
// forms too) with their display formats (FR3Format.h), lines, shapes,
// pictures, barcodes (2D ones too), table cells, check boxes, gradients and
// rich text (FR3Objects.h), subreports (the further report pages they
// name), those outside every band on a band of the page's first sheet. A
// memo's "[…]" expressions become expressions of the printed forms over the
// run's datasets and variables: a dataset field <DS."FIELD"> reads the field
// of the dataset the caller bound to DS (or of the template's own query DS),
// <Name> is the variable Name. Every object of the template is kept by name
// with its properties for the script. A template whose script language is
// not PascalScript prints its memo texts as written.
// An object that is not known, a page no subreport names and a dialog
// control the program does not show are not printed: LeftOut names them,
// and the log "FastReport" has one line per template of what was left out.
#include "reports/manager/FR3Format.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TQRForm;

// A control of a dialog page: its FastReport class, name, the control it
// lies on (a group box or panel; empty: the page) and its properties as the
// template writes them (events among them: "OnClick" = a procedure).
struct TFR3ControlDef {
    QString Class, Name, Parent;
    QMap<QString, QString> Props;
};
struct TFR3DialogDef {
    QString Name;
    QMap<QString, QString> Props;
    std::vector<TFR3ControlDef> Controls;
    // The controls the program does not show ("CheckList1 (TfrxCheckListBoxControl)").
    QStringList LeftOut;
};

// A dataset object of the template itself (a query, a table or a database
// object on the data page or a dialog page): its class, name and properties
// as written, a query's parameters in their order.
struct TFR3ParamDef {
    QString Name, DataType, Expression, Value;
};
struct TFR3DataDef {
    QString Class, Name;
    QMap<QString, QString> Props;
    std::vector<TFR3ParamDef> Params;
    // The name bands and memos read it by ("UserName", else its name).
    QString UserName() const;
};

struct TFR3Template {
    std::unique_ptr<TQRForm> Form;
    // The template's own dataset objects.
    std::vector<TFR3DataDef> DataObjects;
    // Every object's properties as the template writes them, by the
    // object's name (those the program prints, skips or does not know).
    QMap<QString, QMap<QString, QString>> Props;
    // Data bands whose dataset matches none of the run's: "band\ndataset\n"
    // and the class of the template's own object of that name, if any.
    QStringList UnknownDatasets;
    // The rows the first master band prints when it names no dataset.
    int MasterRowCount = 0;
    // The template's own variables (name, expression), in their order.
    std::vector<std::pair<QString, QString>> Variables;
    // What was not taken (also written to the log).
    QStringList Skipped;
    // Whether the expressions print as written (another script language).
    bool ExpressionsAsWritten = false;
    // The report's script (PascalScript only; empty when it does nothing).
    QString Script;
    // Per object ("" for the report) its events: event name = procedure.
    QMap<QString, QMap<QString, QString>> Events;
    // The FastReport class of each object of the report pages by name.
    QMap<QString, QString> Classes;
    // A memo's text as the template writes it, and its display formats.
    QMap<QString, QString> MemoTexts;
    QMap<QString, std::vector<TFR3DisplayFormat>> MemoFormats;
    QStringList Pages;
    std::vector<TFR3DialogDef> Dialogs;
    // The objects and pages that are not printed ("Memo1 (TfrxChartView)",
    // "страница Page2"); the script still finds them (Props).
    QStringList LeftOut;
    // The forms of the subreports' pages (their elements name them).
    std::vector<std::unique_ptr<TQRForm>> SubForms;
};

// The dialog controls the program runs.
bool IsFR3DialogControl(const QString& ClassName);

// The dataset of the run for a FastReport dataset name ("frDS", "frSubDetailDS",
// "frds_<name>"); empty: the name as written.
using TFR3DatasetMap = std::function<QString(const QString& FRName)>;

// Raises "Шаблон <имя> не прочитан: <причина>" for data that is not a
// FastReport template.
TFR3Template ImportFR3Template(const QByteArray& Data, const QString& Name, const TFR3DatasetMap& Datasets = {});

// One "[…]" expression of FastReport (Pascal syntax) as an expression of the
// printed forms.
QString FR3ExpressionToQR(const QString& Expression, const TFR3DatasetMap& Datasets = {});
// A memo text with its "[…]" expressions as one expression of the printed
// forms (texts joined with "+"); empty when the text holds no expression.
// Each expression prints through its display format (FR3Format.h): the
// memo's format for that expression (Formats: one for each, the last for
// the rest; none: text), or the expression's own format tag.
QString FR3MemoToQR(const QString& Text, const TFR3DatasetMap& Datasets = {}, const std::vector<TFR3DisplayFormat>& Formats = {});
// Registers FORMATFLOAT(Format, X) with the printed forms' functions.
void RegisterFR3Functions();
// Unpacks gzip data (a template stored compressed); other data as it is.
QByteArray FR3Gunzip(const QByteArray& Data);
