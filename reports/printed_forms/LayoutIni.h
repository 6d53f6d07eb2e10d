#pragma once
// The INI text of printed-form layouts, with its own exact rules.
// Reading: every line trimmed; empty lines and lines that begin with ";"
// skipped; "[name]" starts a section; a line splits at its first "=" into a
// trimmed name and value; names compare without regard to case; of two
// sections of one name only the first counts, and of two keys of one name in
// a section the first. Writing: keys in the order they were first written,
// lines ending in CR LF, an empty line after each section.
// Packed form: the text in the ANSI code page as a zlib stream (RFC 1950,
// the default level); a reader also takes a UTF-8 or UTF-16 byte-order mark.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

class TLayoutIni {
public:
    struct Section {
        QString Name;
        std::vector<std::pair<QString, QString>> Keys;
    };

    void Clear() { m_sections.clear(); }
    void SetText(const QString& Text);
    QString Text() const;
    // Raises EZipError for a stream that is not zlib or is damaged.
    void Unpack(const QByteArray& Stream);
    QByteArray Pack() const;

    // Sections in file order (a repeated name appears again; its lines were
    // not taken).
    const std::vector<Section>& Sections() const { return m_sections; }
    bool SectionExists(const QString& Section) const { return find(Section) != nullptr; }
    // False when the section or key is missing.
    bool Read(const QString& Section, const QString& Key, QString& Value) const;
    void Write(const QString& Section, const QString& Key, const QString& Value);

private:
    const Section* find(const QString& Name) const;
    std::vector<Section> m_sections;
};
