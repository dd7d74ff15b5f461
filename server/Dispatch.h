#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <stop_token>

// Sends one line to the client at once; the server appends CR LF. Safe to call
// from any thread, also after the connection is gone (the bytes are dropped).
using LineWriter = std::function<void(const QByteArray &line)>;

// Which workers run a request. Requests that never touch the serial port run
// apart from those that do, so a status check never waits behind the device.
// Changes of the device's settings and of the selected device take turns in the
// order they came, and so do settings reads; neither waits behind the probes and
// scans that ask the device something, and a probe never waits behind a scan.
// Read stays last: the lanes are counted by it.
enum class Lane { Other, Change, Probe, Scan, Read };

// What is left of a request once its worker is done: waiting for the user to
// close a message box, then writing the reply. It runs apart from every lane, so
// only the client whose request failed waits for the window.
using WindowWait = std::function<void()>;

// What becomes of a complete request line: after `pause`, `run` does the work on
// a worker of its lane and writes the reply, or returns the window wait that
// writes it. `stop` is requested once the connection has been dropped by a stop
// of the server: device work that asks the device ends at its next wait then.
struct Dispatch
{
    std::chrono::milliseconds pause{0};
    Lane lane = Lane::Other;
    std::function<WindowWait(std::stop_token stop)> run;
};

// Turns a complete request line into its dispatch. Runs on the server's IO
// thread, so it must not wait for anything.
using RequestHandler = std::function<Dispatch(const QByteArray &line, const LineWriter &writeLine)>;
