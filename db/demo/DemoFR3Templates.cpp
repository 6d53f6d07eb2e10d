// The FastReport variant of the organisations list in the demo catalogue: a
// template as FastReport writes it (title with the date, a framed header,
// one row per organisation, the count and page numbers), packed with zlib
// as the catalogue keeps compressed files.
#include "core/Zip.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"

namespace {

// Holds a report template as XML text, which the function below compresses and stores in the file
// catalogue under the name of a report variant. The rows come from the data set "frDS", which has
// to supply CODE, NAME, INN and NAME_CITY. Header and row memos pair up by equal Left and Width,
// so a column must be changed in both; the widths 40 + 75 + 290 + 140 + 154.2 fill the band's
// 699.2. Quotes inside an attribute are written as &#34; since a plain one would end it, and the
// summary counts rows by the band name MasterData1.
const char* kOrgsList = R"fr3(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.15" DotMatrixReport="False" ScriptLanguage="PascalScript" ScriptText.Text="begin&#13;&#10;&#13;&#10;end.">
  <Datasets>
    <item DataSet="frDS" DataSetName="frDS"/>
  </Datasets>
  <Variables/>
  <TfrxDataPage Name="Data" Height="1000" Width="1000"/>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="15" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="49" Left="0" Top="18.9" Width="699.2">
      <TfrxMemoView Name="Memo1" Left="0" Top="4" Width="699.2" Height="26" Font.Charset="1" Font.Color="8388608" Font.Height="-19" Font.Name="Arial" Font.Style="1" HAlign="haCenter" Text="Список организаций (FastReport)"/>
      <TfrxMemoView Name="Memo2" Left="480" Top="30" Width="219.2" Height="17" Font.Height="-11" Font.Name="Arial" HAlign="haRight" Text="на [Date]"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="PageHeader1" Height="22" Left="0" Top="90" Width="699.2" Color="15790320">
      <TfrxMemoView Name="Memo9" Left="0" Top="0" Width="40" Height="22" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="15" HAlign="haCenter" Text="№"/>
      <TfrxMemoView Name="Memo3" Left="40" Top="0" Width="75" Height="22" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="15" Text="Код"/>
      <TfrxMemoView Name="Memo4" Left="115" Top="0" Width="290" Height="22" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="15" Text="Наименование"/>
      <TfrxMemoView Name="Memo5" Left="405" Top="0" Width="140" Height="22" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="15" Text="ИНН"/>
      <TfrxMemoView Name="Memo6" Left="545" Top="0" Width="154.2" Height="22" Font.Height="-13" Font.Name="Arial" Font.Style="1" Frame.Typ="15" Text="Город"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="135" Width="699.2" DataSet="frDS" DataSetName="frDS" RowCount="0">
      <TfrxMemoView Name="MemoLine" Left="0" Top="0" Width="40" Height="20" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" HAlign="haRight" Text="[Line#]"/>
      <TfrxMemoView Name="frDSCODE" Left="40" Top="0" Width="75" Height="20" DataField="CODE" DataSetName="frDS" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Text="[frDS.&#34;CODE&#34;]"/>
      <TfrxMemoView Name="frDSNAME" Left="115" Top="0" Width="290" Height="20" DataField="NAME" DataSetName="frDS" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Text="[frDS.&#34;NAME&#34;]"/>
      <TfrxMemoView Name="frDSINN" Left="405" Top="0" Width="140" Height="20" DataField="INN" DataSetName="frDS" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Text="[frDS.&#34;INN&#34;]"/>
      <TfrxMemoView Name="frDSNAME_CITY" Left="545" Top="0" Width="154.2" Height="20" DataField="NAME_CITY" DataSetName="frDS" Font.Height="-13" Font.Name="Arial" Frame.Typ="15" Text="[frDS.&#34;NAME_CITY&#34;]"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="ReportSummary1" Height="30" Left="0" Top="200" Width="699.2">
      <TfrxLineView Name="Line1" Left="0" Top="4" Width="699.2" Height="0" Frame.Typ="4" Frame.Width="2"/>
      <TfrxMemoView Name="Memo7" Left="0" Top="8" Width="400" Height="20" Font.Height="-13" Font.Name="Arial" Font.Style="1" Text="Всего организаций: [COUNT(MasterData1)]"/>
    </TfrxReportSummary>
    <TfrxPageFooter Name="PageFooter1" Height="22" Left="0" Top="250" Width="699.2">
      <TfrxMemoView Name="Memo8" Left="560" Top="2" Width="139.2" Height="18" Font.Height="-11" Font.Name="Arial" HAlign="haRight" Text="Страница [Page#] из [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>
)fr3";

}  // namespace

// Compresses the template in memory and hands it to StoreDemoCatalogueFile, which writes it to the
// catalogue. The packed bytes, the packing kind and the unpacked size describe the same text, so
// they have to change together.
void StoreDemoFastReportTemplates(TFbDatabase* db)
{
    QByteArray packed;
    // The byte array is built up to the terminating zero, so the template must not contain a zero
    // byte; qstrlen below measures the same length.
    CompressStream(QByteArray(kOrgsList), packed);
    // The size passed is that of the unpacked text in bytes, not characters: a Cyrillic letter
    // takes two in UTF-8. ptZLib has to agree with the compression above, or a reader would take
    // the bytes for something else. The doubled backslash is a single one in the stored name, and
    // the square brackets hold the caption that tells this variant from others of the same form.
    StoreDemoCatalogueFile(db, QStringLiteral("RepoEdit\\tK5RefOrgsForm[Организации FastReport].FR3"), packed, ptZLib,
                           int64_t(qstrlen(kOrgsList)));
}
