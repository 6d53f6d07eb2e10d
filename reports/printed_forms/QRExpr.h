#pragma once
// The expression language of printed forms: literals '...' and "...",
// numbers, TRUE and FALSE, field references NAME, [NAME] and TABLE.FIELD over
// the datasets of the form, environment entries (variables whose body is an
// expression), arithmetic, comparisons, AND, OR, NOT and functions from one
// table. An expression is compiled once and evaluated for each record;
// aggregates (SUM, COUNT, MIN, MAX, AVERAGE) accumulate on Update and start
// again on Reset.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;

enum class TQREvResultType { resInt, resDouble, resString, resBool, resError };

struct TQREvResult {
    TQREvResultType Kind = TQREvResultType::resInt;
    int64_t IntResult = 0;
    double DblResult = 0;
    QString StrResult;  // text, or the message of an error
    bool BooResult = false;
    bool IsDateTime = false;  // a real that holds a date and time
    bool IsNull = false;      // a field without a value (its kind's empty value)

    static TQREvResult Int(int64_t V);
    static TQREvResult Dbl(double V, bool DateTime = false);
    static TQREvResult Str(const QString& V);
    static TQREvResult Bool(bool V);
    static TQREvResult Error(const QString& Message);
    bool IsNumeric() const { return Kind == TQREvResultType::resInt || Kind == TQREvResultType::resDouble; }
    bool IsError() const { return Kind == TQREvResultType::resError; }
    // The number (0 for texts and Booleans, 1 for TRUE).
    double AsNumber() const;
    // Integers in decimal, reals in the workstation's shortest form, Booleans
    // "TRUE"/"FALSE", texts and error messages as they are.
    QString AsText() const;
};

// A function of the table. Calculate gets the evaluated arguments in order.
class TQREvElementFunction {
public:
    virtual ~TQREvElementFunction() = default;
    virtual TQREvResult Calculate(const std::vector<TQREvResult>& Args) = 0;
    // Aggregates keep a running value: Aggregate gets the arguments of each
    // record, Calculate gives the value so far, ResetAggregate starts again.
    virtual bool IsAggregate() const { return false; }
    virtual void Aggregate(const std::vector<TQREvResult>& Args) {}
    virtual void ResetAggregate() {}
    // The name the function was called by (upper case).
    QString CalledName;
};

using TQRFunctionFactory = std::function<std::unique_ptr<TQREvElementFunction>()>;

struct TQRFunctionEntry {
    QString Name;
    TQRFunctionFactory Factory;
    QString Description;  // call pattern, "|", explanation
    QString ArgList;      // a group digit, then the argument kinds ("2NN", "7S", "3SNS")
    QString Vendor;
};

// Adds a function (a name already present is replaced in its place); names
// are matched without regard to case.
void RegisterQRFunction(const QString& Name, TQRFunctionFactory Factory, const QString& Description,
                        const QString& ArgList, const QString& Vendor);
// The table in registration order, the built-in functions first.
std::vector<TQRFunctionEntry> QRFunctionList();
const TQRFunctionEntry* FindQRFunction(const QString& Name);

// The library's message for a call with wrong arguments.
QString QRWrongArguments(const QString& LatinName);

// Named entries whose body is an expression (the report variables).
class TQREvEnvironment {
public:
    void SetEntry(const QString& Name, const QString& Expression);
    void RemoveEntry(const QString& Name);
    void Clear() { m_entries.clear(); }
    bool Find(const QString& Name, QString& Expression) const;
    QStringList Names() const;

private:
    std::vector<std::pair<QString, QString>> m_entries;
};

// The program's own entries that every printed form sees after its own
// environment (named captions set at start-up).
TQREvEnvironment& QRGlobalEnvironment();

// Names that a host outside the expression language answers at run time (a
// template's script: its variables and functions); asked before the
// environment and the fields.
class IQREvHost {
public:
    virtual ~IQREvHost() = default;
    // A name read without arguments.
    virtual bool HasName(const QString& Name) const = 0;
    // A name called with arguments.
    virtual bool HasFunction(const QString& Name) const = 0;
    virtual TQREvResult Call(const QString& Name, const std::vector<TQREvResult>& Args) = 0;
};

// What an expression sees: the datasets of the form and the environment.
struct TQREvContext {
    std::vector<TDataSet*> DataSets;
    const TQREvEnvironment* Environment = nullptr;
    IQREvHost* Host = nullptr;
};

class TQRExpression {
public:
    TQRExpression();
    ~TQRExpression();
    TQRExpression(const TQRExpression&) = delete;
    TQRExpression& operator=(const TQRExpression&) = delete;

    // Compiles the text; false with ErrorMessage on an error.
    bool Compile(const QString& Text, const TQREvContext* Context);
    bool Compiled() const { return m_ok; }
    const QString& ErrorMessage() const { return m_error; }
    const QString& Text() const { return m_text; }
    bool IsAggregate() const;
    // The value for the current records.
    TQREvResult Value();
    // Adds the current records to the aggregates. An aggregate may name
    // its band and flags after its value (SUM(X, 'Band', Flags); COUNT('Band',
    // Flags)): it counts the records of that band, else the master's
    // records (MasterRecord); records of its band left invisible only with
    // flag 1.
    void Update(const QString& Band = QString(), bool MasterRecord = true, bool Visible = true);
    // Starts the aggregates again; AfterPrint: those with flag 2 (running
    // totals) go on.
    void Reset(bool AfterPrint = false);

    struct Node;

private:
    QString m_text;
    QString m_error;
    bool m_ok = false;
    std::unique_ptr<Node> m_root;
    const TQREvContext* m_ctx = nullptr;
};

// The text an element shows for a result: the mask formats numbers
// (FormatFloat) and dates (FormatDateTime); an error shows its message.
QString FormatQRResult(const TQREvResult& Result, const QString& Mask);

// An expression element's text: compiled on first use; one that does not
// compile shows "ERROR: <message>", written to the log once per element.
class TQRElementExpression {
public:
    TQRElementExpression(QString ElementName, QString Text, QString Mask, const TQREvContext* Context);
    QString DisplayText();
    TQRExpression& Expression() { return m_expr; }

private:
    QString m_name, m_mask;
    TQRExpression m_expr;
    bool m_logged = false;
};
