// How a failed open of a serial port is told: its facts (port_open_failure.h)
// from the serial library's error, and the log record made from them.
#pragma once

#include <QSerialPort>
#include <string>

#include "ymodem_applet/engine/port_open_failure.h"
#include "ymodem_applet/engine/transfer_failure.h"

// What a failed open of `port` means, from the port's error and this user's access.
PortOpenFailure classify_open_failure(const std::string& port, QSerialPort::SerialPortError error,
                                      const std::string& system_text);

// The log record's text: "Could not open /dev/ttyACM0: <system text> (<kind>)."
// and, where the user lacks access, how access could be had.
std::string describe_open_failure(const PortOpenFailure& failure);

// A failure's reason in the port's own words where the port would not open
// (the event keeps its fixed text): what the station's lines and the record
// give.
std::string reason_with_port_words(const TransferFailure& failure);
