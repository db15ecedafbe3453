/*
 * Lists the serial ports Qt finds, by bare name on Windows and by device path elsewhere.
 */
#include "ymodem_applet/engine/serial_ports.h"

#include <QSerialPortInfo>

PortList system_ports() {
  PortList ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef _WIN32
    ports.push_back(info.portName().toStdString());  // COM3
#else
    ports.push_back(info.systemLocation().toStdString());  // /dev/ttyACM0
#endif
  }
  return ports;
}
