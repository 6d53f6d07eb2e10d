/*
 * Parses, looks up, edits and writes back the INI text of a layout over one ordered list of
 * sections. SetText fills the list, Read and Write both reach it through find, and Text turns it
 * back into lines. Unpack and Pack wrap SetText and Text in the compressed byte form. A repeated
 * section name resolves to its first section for reading and writing alike.
 */
#include "reports/printed_forms/LayoutIni.h"

#include "core/AnsiCodec.h"
#include "core/StringList.h"
#include "core/Zip.h"

const TLayoutIni::Section* TLayoutIni::find(const QString& Name) const
{
    for (const Section& s : m_sections)
        if (s.Name.compare(Name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

void TLayoutIni::SetText(const QString& Text)
{
    m_sections.clear();
    // Points into m_sections, whose storage may move on push_back, so it is set again after each
    // push in the loop.
    Section* current = nullptr;
    bool taken = false;  // whether the current section is the first of its name
    // Lines end at CR LF, CR or LF, as the platform's string lists split them.
    const qsizetype n = Text.size();
    qsizetype start = 0;
    while (start <= n) {
        qsizetype end = start;
        while (end < n && Text[end] != u'\r' && Text[end] != u'\n') ++end;
        const QString line = Text.mid(start, end - start).trimmed();
        // Steps over the LF of a CR LF pair, so the pair counts as one line break.
        if (end < n && Text[end] == u'\r' && end + 1 < n && Text[end + 1] == u'\n') ++end;
        start = end + 1;
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // Asked before the push: afterwards find would meet the new section itself and call
            // each name a repeat. A repeated section stays in the list, but its lines are dropped.
            taken = find(name) == nullptr;
            m_sections.push_back(Section{name, {}});
            current = &m_sections.back();
            continue;
        }
        if (!current || !taken) continue;
        // For "a=b=c" the key is "a" and the value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        bool seen = false;
        for (const auto& k : current->Keys)
            if (k.first.compare(key, Qt::CaseInsensitive) == 0) seen = true;
        if (!seen) current->Keys.emplace_back(key, line.mid(eq + 1).trimmed());
    }
}

QString TLayoutIni::Text() const
{
    QString out;
    for (const Section& s : m_sections) {
        out += QLatin1Char('[') + s.Name + QLatin1String("]\r\n");
        for (const auto& k : s.Keys) out += k.first + QLatin1Char('=') + k.second + QLatin1String("\r\n");
        out += QLatin1String("\r\n");
    }
    return out;
}

void TLayoutIni::Unpack(const QByteArray& Stream)
{
    QByteArray raw;
    DecompressStream(Stream, raw);
    SetText(DecodeBomText(raw));
}

QByteArray TLayoutIni::Pack() const
{
    QByteArray out;
    CompressStream(StringToAnsi(Text()), out, TCompressionLevel::clDefault);
    return out;
}

bool TLayoutIni::Read(const QString& SectionName, const QString& Key, QString& Value) const
{
    const Section* s = find(SectionName);
    if (!s) return false;
    for (const auto& k : s->Keys)
        if (k.first.compare(Key, Qt::CaseInsensitive) == 0) {
            Value = k.second;
            return true;
        }
    return false;
}

void TLayoutIni::Write(const QString& SectionName, const QString& Key, const QString& Value)
{
    // The same first match that Read uses, so a written value is the one read back. The cast is
    // allowed because this method is not const and owns the list.
    Section* s = const_cast<Section*>(find(SectionName));
    if (!s) {
        m_sections.push_back(Section{SectionName, {}});
        s = &m_sections.back();
    }
    for (auto& k : s->Keys)
        if (k.first.compare(Key, Qt::CaseInsensitive) == 0) {
            k.second = Value;
            return;
        }
    s->Keys.emplace_back(Key, Value);
}
