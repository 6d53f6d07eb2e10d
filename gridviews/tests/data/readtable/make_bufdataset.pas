{ Writes goods_fpc.xml, the client-dataset XML fixture of the reader tests,
  with Free Pascal's TBufDataset (Debian's fp-units-db):
    fpc -FU/tmp make_bufdataset.pas -o/tmp/make_bufdataset && /tmp/make_bufdataset }
program make_bufdataset;
{$mode objfpc}{$H+}{$codepage utf8}
uses SysUtils, DB, BufDataset, XMLDatapacketReader;
var
  ds: TBufDataset;
begin
  ds := TBufDataset.Create(nil);
  ds.FieldDefs.Add('CODE', ftInteger);
  ds.FieldDefs.Add('NAME', ftString, 40);
  ds.FieldDefs.Add('PRICE', ftFloat);
  ds.CreateDataset;
  ds.AppendRecord([1, 'Aspirin', 12.5]);
  ds.AppendRecord([2, 'Bint', 0.75]);
  ds.AppendRecord([3, 'Iod', 1000]);
  ds.SaveToFile('goods_fpc.xml', dfXML);
  ds.Free;
end.
