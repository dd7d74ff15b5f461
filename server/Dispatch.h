#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>

// Sends one line to the client at once; the server appends CR LF. Safe to call
// from any thread, also after the connection is gone (the bytes are dropped).
using LineWriter = std::function<void(const QByteArray &line)>;

// What becomes of a complete request line: after `pause`, `run` does the work on
// a worker thread and writes the reply. Work that uses the serial port runs
// apart from the rest, so a status check never waits behind the device.
struct Dispatch
{
    std::chrono::milliseconds pause{0};
    bool usesDevice = false;
    std::function<void()> run;
};

// Turns a complete request line into its dispatch. Runs on the server's IO
// thread, so it must not wait for anything.
using RequestHandler = std::function<Dispatch(const QByteArray &line, const LineWriter &writeLine)>;
