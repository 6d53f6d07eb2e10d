#pragma once
// The packet of documents and reference books for a trade point that still
// runs the product line's older Paradox program: one zip of Paradox tables
// made from the central database for one point (its row in STID, its
// storages in STID_STORAGES). The tables, their fields, order and sources are
// the point program's interface and live in one list (BdePacketTables.cpp).
#include "core/DateTime.h"
#include "core/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TFbDatabase;
class TWaitHandle;

// What the point program leaves open to us: the same for every packet.
namespace bdepacket {
inline constexpr const char* kLanguageDriver = "ancyrr";  // Windows 1251
inline constexpr int kQueriedTableLevel = 7;
inline constexpr int kDefinedTableLevel = 4;
inline constexpr const char kScrambleFiller[3] = "#!";    // the scrambled form of an empty password
// The scramble's one-to-one byte substitution: a printable ASCII byte b
// (0x21 to 0x7E, 94 of them) becomes 0x21 + ((b - 0x21) * kScrambleMul +
// kScrambleAdd) mod 94, so a scrambled text stays printable in every code
// page; every other byte stays as it is. kScrambleMul is prime to 94.
inline constexpr int kScrambleMul = 37;
inline constexpr int kScrambleAdd = 29;
inline constexpr int kRandomPasswordLength = 10;
inline constexpr int64_t kLogLimit = 10000000;
inline constexpr const char* kLogName = "CreateBDEPacket";
}  // namespace bdepacket

class ExceptionCreateBDEPacket : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("ExceptionCreateBDEPacket"); }
    Exception* Clone() const override { return new ExceptionCreateBDEPacket(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
};

// One field of a packet table.
struct TBdeField {
    QString Name;  // the field's name in the table
    QString Expr;  // queried tables: the select expression ("{N}" stands for cnt_storages)
    char Type = 0; // defined tables: 'I' Long Integer, 'A' Alpha, 'D' Date
    int Width = 0; // Alpha width
};

enum class TBdeTableKind { Queried, Defined };

struct TBdeTable {
    QString File;          // "rs_nakl.db"
    TBdeTableKind Kind = TBdeTableKind::Queried;
    std::vector<TBdeField> Fields;
};

// Every table of a packet, in the order the packet writes them.
const std::vector<TBdeTable>& BdePacketTables();
const TBdeTable& BdePacketTable(const QString& File);

// The scramble of a password as the point program stores it (ANSI bytes in,
// L + 2 bytes out; the filler alone for an empty one).
QByteArray ScrambleBDEPassword(const QByteArray& Ansi);
// The information text cut into the lines of "TOVINFO.db".
QStringList CutGoodsInfo(const QString& Text);
// The invoice ids of a list text: comma-separated 64-bit numbers (blanks
// around them allowed); anything else raises "Неверный список кодов накладных: …".
std::vector<int64_t> ParseInvoiceIds(const QString& Text);

// The date the packets carry where a document has none (1 January 1000).
TDateTime PacketEmptyDate();

struct TBDEPacketParams {
    int STID = 0;
    QString ExportDir;
    TDateTime DateStart = 0;
    TDateTime DateEnd = 0;
    bool FullRef = false;
    bool ExportNotShipped = false;
    QString InInvoicesIDs;
    QString OutInvoicesIDs;
    int TableType = 0;
    QString ParamLine() const;  // "- STID = …, ExportDir = …" of the error log
};

// The builder. It works on the attachment it is given (one of its own, not
// the window's), in one snapshot read-write no-wait transaction.
class TBDEPacketBuilder {
public:
    TFbDatabase* DB = nullptr;
    QString Prefix;                        // the shared setting InOutPackagePrefixBDE
    std::shared_ptr<TWaitHandle> Wait;     // its stop request ends the work
    bool Debug = false;                    // the "DEBUG" flag: step lines in the log
    QString TempFolder;                    // where the working folder is made; empty: the program's
    // Called after the packet is in place with the users that got new
    // passwords (the default stores a notice on DB).
    std::function<void(const QStringList& Users)> OnNewPasswords;

    // The full name of the packet file, or "" when stopped.
    QString Run(const TBDEPacketParams& P);

    // Row counts of the last run by table file.
    std::vector<std::pair<QString, int>> RowCounts;
    // The select texts of the last run by table file ({N} filled in; the
    // parameters :STID, :DT1, :DT2, :Regdt_DB_Create left as they are).
    std::vector<std::pair<QString, QString>> Queries;
    // Milliseconds by step of the last run.
    std::vector<std::pair<QString, qint64>> StageTimes;
};

// The script function: runs the builder on a worker thread with an
// attachment of its own and waits with the event loop running.
QString CreateBDEPacket(const TBDEPacketParams& P, class TMyWait* WF = nullptr);

// Script functions of the packet and of the trade-program commands.
void RegisterBdePacketScripts();
