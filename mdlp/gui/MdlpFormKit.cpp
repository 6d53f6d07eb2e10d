#include "mdlp/gui/MdlpFormKit.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "gridviews/ZnDBGrid.h"

#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace {
const QDate kNoDate(1899, 12, 30);
}

QDateEdit* MdlpNewDateEdit(QWidget* Parent, const char* Name)
{
    auto* e = new QDateEdit(Parent);
    e->setObjectName(QLatin1String(Name));
    e->setCalendarPopup(true);
    e->setMinimumDate(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setDate(kNoDate);
    return e;
}

QDate MdlpDateOf(const QDateEdit* E) { return E->date() == kNoDate ? QDate() : E->date(); }

void MdlpClearDate(QDateEdit* E) { E->setDate(kNoDate); }

QStringList MdlpVocabItems(const QList<TMdlpVocabRow>& Rows, bool WithCode)
{
    QStringList l{QStringLiteral("ВСЕ")};
    for (const TMdlpVocabRow& r : Rows) l << (WithCode ? r.Code + QStringLiteral(" - ") + r.Short : r.Short);
    return l;
}

void ChooseMdlpParty(QLineEdit* Edit)
{
    TDM* dm = DM();
    if (!dm) return;
    for (;;) {
        TSelectOrgRequest r;
        r.Kind = atAllAgents;
        const int64_t id = SelectOrg(r);
        if (id == 0) return;
        const std::vector<Variant> row =
            dm->QueryValues(QStringLiteral("select id, mdlp_storage_id from orgs where id = ?"), {Variant(id)});
        if (row.empty() || row[0].IsNull()) {
            CreateHintW(QStringLiteral("Не найден контрагент: ") + QString::number(id));
            continue;
        }
        if (row.size() < 2 || row[1].IsNull() || row[1].ToString().isEmpty()) {
            CreateHintW(QStringLiteral("ID адреса не указан в выбранной организации"));
            continue;
        }
        Edit->setText(row[1].ToString());
        return;
    }
}

QString MdlpSaveAndOpen(const QString& Dir, const QString& Prefix, const QString& Text,
                        const std::function<void(const QString&)>& Open)
{
    const QString dir = Dir.trimmed().isEmpty() ? GetTempFolder() : Dir.trimmed();
    const QString name = GetUniqueFileName1(IncludeTrailingPathDelimiter(dir), Prefix, QStringLiteral("xml"), ntNumber);
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(Text.toUtf8()) < 0) {
        CreateHintE(f.errorString() + QStringLiteral(": ") + name);
        return QString();
    }
    f.close();
    if (Open)
        Open(name);
    else
        ExecuteFile(name, QString(), QFileInfo(name).absolutePath());
    return name;
}

void MdlpAttachGrid(TznDBGrid* Grid, TClientDataSet* C, const TMdlpGridCol* Cols, int Count)
{
    Grid->SetDataSet(C);
    if (!C->Active()) return;
    Grid->Columns().Clear();
    for (int i = 0; i < Count; ++i) {
        const TMdlpGridCol& c = Cols[i];
        if (!C->FindField(QString::fromLatin1(c.Field))) continue;
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        const QString last = col->Title.Caption.section(QLatin1Char('|'), -1);
        col->SetWidth(std::max(70, std::min(260, int(last.size()) * 8 + 16)));
    }
}
