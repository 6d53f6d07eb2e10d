{ A scan hook of the till: a code that begins with "99" is a discount card,
  whose percent is put into the receipt's current percent. }
var
  SCANCODE, FirstPercentFormula, FirstPercentFormulaGNVLS: string;
  FirstPercentType: Integer;
  IsOutput: Boolean;
  Dataset: TDataSet;
  CurrentDocPercent, CurrentDocPercentWithSummary, CurrentDocPercentIsLiveNeed: Double;
  CurrentOsnov, CurrentOsnovBN, CurrentOsnovBN1, CurrentOsnovSert: Int64;
  CurrentSection, CurrentSectionBN, CurrentSectionBN1, CurrentSectionSert: Integer;
begin
  if Copy(SCANCODE, 1, 2) = '99' then
  begin
    CurrentDocPercent := -StrToIntDef(Copy(SCANCODE, 3, 2), 0);
    CurrentDocPercentWithSummary := CurrentDocPercent;
    SCANCODE := '';
  end
  else if Length(SCANCODE) = 12 then
    SCANCODE := '0' + SCANCODE;
end.
