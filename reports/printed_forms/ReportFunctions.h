#pragma once
// The program's own functions of printed-form expressions: rounding,
// absolute value, a zero test, numeric equality, quoting, date formatting
// with a text for empty dates and the EAN-13 barcode-font text. Each Russian
// name is a second name of a Latin one.

// Adds them to the function table, in their order (again: no change).
void RegisterReportFunctions();
