/*
 * Starts the program by building the core from a serial port factory and a message sink, handing
 * both to the main window, showing it and running Qt's event loop.
 */
#include "Core.h"
#include "MainWindow.h"
#include "Manual.h"
#include "NetworkServers.h"
#include "QtMessages.h"
#include "QtSerialPort.h"
#include "SerialDevices.h"
#include "Settings.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    QtMessages messages;
    // The core gets a factory, not a port: each call of the lambda makes a new QtSerialPort.
    Core core([] { return std::make_unique<QtSerialPort>(); }, messages);

    TForm3 Form3(core,
                 WindowSeams{SerialDevices, LocalIPv4Addresses, messages, DefaultSettingsPath(),
                             SystemDocumentOpener(), QLocale::system()});
    Form3.show();
    return app.exec();
}
