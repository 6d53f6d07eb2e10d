#pragma once
// Variants of printed forms: the layout text of a report (one section for
// the report, one per element), its file name, where it is kept (the
// database file catalogue under "RepoEdit\" or the folder "RepoEdit" of the
// shared or data folder), and writing it from a report and laying it over one.
#include "core/Exceptions.h"
#include "reports/printed_forms/LayoutIni.h"

#include <QString>
#include <functional>

class IDBFilesInterface;
class TMyWait;
class TQRElement;
class TQRForm;

// A layout that cannot be unpacked: "Вариант печатной формы <имя> поврежден: <причина>".
ORV_DECLARE_EXCEPTION(ELayoutDamaged, Exception, "Вариант печатной формы поврежден")

// The variant name with every character replaced by "_" that is neither a
// letter, a digit nor one of " `~@#№;$%^&()-_+=,.".
QString SafeVariantName(const QString& VariantName);
// ReportName + "[" + safe variant + "]" + ".qrsa".
QString LayoutBareName(const QString& ReportName, const QString& VariantName);
// The folder of layouts on disk, with a trailing delimiter: "RepoEdit/" under
// the shared folder when one is set, else under the data folder.
QString LayoutFolder();
// The catalogue folder of layouts.
inline const char* LayoutCatalogueFolder() { return "RepoEdit\\"; }
// The catalogue name ("RepoEdit\" + bare name) when IsDBFile and a catalogue
// is given, else the disk path.
QString LayoutFileName(const QString& ReportName, const QString& VariantName, bool IsDBFile,
                       IDBFilesInterface* Files);
// Creates the layout folder when missing and reads "qr.ini" of the data folder
// once per run.
void InitLayoutStorage();
// "PreviewStyle" of the section "Preview" of "qr.ini": 1 the preview lies in
// the main window, 0 it is a window of its own.
int PreviewStyle();
void SetPreviewStyle(int Style);

// The printed-form component's layout operations over a form and its report.
class TRepoEdit {
public:
    explicit TRepoEdit(TQRForm* Form) : m_form(Form) {}

    TQRForm* MainWin() const { return m_form; }
    bool Enabled = true;
    QString ReportName;
    QString VariantName;
    bool IsDBFile = false;
    // The database file catalogue; none: layouts live on disk only.
    IDBFilesInterface* Files = nullptr;
    // Set while the form designer edits the report: restoring does nothing.
    bool DesignState = false;
    // A new element waiting to be placed in the editor; saving frees it.
    TQRElement* AppendOBJ = nullptr;
    // Progress 0..100 of saving or restoring (besides the wait window
    // "Идет сохранение отчета" / "Идет просмотр настроек данной формы").
    std::function<void(int)> OnProgress;
    // Error notices of reading (title, message); the default writes the log.
    std::function<void(const QString& Title, const QString& Message)> OnNotice;

    QString FileName() const { return LayoutFileName(ReportName, VariantName, IsDBFile, Files); }
    // Writes the layout to FileName (catalogue or disk); errors reach the caller.
    void SaveReport();
    // Reads the layout from FileName and lays it over the report; a damaged
    // one raises ELayoutDamaged and leaves the report as it was.
    void RestoreReport();

    // The layout text of the report and the laying of one over it.
    void WriteLayout(TLayoutIni& Ini) const;
    void ApplyLayout(const TLayoutIni& Ini);
    // Unpacks a stored layout; ELayoutDamaged on failure.
    TLayoutIni UnpackLayout(const QByteArray& Stream) const;

private:
    void writeElement(TLayoutIni& Ini, const QString& Section, const TQRElement& E) const;
    void applyElement(const TLayoutIni& Ini, const QString& Section, TQRElement& E);
    void loadFileContent(TQRElement& E, const QString& Key, const QString& Name);
    bool isReportSection(const QString& Name, bool FirstSectionEmpty) const;
    void notice(const QString& Title, const QString& Message);
    void progress(int Percent) const;
    TQRForm* m_form;
    TMyWait* m_wait = nullptr;
};
