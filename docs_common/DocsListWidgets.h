#pragma once
// Small pieces the register windows of documents build their filter pages of.
#include <QString>
#include <QStringList>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QWidget;
class TIDArray;

// A drop-down list with the items.
QComboBox* DocsListCombo(QWidget* Parent, const QStringList& Items);
// A "hh:mm" edit.
QLineEdit* DocsListTimeEdit(QWidget* Parent);
// A reference edit holding a number is a picked element (its ID); any other
// text filters by a part of the name.
int64_t DocsListEditID(const QLineEdit* Edit);
QString DocsListEditText(const QLineEdit* Edit);
// The condition of the ticked nodes of a tree on Expr, empty when no node or
// every node is ticked; long lists go into Ids.
QString DocsListTreeCondition(QTreeWidget* Tree, const QString& Expr, TIDArray& Ids);
// The items of a yes/no additional field's list: "Не выбрано", the values of
// its display format split at ";", then "Вкл." and "Выкл." as far as needed.
QStringList DocsListAdvItems(const QString& DisplayFormat);
