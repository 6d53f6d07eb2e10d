/*
 * Stores a grid's column order, widths, visibility and titles in an ini section and applies them
 * again. Saving turns each named column into one entry and rewrites the section; restoring parses
 * the entries, sorts them by order and rearranges the column list. RestoreGrid also remembers the
 * section name, which a later SaveGrid uses when the grid can no longer find its window.
 */
#include "gridviews/GridSaver.h"
#include "core/DataFolder.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include <QFileInfo>
#include <algorithm>

namespace {
QString& LayoutFileOverride() {
    static QString name;
    return name;
}
}  // namespace

QString GridLayoutFileName() {
    if (!LayoutFileOverride().isEmpty()) return LayoutFileOverride();
    return GetAppDataFolder() + QFileInfo(AppFileName()).completeBaseName() + QStringLiteral(".Grids.ini");
}

void SetGridLayoutFileName(const QString& FileName) { LayoutFileOverride() = FileName; }

bool ParseColumnLayout(const QString& FieldName, const QString& Value, TSavedColumnLayout& Out) {
    QStringList parts = Value.split(QLatin1Char(';'));
    // The title part may be absent, but order, width and visibility must be there. Out can be
    // partly filled when the result is false, so it is usable only after true.
    if (parts.size() < 3) return false;
    bool ok1 = false, ok2 = false;
    Out.FieldName = FieldName;
    Out.Order = parts[0].trimmed().toInt(&ok1);
    Out.Width = parts[1].trimmed().toInt(&ok2);
    if (!ok1 || !ok2) return false;
    Out.Visible = parts[2].trimmed() != QLatin1String("0");
    // The title is joined again from all remaining parts: "2;80;1;A;B" gives the title "A;B".
    Out.Title = parts.size() > 3 ? QStringList(parts.mid(3)).join(QLatin1Char(';')) : QString();
    return true;
}

QString FormatColumnLayout(const TSavedColumnLayout& L) {
    // The title is filled in last, because a later arg() would replace a marker such as %1 inside
    // it.
    return QStringLiteral("%1;%2;%3;%4").arg(L.Order).arg(L.Width).arg(L.Visible ? 1 : 0).arg(L.Title);
}

QString TDBGridSaver::SectionName() const {
    QWidget* w = m_grid->window();
    // A grid without a parent is its own window; it gets "Grid" in place of a window class.
    QString cls = w && w != m_grid ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("Grid");
    if (w && w != m_grid && !w->objectName().isEmpty() && cls.startsWith(QLatin1Char('Q')))
        cls = w->objectName();  // a plain window: its name stands for its class
    QString grid = m_grid->objectName().isEmpty() ? QStringLiteral("Grid") : m_grid->objectName();
    QString s = cls + QLatin1Char('.') + grid;
    if (!ThVariant.isEmpty()) s += QLatin1Char('.') + ThVariant;
    return s;
}

void TDBGridSaver::SaveGrid() {
    TIniFile ini(GridLayoutFileName());
    SaveGrid(ini);
}

void TDBGridSaver::RestoreGrid() {
    if (!Enabled) return;
    TIniFile ini(GridLayoutFileName());
    RestoreGrid(ini);
}

bool TDBGridSaver::HasLayout() {
    TIniFile ini(GridLayoutFileName());
    return ini.SectionExists(SectionName());
}

void TDBGridSaver::SaveGrid(TCustomIniFile& Ini) {
    // A grid that is being destroyed no longer knows its window: use the
    // section worked out while the window stood.
    QString section = m_cachedSection.isEmpty() ? SectionName() : m_cachedSection;
    // A remembered name that lacks the present variant at its end dates from before the variant
    // was set, so the name is worked out afresh.
    if (!ThVariant.isEmpty() && !section.endsWith(QLatin1Char('.') + ThVariant)) section = SectionName();
    TStringList lines;
    TznColumns& cols = m_grid->Columns();
    int order = 0;
    for (int i = 0; i < cols.Count(); ++i) {
        TznColumn* c = cols[i];
        if (c->FieldName().isEmpty()) continue;
        TSavedColumnLayout l;
        l.FieldName = c->FieldName();
        // Only columns with a field name are counted, so the stored orders run 0, 1, 2 without
        // gaps.
        l.Order = order++;
        l.Width = c->Width();
        l.Visible = c->Visible();
        l.Title = c->Title.Caption;
        lines.Add(l.FieldName + QLatin1Char('=') + FormatColumnLayout(l));
    }
    // Erased first, so entries of columns the grid no longer has do not stay behind.
    Ini.EraseSection(section);
    for (int i = 0; i < lines.Count(); ++i) {
        QString line = lines[i];
        // Split at the first equals sign, so one inside the title is kept.
        qsizetype eq = line.indexOf(QLatin1Char('='));
        Ini.WriteString(section, line.left(eq), line.mid(eq + 1));
    }
    Ini.UpdateFile();
}

void TDBGridSaver::RestoreGrid(TCustomIniFile& Ini) {
    if (!Enabled) return;
    QString section = SectionName();
    m_cachedSection = section;
    TStringList values;
    Ini.ReadSectionValues(section, values);
    std::vector<TSavedColumnLayout> saved;
    for (int i = 0; i < values.Count(); ++i) {
        QString line = values[i];
        qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        TSavedColumnLayout l;
        if (ParseColumnLayout(line.left(eq).trimmed(), line.mid(eq + 1), l)) saved.push_back(l);
    }
    // Without a usable entry the columns stay untouched.
    if (saved.empty()) return;
    // Entries with equal orders keep their sequence from the file.
    std::stable_sort(saved.begin(), saved.end(), [](auto& a, auto& b) { return a.Order < b.Order; });
    TznColumns& cols = m_grid->Columns();
    // Saved fields the grid has, in saved order, first; the grid's other
    // columns after them in their present order. Saved fields the grid no
    // longer has are ignored.
    int target = 0;
    for (const auto& l : saved) {
        TznColumn* c = cols.ColumnByFieldName(l.FieldName);
        if (!c) continue;
        // A stored width of 0 or less keeps the column's present width.
        if (l.Width > 0) c->m_width = l.Width;
        c->m_visible = l.Visible;
        c->Title.Caption = l.Title;
        // Looked up anew each time, since earlier moves shift positions. With columns A, B, C and
        // saved C, A: C goes from 2 to 0, A is then already at 1, and B ends up last.
        int from = cols.IndexOf(c);
        if (from != target) {
            auto item = std::move(cols.m_items[size_t(from)]);
            cols.m_items.erase(cols.m_items.begin() + from);
            cols.m_items.insert(cols.m_items.begin() + target, std::move(item));
        }
        ++target;
    }
    m_grid->ColumnsChanged();
}
