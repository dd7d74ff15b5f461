#pragma once

#include "Manual.h"
#include "NetworkServers.h"
#include "SerialDevices.h"
#include "Settings.h"
#include "StatusTexts.h"

#include <QLocale>
#include <QMainWindow>
#include <functional>
#include <memory>

class Core;
class LampWidget;
class Messages;
class PictureWidget;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class ScaledLayout;

// What the window takes from the computer; tests hand in fixed ones.
struct WindowSeams
{
    SerialDeviceLister serialDevices;
    std::function<QStringList()> localAddresses;
    Messages &messages;
    QString settingsPath;
    DocumentOpener openDocument;
    QLocale locale;
};

// The main window. It owns the settings and the network servers, observes the
// lamps and status texts of the core, and reaches the serial port only through
// jobs on the device thread.
class TForm3 : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize DesignSize{473, 233};
    static constexpr QSize MinimumSize{235, 114};

    TForm3(Core &core, WindowSeams seams, QWidget *parent = nullptr);
    ~TForm3() override;

    void FormCreate();
    void FormActivate();
    void FormClose();
    void FormResize();
    void ComboBoxDeviceNameChange();
    void cbIPChange();
    void edIPPortChange();
    void FillLocalAddresses();
    // Opens the stored serial device on the device thread; the lamps and status
    // texts tell how it went.
    void OpenSerialPort();
    void Image2Click();
    void MenuItem3Click();
    // There is no log: whatever is handed in is dropped.
    void memoadd(const QString &text);

    void LoadSettings();
    void SaveSettings();

    NetworkServers &servers() { return *m_servers; }

    bool StartupPending = false;
    tinidata Settings;

    ScaledLayout *ScaledLayout1 = nullptr;
    QComboBox *ComboBoxDeviceName = nullptr;
    QComboBox *cbIP = nullptr;
    QLineEdit *edIPPort = nullptr;
    QLabel *lbNetwork = nullptr;
    QLabel *lbCOMPort = nullptr;
    LampWidget *LEDNetzwerk = nullptr;
    LampWidget *LEDRS232 = nullptr;
    LampWidget *LEDDCX = nullptr;
    PictureWidget *Image1 = nullptr;
    PictureWidget *Image2 = nullptr;
    QFrame *StatusBar = nullptr;
    QLabel *lbPanel0 = nullptr;
    QLabel *lbPanel1 = nullptr;
    QLabel *lbPanel2 = nullptr;
    QMenu *MenuItem2 = nullptr;
    QAction *MenuItem3 = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createControls();
    void connectHandlers();
    void refreshTexts();
    void refreshLamps();
    void setText(StatusText which, const QString &text);
    void storeDevice();
    void portTextChanged();
    void startServers();

    Core &m_core;
    WindowSeams m_seams;
    SettingsFile m_settingsFile;
    std::unique_ptr<NetworkServers> m_servers;
    // The text the port edit last reported as a change.
    QString m_reportedPortText;
    // A close has begun; the window goes once the servers have stopped.
    bool m_closing = false;
};
