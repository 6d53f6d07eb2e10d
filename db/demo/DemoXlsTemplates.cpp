// The Excel variant of the organisations list in the demo catalogue: a
// workbook template with a merged title, a bold framed header, one tagged
// row of the directory's fields and a count below it.
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"

#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace {

// Builds the workbook as a file in a temporary folder and returns its bytes. The bytes are copied
// out by readAll before the folder and the file in it are removed on return.
QByteArray OrgsListTemplate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orgs.xlsx"));
    // The library only collects cells in the calls below; the finished file is written by
    // workbook_close.
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    if (!wb) throw Exception(QStringLiteral("Не удалось создать шаблон Excel организаций"));
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Организации");
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    format_set_font_size(title, 14);
    format_set_align(title, LXW_ALIGN_CENTER);
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_border(head, LXW_BORDER_THIN);
    format_set_bg_color(head, 0xDDEBF7);
    lxw_format* cell = workbook_add_format(wb);
    format_set_border(cell, LXW_BORDER_THIN);
    worksheet_set_column(ws, 0, 0, 10, nullptr);
    worksheet_set_column(ws, 1, 1, 40, nullptr);
    worksheet_set_column(ws, 2, 3, 16, nullptr);
    // Rows and columns count from zero here: this merges A1:D1, row index 1 stays empty, and the
    // headers at index 2 land in Excel's row 3.
    worksheet_merge_range(ws, 0, 0, 0, 3, "Список организаций", title);
    const char* heads[] = {"Код", "Наименование", "ИНН", "Город"};
    const char* tags[] = {"<#Dataset.CODE>", "<#Dataset.NAME>", "<#Dataset.INN>", "<#Dataset.NAME_CITY>"};
    // heads and tags are read by the same index, so a heading and its field must keep the same
    // place: index 2 puts "ИНН" in C3 and the INN tag in C4.
    for (int c = 0; c < 4; ++c) {
        worksheet_write_string(ws, 2, lxw_col_t(c), heads[c], head);
        worksheet_write_string(ws, 3, lxw_col_t(c), tags[c], cell);
    }
    worksheet_write_string(ws, 4, 0, "Всего организаций:", head);
    // This cell is B5, and its range is only B4, the name cell of the tagged row. A count above
    // one therefore needs the range to grow with the rows put in.
    worksheet_write_formula(ws, 4, 1, "=COUNTA(B4:B4)", head);
    // Closing frees the workbook with its sheet and formats, also when it fails, so none of these
    // pointers may be used below. The file can be read only after this.
    if (workbook_close(wb) != LXW_NO_ERROR) throw Exception(QStringLiteral("Не удалось создать шаблон Excel организаций"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Не удалось прочитать шаблон Excel организаций"));
    return f.readAll();
}

}  // namespace

// Replaces a catalogue file by a delete and an insert in one transaction, so other connections see
// either the old content or the new. Size is passed apart from Stored and is not checked against
// it.
void StoreDemoCatalogueFile(TFbDatabase* db, const QString& Name, const QByteArray& Stored, int PackedType, int64_t Size)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery del(nullptr, &tr);
    // Names are compared without regard to case, so an entry whose name differs only in case is
    // replaced too, not left as a second one.
    del.SetSQL(QStringLiteral("delete from db_files where upper(filename) = upper(:f)"));
    del.SetParamByName(QStringLiteral("f"), Variant(Name));
    del.ExecQuery();
    TFbQuery ins(nullptr, &tr);
    ins.SetSQL(QStringLiteral("insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, :p, :d, current_timestamp)"));
    ins.SetParamByName(QStringLiteral("f"), Variant(Name));
    ins.SetParamByName(QStringLiteral("s"), Variant(Size));
    ins.SetParamByName(QStringLiteral("p"), Variant(PackedType));
    ins.SetParamByName(QStringLiteral("d"), Variant::FromBytes(Stored));
    ins.ExecQuery();
    tr.Commit();
}

// The template goes in with packed type 0 and its own byte length as the size. Running it again
// replaces the entry.
void StoreDemoExcelTemplates(TFbDatabase* db)
{
    const QByteArray data = OrgsListTemplate();
    StoreDemoCatalogueFile(db, QStringLiteral("RepoEdit\\tK5RefOrgsForm[Организации в Excel].XLS"), data, 0, int64_t(data.size()));
}
