// Demo of the EDO answer script (shared setting "Скрипт для работы с ЭДО"):
// the register of imported invoices calls EDO_CONFIRM_DOC with the entry,
// the kind (1 sign, 2 refuse), the comment and the tax numbers of both sides.
// A real script hands them to the operator's service; this one records what
// it was given in the entry's EDO confirmation columns and reports success.
function EDO_CONFIRM_DOC(ID: Int64; Kind: Integer; Comment, InnOrg, KppOrg, InnConsignee, KppConsignee: string): Boolean;
begin
  DBExecSQL('update import_invoices set edo_confirm_dt = current_timestamp, edo_confirm_type = :t, ' +
            'edo_confirm_comment = :c where id = :id', [IntToStr(Kind), Comment, ID]);
  Result := True;
end;

begin
end.
