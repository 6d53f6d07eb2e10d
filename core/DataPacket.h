#pragma once
// The XML data packet of client datasets (.cds files, and Base64 payloads
// between workstations):
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0"><METADATA><FIELDS>
//     <FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string.uni" WIDTH="100"/>
//   </FIELDS><PARAMS/></METADATA><ROWDATA><ROW ID="1" NAME="Аспирин"/></ROWDATA></DATAPACKET>
// A null value is an absent attribute. Dates are yyyymmdd, times hh:nn:sszzz,
// date-times yyyymmddThh:nn:sszzz, numbers with ".", blobs in Base64.
#include "core/DataSet.h"
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

// Receives a packet while it is read.
class TPacketSink {
public:
    virtual ~TPacketSink() = default;
    virtual void SetFields(const std::vector<TFieldDef>& defs) = 0;
    virtual void BeginRow() = 0;
    virtual void Cell(int column, const Variant& value) = 0;  // typed as the field
    // A text cell (already cut to the field's size); by default through Cell.
    virtual void CellText(int column, QStringView text) { Cell(column, Variant(text.toString())); }
    // Cells of the numeric kinds, straight from the packet; by default through Cell.
    virtual void CellInt(int column, int64_t v) { Cell(column, Variant(v)); }  // Int32 and Int64 fields
    virtual void CellFloat(int column, double v) { Cell(column, Variant(v)); }
    virtual void CellMoney(int column, int64_t raw) { Cell(column, Variant(Currency::FromRaw(raw))); }
    virtual void CellDateTime(int column, double v) { Cell(column, Variant::FromDateTime(v)); }
    virtual void CellBool(int column, bool v) { Cell(column, Variant(v)); }
    virtual void EndRow() = 0;
    // About how many rows follow (counted before the rows are read).
    virtual void RowCountHint(qsizetype rows) { (void)rows; }
};

// Reads a packet; a damaged one raises EDatabaseError
// "Ошибка чтения пакета данных «<source>» (строка L, позиция C): ...".
void ReadDataPacket(const QByteArray& bytes, const QString& sourceName, TPacketSink& sink);
// The same from a device, read in pieces (a file is passed over twice: once
// to count the rows, once to read them).
void ReadDataPacket(QIODevice& dev, const QString& sourceName, TPacketSink& sink);
// Writes the data fields and the rows of the dataset (in its current order
// and filter) as a packet. The cursor position is kept.
QByteArray WriteDataPacket(TDataSet& ds);
// The same packet written straight from a client dataset's column storage:
// the data fields of ds name the columns, rows gives the stored rows in order.
struct TCDSData;
QByteArray WriteDataPacket(TDataSet& ds, const TCDSData& store, const std::vector<uint32_t>& rows);
// The same two, written to a device in pieces.
void WriteDataPacket(TDataSet& ds, QIODevice& dev);
void WriteDataPacket(TDataSet& ds, const TCDSData& store, const std::vector<uint32_t>& rows, QIODevice& dev);

// Field type <-> packet attributes.
void PacketFieldType(const TFieldDef& def, QString& fieldtype, QString& subtype, int& width, int& decimals);
TFieldType PacketTypeToFieldType(const QString& fieldtype, const QString& subtype, int& width);
// Value <-> packet text (invariant forms described above).
QString PacketValueText(TFieldType type, const Variant& v);
bool PacketTextToValue(TFieldType type, const QString& text, Variant& out);
