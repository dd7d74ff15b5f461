#include "Core.h"
#include "LocalAddresses.h"
#include "MainWindow.h"
#include "Manual.h"
#include "QtMessages.h"
#include "QtSerialPort.h"
#include "SerialDevices.h"
#include "Settings.h"

#include <QApplication>
#include <QLocale>

#include <sys/resource.h>

namespace {

// The command server caps its connections itself; the default descriptor limit
// of many systems (1024) would otherwise stop it accepting well below that cap.
void allowAllDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char **argv)
{
    allowAllDescriptors();
    QApplication app(argc, argv);

    QtMessages messages;
    Core core([] { return std::make_unique<QtSerialPort>(); }, messages);

    MainWindow window(
        core, WindowSeams{{SerialDevices, LocalIPv4Addresses, messages, DefaultSettingsPath()},
                          SystemDocumentOpener(),
                          QLocale::system()});
    window.show();
    return app.exec();
}
