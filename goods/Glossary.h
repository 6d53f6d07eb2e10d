#pragma once
// Glossaries of suppliers' names: the directory each glossary type belongs
// to, the texts of the queries over them, and the pure parts of the name
// matcher (search stem, pattern items, parameter names, the search query).
//
// Table names come only from the fixed type table below, never from input.
#include <QString>
#include <QStringList>

enum TGlossaryTypes { gtGoods = 0, gtProducer = 1, gtCertif = 2, gtCertifAnalize = 3, gtOrg = 4, gtCountry = 5 };

// The directory table ("GOODS"...); any value above 5 gives COUNTRIES.
QString GetGlossaryTableName(int Type);
QString GetGlossaryName(int Type);    // "GOODS_glossary"
QString GetGlossaryIDName(int Type);  // "id_GOODS"
QString GetGlossaryElementClass(int Type);
// "gtGoods", "gtOrg"... or a number; false when neither.
bool GlossaryTypeFromText(const QString& Text, int& Type);

// The analysis window's directory list position to its type: Товары,
// Производители, Сертифицирующие органы, Контрагенты, Страны.
int AnalizeListGlossaryType(int Position);
bool GlossaryTypeAnalized(int Type);

// The glossary rows of one element (parameter ID) with the extra columns
// name2/name3.
QString GlossaryRowsSQL(int Type);
// The analysis: per element name, name1, name2, count_prices,
// count_glossaries, id, name_norm; Sort 0 by name, 1 by price-list rows,
// 2 by glossary rows (largest first).
QString GlossaryAnalysisSQL(int Type, int Sort);
QString GlossaryAnalysisRowsSQL(int Type);
// The price-list rows of an element (empty for directories price lists lack).
QString GlossaryAnalysisPricesSQL(int Type);
// Deletes one name of one element (parameters NAME, ID).
QString GlossaryDeleteSQL(int Type);

// Matching.
enum TFindMode { fmStarting = 1, fmContaining = 2, fmWords = 3 };

QString NameSearchStem(const QString& Name);
// The stem of the word of Text at character position Pos (a word picked
// from a supplier's name by the mouse); empty between words.
QString NameWordAt(const QString& Text, int Pos);
QStringList SearchPatternItems(const QString& Pattern, TFindMode Mode);
// HasOwner false: the window was opened without a matcher ("p_name").
QString SearchParamName(int Type, int Index, TFindMode Mode, bool HasOwner = true);
QString BuildFindSQL(int Type, TFindMode Mode, const QStringList& ParamNames, bool ShowProducer, bool ShowCountry);
QString FindIDSQL(int Type);
QString SaveGlossarySQL(int Type);
