# The core units the file-reader fuzzer compiles instrumented. The main
# build compiles them one by one, outside the unity batches, so that the
# fuzzer's link takes the rest of libcore.a without a second copy of them.
set(CORE_FUZZ_UNITS DataSet DataSetFilter ClientDataSet DataPacket Dbf Paradox ExcelImport DataSetUtils XlsxExport
    Variant Currency DateTime FormatSettings AnsiCodec Encoding StrUtils StringList TextScan Parsers FileUtils DataFolder Json
    IniFile TableReader)
