{ Reads the entries of a request packet, unpacked beforehand, with Free
  Pascal's own data-packet reader (TBufDataset of Debian's fp-units-db) and
  prints, per file, its field names and row count:
    fpc -FU/tmp read_preq_packet.pas -o/tmp/read_preq_packet && /tmp/read_preq_packet preq.cds preqrows.cds preqai.cds }
program read_preq_packet;
{$mode objfpc}{$H+}{$codepage utf8}
uses SysUtils, DB, BufDataset, XMLDatapacketReader;
var
  ds: TBufDataset;
  i, j: Integer;
  names: string;
begin
  for i := 1 to ParamCount do
  begin
    ds := TBufDataset.Create(nil);
    try
      ds.LoadFromFile(ParamStr(i), dfXML);
      names := '';
      for j := 0 to ds.FieldCount - 1 do
        names := names + ds.Fields[j].FieldName + ' ';
      WriteLn(ExtractFileName(ParamStr(i)), ': fields ', ds.FieldCount, ', rows ', ds.RecordCount, ': ', Trim(names));
    finally
      ds.Free;
    end;
  end;
end.
