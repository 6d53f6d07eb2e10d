#pragma once
// The datasets a FastReport template names, and the template's own dataset
// objects.
//
// A band names its dataset twice: "DataSet" is the dataset component's name
// (older designers wrote it with its owner, "DMfr3.frDS"), "DataSetName" its
// user name, the name memos read it by (<Товары."NAME">). Either is looked up
// among the run's datasets (frDS, frSubDetailDS, the "frds_" ones, those a
// script lists) and the template's own queries and tables, by component name
// or by user name.
//
// The template's own dataset objects stand on its data page (or on a dialog
// page): Firebird queries, tables and database objects of the FIB and IBX
// engines run on the program's connection (FR3Queries.h); those of ADO, BDE
// and DBX are refused when the report runs.
#include "reports/manager/FR3Import.h"

#include <QString>
#include <functional>
#include <vector>

// The template's dataset objects, read from its text (FR3TemplateText).
std::vector<TFR3DataDef> ReadFR3DataObjects(const QString& Text);
// Whether a class of a dialog or data page is a dataset object, not a control.
bool IsFR3DataObjectClass(const QString& ClassName);
// What a dataset object is to the program.
enum class TFR3DataKind { Query, Table, Database, Refused, Other };
TFR3DataKind FR3DataKind(const QString& ClassName);
// The engine of a refused object ("ADO", "BDE", "DBX").
QString FR3RefusedEngine(const QString& ClassName);

// A dataset name as a template writes it looked up with Find (which answers
// the run's name, or empty): as written, then without an owner's name
// before a point ("DMfr3.frDS").
QString FR3FindDataset(const QString& Name, const std::function<QString(const QString&)>& Find);
// The template's own object of that component or user name; nullptr when none.
const TFR3DataDef* FR3TemplateDataObject(const std::vector<TFR3DataDef>& Objects, const QString& Name);

// Reads a template's dataset names through the run's map and its own objects.
TFR3DatasetMap FR3TemplateDatasetMap(const std::vector<TFR3DataDef>& Objects, const TFR3DatasetMap& Run);
