#include "core/SecretMask.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {
const QString kMask = QStringLiteral("***");

// A name that names a secret, as a regular expression of the whole name.
const QString& secretName()
{
    static const QString p = QStringLiteral(
        "[A-Za-z0-9_.-]*(?:password|passwd|secret|token|api[_-]?key|access[_-]?key|private[_-]?key)[A-Za-z0-9_.-]*|"
        "pass|pwd|psw|key");
    return p;
}

bool isSecretSwitch(const QString& Name)
{
    const QString n = Name.toLower();
    // "-p" and the prefixes of "password" that Firebird's tools take.
    if (n == QLatin1String("p") || (n.size() >= 2 && QStringLiteral("password").startsWith(n)))
        return true;
    static const QRegularExpression re(QStringLiteral("^(?:") + secretName() + QStringLiteral(")$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(n).hasMatch();
}

bool isUserSwitch(const QString& Name)
{
    return Name.compare(QLatin1String("u"), Qt::CaseInsensitive) == 0 || Name.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0;
}

// An argument read as a switch: its name and where its value begins after
// "=" or ":" (-1: none in the argument).
struct TSwitch {
    bool Is = false;
    QString Name;
    int ValueAt = -1;
};
TSwitch readSwitch(const QString& Arg)
{
    static const QRegularExpression re(QStringLiteral("^(?:--?|/)([A-Za-z][A-Za-z0-9_.-]*)\\s*(?:[=:](.*))?$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    TSwitch s;
    const QRegularExpressionMatch m = re.match(Arg);
    if (!m.hasMatch())
        return s;
    s.Is = true;
    s.Name = m.captured(1);
    if (m.capturedStart(2) >= 0)
        s.ValueAt = int(m.capturedStart(2));
    return s;
}

// What becomes of one argument of a command line.
struct TArgMask {
    enum Kind { Keep, Whole, From, Inside } What = Keep;
    int At = 0;  // From: the masked value begins here
};

// The masks of the arguments, as the program's parser reads a command line:
// a switch's value is in its own argument after "=" (or ":"), else in the
// next argument that is no switch; empty arguments and a bare "-" or "/"
// stand between them unnoticed.
std::vector<TArgMask> argumentMasks(const QStringList& Args)
{
    std::vector<TArgMask> out(size_t(Args.size()));
    enum { None, Secret, User } pending = None;
    for (int i = 0; i < Args.size(); ++i) {
        const QString& a = Args[i];
        if (a.isEmpty() || a == QLatin1String("-") || a == QLatin1String("/"))
            continue;
        const TSwitch s = readSwitch(a);
        if (s.Is || a.startsWith(QLatin1Char('-'))) {
            pending = None;
            if (!s.Is)
                continue;
            if (isSecretSwitch(s.Name)) {
                if (s.ValueAt >= 0)
                    out[size_t(i)] = {TArgMask::From, s.ValueAt};
                else
                    pending = Secret;
            } else if (isUserSwitch(s.Name)) {
                const int colon = s.ValueAt >= 0 ? int(a.indexOf(QLatin1Char(':'), s.ValueAt)) : -1;
                if (colon >= 0)
                    out[size_t(i)] = {TArgMask::From, colon + 1};
                else if (s.ValueAt < 0)
                    pending = User;
            }
            continue;
        }
        if (pending == Secret) {
            out[size_t(i)] = {TArgMask::Whole, 0};
        } else if (pending == User && a.contains(QLatin1Char(':'))) {
            out[size_t(i)] = {TArgMask::From, int(a.indexOf(QLatin1Char(':'))) + 1};
        } else {
            out[size_t(i)] = {TArgMask::Inside, 0};
        }
        pending = None;
    }
    return out;
}

// The secrets that stand in a text whatever its shape.
QString maskPatterns(const QString& Text)
{
    using RE = QRegularExpression;
    const auto ci = RE::CaseInsensitiveOption;
    static const RE url(QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.-]*://[^\\s/?#@:\"']*):[^\\s/?#@\"']*@"));
    static const RE bot(QStringLiteral("(/bot)\\d+:[A-Za-z0-9_-]+"));
    static const RE pair(QStringLiteral("(?<![A-Za-z0-9_.-])(") + secretName() +
                             QStringLiteral(")(\\s*=\\s*)(\"[^\"]*\"|'[^']*'|[^\\s&;,\"'<>]+)"),
                         ci);
    static const RE xml(QStringLiteral("<(") + secretName() + QStringLiteral(")(\\s[^<>]*)?>[^<]*</\\1\\s*>"), ci);
    static const RE sql(QStringLiteral("(\\bPASSWORD\\s+)'(?:[^']|'')*'"), ci);
    static const RE scheme(QStringLiteral("(\\b(?:Bearer|Basic|Digest)\\s+)[A-Za-z0-9._~+/=:-]+"), ci);
    static const RE header(QStringLiteral("(\\bAuthorization\\s*:\\s*)(?!(?:Bearer|Basic|Digest)\\b)[^\\s\"',;]+"), ci);
    QString s = Text;
    s.replace(url, QStringLiteral("\\1:***@"));
    s.replace(bot, QStringLiteral("\\1***"));
    s = MaskJsonPairs(s, secretName());
    s.replace(pair, QStringLiteral("\\1\\2***"));
    s.replace(xml, QStringLiteral("<\\1\\2>***</\\1>"));
    s.replace(sql, QStringLiteral("\\1'***'"));
    s.replace(scheme, QStringLiteral("\\1***"));
    s.replace(header, QStringLiteral("\\1***"));
    return s;
}

// Whether the text may hold a secret at all (most log lines do not).
bool mayHoldSecret(const QString& Text)
{
    static const char* const hints[] = {"pass", "pwd", "psw", "key", "secret", "token", "bearer", "basic", "digest",
                                        "authoriz", "://", "/bot", "-p", "/p", "-u", "/u"};
    for (const char* h : hints)
        if (Text.contains(QLatin1String(h), Qt::CaseInsensitive))
            return true;
    return false;
}

// One argument of a command line as it stands in the text: where it is, and
// its text without the quotes. Character i of Text stands at Raw[i], inside
// the quote OpenAt[i] opened (-1: outside quotes).
struct TToken {
    int Start = 0, End = 0;
    QString Text;
    std::vector<int> Raw, OpenAt;
    QChar Quote;  // the first quote of the argument, if any
};
std::vector<TToken> tokens(const QString& Line)
{
    std::vector<TToken> out;
    int i = 0;
    const int n = int(Line.size());
    while (i < n) {
        while (i < n && Line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        TToken t;
        t.Start = i;
        QChar quote;
        int openAt = -1;
        while (i < n && (!quote.isNull() || !Line[i].isSpace())) {
            const QChar c = Line[i];
            if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
                quote = c;
                openAt = i;
                if (t.Quote.isNull())
                    t.Quote = c;
            } else if (!quote.isNull() && c == quote) {
                quote = QChar();
                openAt = -1;
            } else {
                t.Text += c;
                t.Raw.push_back(i);
                t.OpenAt.push_back(openAt);
            }
            ++i;
        }
        t.End = i;
        out.push_back(std::move(t));
    }
    return out;
}
}  // namespace

QString MaskJsonPairs(const QString& Text, const QString& NamePattern)
{
    const QRegularExpression re(QStringLiteral("(\"(?:") + NamePattern +
                                    QStringLiteral(")\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)"),
                                QRegularExpression::CaseInsensitiveOption);
    QString s = Text;
    s.replace(re, QStringLiteral("\\1\"***\""));
    return s;
}

QString MaskSecrets(const QString& Text)
{
    if (!mayHoldSecret(Text))
        return Text;
    QString s = maskPatterns(Text);
    const std::vector<TToken> list = tokens(s);
    QStringList args;
    for (const TToken& t : list)
        args << t.Text;
    const std::vector<TArgMask> masks = argumentMasks(args);
    // From the end, so that the places before stay where they are.
    for (size_t k = list.size(); k-- > 0;) {
        const TToken& t = list[k];
        switch (masks[k].What) {
        case TArgMask::Keep:
            break;
        case TArgMask::Whole:
            s.replace(t.Start, t.End - t.Start, kMask);
            break;
        case TArgMask::From: {
            const size_t at = size_t(masks[k].At);
            if (at >= t.Raw.size())
                break;  // an empty value
            const int from = t.Raw[at], open = t.OpenAt[at];
            if (open < 0)
                s.replace(from, t.End - from, kMask);
            else if (open == from - 1)
                s.replace(open, t.End - open, kMask);  // a quoted value goes with its quotes
            else
                s.replace(from, t.End - from, kMask + s[open]);  // the quote opened before stays closed
            break;
        }
        case TArgMask::Inside:
            // A quoted argument may hold a command line of its own.
            if (!t.Quote.isNull() && t.Text.contains(QLatin1Char(' '))) {
                const QString inner = MaskSecrets(t.Text);
                if (inner != t.Text)
                    s.replace(t.Start, t.End - t.Start, t.Quote + inner + t.Quote);
            }
            break;
        }
    }
    return s;
}

QStringList MaskSecretArguments(const QStringList& Arguments)
{
    QStringList out = Arguments;
    const std::vector<TArgMask> masks = argumentMasks(Arguments);
    for (int i = 0; i < out.size(); ++i) {
        switch (masks[size_t(i)].What) {
        case TArgMask::Whole:
            out[i] = kMask;
            break;
        case TArgMask::From:
            out[i] = out[i].left(masks[size_t(i)].At) + kMask;
            break;
        case TArgMask::Keep:
        case TArgMask::Inside:
            out[i] = MaskSecrets(out[i]);
            break;
        }
    }
    return out;
}
