#pragma once
// The line settings of an open serial port.

// Sets the baud rate, byte size (5..8), parity (0 none, 1 odd, 2 even) and
// stop bits (0 one, 2 two) of an open serial port, leaving the rest as the
// port has it. Errors are not reported.
void SetCommPortState(int Handle, int BaudRate, int ByteSize, int Parity, int StopBits);
