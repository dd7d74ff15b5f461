#pragma once

#include <QByteArray>

class DeviceLink;
class SerialPort;

// What the link does with the bytes that one read of the serial port delivers.
// Runs on the device thread, inside the job that reads.

// Reads the port once; a read that found bytes is handed to chunkReceived.
void ReadPort(DeviceLink &link, SerialPort &port);
// Sorts one received chunk by its size alone: 1001 bytes or more settings page 0,
// 501 to 1000 page 1, anything shorter a probe answer when it ends a frame.
void chunkReceived(DeviceLink &link, const QByteArray &chunk);
