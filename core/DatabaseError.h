#pragma once
// Database errors: raised by datasets and by the Firebird layer. Errors that
// come from Firebird carry its status-vector codes, SQLCODE and SQLSTATE.
#include "core/Exceptions.h"
#include <algorithm>
#include <cstdint>
#include <vector>

class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(QString message, int64_t errorCode = 0, int sqlCode = 0,
                            QString sqlState = QString(), std::vector<int64_t> codes = {})
        : Exception(std::move(message)), m_code(errorCode), m_sqlCode(sqlCode),
          m_sqlState(std::move(sqlState)), m_codes(std::move(codes)) {}
    QString ClassName() const override { return QStringLiteral("EDatabaseError"); }
    Exception* Clone() const override { return new EDatabaseError(*this); }
    [[noreturn]] void Raise() const override { throw *this; }

    // The first ISC/GDS code of the status vector (e.g. 335544345 for a lock
    // conflict), 0 when the error did not come from Firebird.
    int64_t ErrorCode() const { return m_code; }
    // Every ISC/GDS code of the status vector, in order.
    const std::vector<int64_t>& ErrorCodes() const { return m_codes; }
    int SQLCode() const { return m_sqlCode; }
    QString SQLState() const { return m_sqlState; }
    bool HasCode(int64_t code) const;
    // Lock conflict, deadlock or update conflict with a concurrent transaction.
    bool IsLockConflict() const;
    // The connection to the server or the database was lost or shut down.
    bool IsConnectionLost() const;
    // The engine's own text of the error: the message unless the message was
    // put in the user's words (a lost connection's is).
    QString EngineText() const { return m_engineText.isEmpty() ? Message() : m_engineText; }
    void SetEngineText(const QString& Text) { m_engineText = Text; }

private:
    int64_t m_code;
    int m_sqlCode;
    QString m_sqlState;
    std::vector<int64_t> m_codes;
    QString m_engineText;
};

// The engine found no room for its temporary files (a sort that failed, or
// a write that found the disk full).
bool IsTempSpaceError(const Exception& E);
// What a user reads of an error: for a lack of disk space UserErrorText's Russian
// explanation with the engine's own text under "Подробности:", otherwise the
// error's text as it is.
QString DatabaseErrorText(const Exception& E);

// Firebird error codes that callers test.
namespace FbCodes {
constexpr int64_t LockConflict = 335544345;     // isc_lock_conflict
constexpr int64_t Deadlock = 335544336;         // isc_deadlock
constexpr int64_t UpdateConflict = 335544451;   // isc_update_conflict
constexpr int64_t LoginFailed = 335544472;      // isc_login
constexpr int64_t NoPrivilege = 335544352;      // isc_no_priv
constexpr int64_t NetworkError = 335544721;     // isc_network_error
constexpr int64_t IoError = 335544344;          // isc_io_error
constexpr int64_t ConnectionShutdown = 335544856;  // isc_att_shutdown
constexpr int64_t ConnectionLost = 335544741;   // isc_lost_db_connection
constexpr int64_t ConnectionRejected = 335544421;  // isc_connect_reject
constexpr int64_t UniqueKeyViolation = 335544665;  // isc_unique_key_violation
constexpr int64_t StringTruncation = 335544914;    // isc_string_truncation
constexpr int64_t ArithmeticError = 335544321;     // isc_arith_except
constexpr int64_t SortError = 335544675;           // isc_sort_err
}  // namespace FbCodes

inline bool EDatabaseError::HasCode(int64_t code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end() || m_code == code;
}

inline bool EDatabaseError::IsLockConflict() const
{
    return HasCode(FbCodes::LockConflict) || HasCode(FbCodes::Deadlock) || HasCode(FbCodes::UpdateConflict);
}

inline bool EDatabaseError::IsConnectionLost() const
{
    return HasCode(FbCodes::NetworkError) || HasCode(FbCodes::ConnectionShutdown) ||
           HasCode(FbCodes::ConnectionLost) || HasCode(335544726 /* isc_net_read_err */) ||
           HasCode(335544727 /* isc_net_write_err */) || HasCode(335544528 /* isc_shutdown */) ||
           HasCode(335544324 /* isc_bad_db_handle */);
}
