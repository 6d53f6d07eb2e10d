#include "core/SerialPort.h"
#include <termios.h>

void SetCommPortState(int Handle, int BaudRate, int ByteSize, int Parity, int StopBits)
{
    termios t{};
    if (tcgetattr(Handle, &t) != 0) return;
    speed_t speed = B9600;
    switch (BaudRate) {
    case 1200: speed = B1200; break;
    case 2400: speed = B2400; break;
    case 4800: speed = B4800; break;
    case 9600: speed = B9600; break;
    case 19200: speed = B19200; break;
    case 38400: speed = B38400; break;
    case 57600: speed = B57600; break;
    case 115200: speed = B115200; break;
    case 230400: speed = B230400; break;
    default: break;
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~tcflag_t(CSIZE);
    switch (ByteSize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    t.c_cflag &= ~tcflag_t(PARENB | PARODD);
    if (Parity == 1) t.c_cflag |= PARENB | PARODD;
    else if (Parity == 2) t.c_cflag |= PARENB;
    if (StopBits == 2) t.c_cflag |= CSTOPB;
    else t.c_cflag &= ~tcflag_t(CSTOPB);
    tcsetattr(Handle, TCSANOW, &t);
}
