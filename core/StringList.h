#pragma once
// String lists as the program uses them: TStrings (the abstract list that
// controls and helpers accept) and TStringList (the list with its own storage,
// sorting, duplicates, Name=Value lines, delimited text and files).
// Objects attached to lines are non-owning pointers unless OwnsObjects is set.
#include "core/Object.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QIODevice;

// Text encodings for loading and saving; Ansi is the process-wide ANSI code page.
enum class TStringsEncoding { Ansi, UTF8, UTF16LE, UTF16BE };

// Text bytes decoded as a string list reads them: a UTF-8 or UTF-16
// byte-order mark chooses that encoding (the mark is dropped), otherwise the
// ANSI code page. Forced overrides the choice; Found receives it.
QString DecodeBomText(const QByteArray& Bytes, const TStringsEncoding* Forced = nullptr,
                      TStringsEncoding* Found = nullptr);

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TStrings : public TObject {
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;
    ~TStrings() override = default;
    QString ClassName() const override { return QStringLiteral("TStrings"); }

    // Storage: what a concrete list provides.
    virtual int Count() const = 0;
    virtual QString Get(int Index) const = 0;
    virtual void Put(int Index, const QString& S);
    virtual TObject* GetObject(int Index) const;
    virtual void PutObject(int Index, TObject* AObject);
    virtual void Insert(int Index, const QString& S) = 0;
    virtual void InsertObject(int Index, const QString& S, TObject* AObject);
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;

    virtual int Add(const QString& S);
    virtual int AddObject(const QString& S, TObject* AObject);
    void Append(const QString& S) { Add(S); }
    void AddStrings(const TStrings& Strings);
    void AddStrings(const QStringList& Strings);
    // Copies the lines, their objects (as pointers: a list that owns its
    // objects must not be given objects another list owns) and the text settings.
    virtual void Assign(const TStrings& Source);
    void Assign(const QStringList& Source);
    virtual void Exchange(int Index1, int Index2);
    virtual void Move(int CurIndex, int NewIndex);
    bool Equals(const TStrings& Other) const;  // same lines in the same order

    QString Strings(int Index) const { return Get(Index); }
    void SetStrings(int Index, const QString& S) { Put(Index, S); }
    QString operator[](int Index) const { return Get(Index); }
    TObject* Objects(int Index) const { return GetObject(Index); }
    void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

    virtual int IndexOf(const QString& S) const;
    int IndexOfObject(const TObject* AObject) const;
    // Compares two lines as the list does (case ignored unless the list says
    // otherwise): the order by the locale, 0 only for equal lines.
    virtual int CompareStrings(const QString& S1, const QString& S2) const;
    // Equality as CompareStrings sees it, without the cost of ordering.
    virtual bool SameStrings(const QString& S1, const QString& S2) const;

    // Name=Value lines.
    QChar NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(QChar C) { FNameValueSeparator = C; }
    QString Names(int Index) const;  // "" when the line has no separator
    QString ValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, const QString& Value);  // an empty value deletes the line
    int IndexOfName(const QString& Name) const;
    QString Values(const QString& Name) const;
    void SetValues(const QString& Name, const QString& Value);  // an empty value deletes the line

    // Text: every line followed by LineBreak; reading splits at CR LF, LF or CR.
    QString LineBreak() const { return FLineBreak; }
    void SetLineBreak(const QString& S) { FLineBreak = S; }
    virtual QString Text() const;
    virtual void SetText(const QString& Value);

    // Delimited text. Without StrictDelimiter blanks and control characters
    // separate items too and items holding them are quoted; with it only
    // Delimiter separates.
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar C) { FDelimiter = C; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar C) { FQuoteChar = C; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool B) { FStrictDelimiter = B; }
    QString DelimitedText() const;
    void SetDelimitedText(const QString& Value);
    // Delimited text with "," and '"' and blanks as separators.
    QString CommaText() const;
    void SetCommaText(const QString& Value);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Files: a byte-order mark chooses UTF-8 or UTF-16, otherwise the text is
    // read in the ANSI code page. The encoding found is kept and used again
    // when saving, with its byte-order mark unless WriteBOM is off.
    void LoadFromFile(const QString& FileName);
    void LoadFromFile(const QString& FileName, TStringsEncoding Encoding);
    void LoadFromStream(QIODevice& Stream);
    void LoadFromStream(QIODevice& Stream, TStringsEncoding Encoding);
    void SaveToFile(const QString& FileName) const;
    void SaveToFile(const QString& FileName, TStringsEncoding Encoding) const;
    void SaveToStream(QIODevice& Stream) const;
    void SaveToStream(QIODevice& Stream, TStringsEncoding Encoding) const;
    TStringsEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TStringsEncoding E) { FEncoding = E; }
    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool B) { FWriteBOM = B; }

    QStringList ToStringList() const;

protected:
    // Called when updating starts (true) and ends (false).
    virtual void SetUpdateState(bool Updating);
    [[noreturn]] void Error(const QString& Msg, int Data) const;
    void CopySettings(const TStrings& Source);
    void LoadBytes(const QByteArray& Bytes, const TStringsEncoding* Forced);

private:
    int FUpdateCount = 0;
    QChar FNameValueSeparator = QLatin1Char('=');
    QChar FDelimiter = QLatin1Char(',');
    QChar FQuoteChar = QLatin1Char('"');
    bool FStrictDelimiter = false;
    QString FLineBreak = QStringLiteral("\r\n");
    TStringsEncoding FEncoding = TStringsEncoding::Ansi;
    bool FWriteBOM = true;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Returns <0, 0 or >0 for the lines at Index1 and Index2.
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

class TStringList : public TStrings {
public:
    TStringList() = default;
    explicit TStringList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}
    explicit TStringList(const QStringList& Lines);
    ~TStringList() override;
    QString ClassName() const override { return QStringLiteral("TStringList"); }

    int Count() const override { return int(FList.size()); }
    QString Get(int Index) const override;
    void Put(int Index, const QString& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    void Insert(int Index, const QString& S) override;
    void InsertObject(int Index, const QString& S, TObject* AObject) override;
    void Delete(int Index) override;
    void Clear() override;
    int Add(const QString& S) override;
    int AddObject(const QString& S, TObject* AObject) override;
    void Assign(const TStrings& Source) override;
    using TStrings::Assign;
    void Exchange(int Index1, int Index2) override;
    void Move(int CurIndex, int NewIndex) override;
    int IndexOf(const QString& S) const override;
    int CompareStrings(const QString& S1, const QString& S2) const override;
    bool SameStrings(const QString& S1, const QString& S2) const override;
    QString Text() const override;
    void SetText(const QString& Value) override;

    // Binary search of a sorted list: true when found; Index is the position
    // of the first equal line, or where the line would go.
    bool Find(const QString& S, int& Index) const;
    void Sort();
    void CustomSort(const TStringListSortCompare& Compare);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);
    // With OwnsObjects the list frees the objects of deleted lines and at its end.
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool Updating) override;
    virtual void Changing();
    virtual void Changed();

private:
    struct Item {
        QString s;
        TObject* obj = nullptr;
    };
    void CheckIndex(int Index) const;
    void InsertItem(int Index, const QString& S, TObject* AObject);

    std::vector<Item> FList;
    TDuplicates FDuplicates = dupIgnore;
    bool FSorted = false;
    bool FCaseSensitive = false;
    bool FOwnsObjects = false;
};
