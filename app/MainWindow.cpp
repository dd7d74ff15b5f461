#include "MainWindow.h"

#include "Core.h"
#include "FrameText.h"
#include "LampWidget.h"
#include "Messages.h"
#include "PictureWidget.h"
#include "PortControl.h"
#include "ScaledLayout.h"
#include "StrictInt.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {

const QString FrontPicture = QStringLiteral(":/front.svg");
const QString LogoPicture = QStringLiteral(":/logo.svg");

QLabel *makeLabel(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(text);
    label->setAlignment(alignment);
    label->setWordWrap(false);
    return label;
}
} // namespace

TForm3::TForm3(Core &core, WindowSeams seams, QWidget *parent)
    : QMainWindow(parent)
    , m_core(core)
    , m_seams(std::move(seams))
    , m_settingsFile(m_seams.settingsPath, m_seams.messages)
{
    m_servers = std::make_unique<NetworkServers>(NetworkServers::Context{
        m_core.lamps, m_seams.messages, m_core.requestHandler(),
        [this] {
            QStringList items;
            for (int i = 0; i < cbIP->count(); ++i)
                items.push_back(cbIP->itemText(i));
            return items;
        },
        [this] { return cbIP->currentIndex() < 0 ? QString() : cbIP->currentText(); },
        [this](const QString &address) {
            Settings.stIPAddress = address;
            SaveSettings();
        }});

    createControls();
    connectHandlers();
    FormCreate();
}

TForm3::~TForm3()
{
    // Stopping the servers processes events; nothing may reach the half-gone window.
    disconnect(&m_core.lamps, nullptr, this, nullptr);
    disconnect(&m_core.texts, nullptr, this, nullptr);
    m_servers.reset();
}

void TForm3::createControls()
{
    ScaledLayout1 = new ScaledLayout(DesignSize);
    setCentralWidget(ScaledLayout1);

    StatusBar = new QFrame;
    StatusBar->setFrameShape(QFrame::StyledPanel);
    StatusBar->setAutoFillBackground(true);
    ScaledLayout1->place(StatusBar, {0, 211, 473, 22});

    ComboBoxDeviceName = new QComboBox;
    ComboBoxDeviceName->setEnabled(false);
    ComboBoxDeviceName->setFocusPolicy(Qt::ClickFocus);
    ScaledLayout1->place(ComboBoxDeviceName, {72, 100, 383, 22});

    cbIP = new QComboBox;
    ScaledLayout1->place(cbIP, {72, 41, 140, 22});

    edIPPort = new QLineEdit(QStringLiteral("edipport"));
    m_reportedPortText = edIPPort->text();
    ScaledLayout1->place(edIPPort, {240, 41, 100, 22});

    LEDNetzwerk = new LampWidget(m_core.lamps, Lamp::LEDNetzwerk);
    ScaledLayout1->place(LEDNetzwerk, {8, 30, 33, 33});
    LEDRS232 = new LampWidget(m_core.lamps, Lamp::LEDRS232);
    ScaledLayout1->place(LEDRS232, {8, 89, 33, 33});
    LEDDCX = new LampWidget(m_core.lamps, Lamp::LEDDCX);
    ScaledLayout1->place(LEDDCX, {8, 150, 33, 33});

    lbPanel0 = makeLabel({});
    ScaledLayout1->place(lbPanel0, {5, 211, 120, 22}, 11);
    lbPanel1 = makeLabel({}, Qt::AlignCenter);
    ScaledLayout1->place(lbPanel1, {176, 211, 120, 22});
    lbPanel2 = makeLabel({}, Qt::AlignRight | Qt::AlignVCenter);
    ScaledLayout1->place(lbPanel2, {305, 211, 168, 22}, 11);

    lbCOMPort = makeLabel({});
    ScaledLayout1->place(lbCOMPort, {72, 80, 450, 17});
    lbNetwork = makeLabel(QStringLiteral("IP address / port"));
    ScaledLayout1->place(lbNetwork, {72, 20, 177, 17});

    Image1 = new PictureWidget(FrontPicture);
    ScaledLayout1->place(Image1, {72, 140, 381, 49});
    Image2 = new PictureWidget(LogoPicture);
    Image2->setCursor(Qt::PointingHandCursor);
    ScaledLayout1->place(Image2, {364, 37, 89, 35});

    MenuItem2 = menuBar()->addMenu(QStringLiteral("File"));
    MenuItem3 = MenuItem2->addAction(QStringLiteral("Help"));

    refreshTexts();
    setMinimumSize(MinimumSize);
    resize(DesignSize.width(), DesignSize.height() + menuBar()->sizeHint().height());
}

void TForm3::connectHandlers()
{
    // Lamps and texts change on worker threads too; the window only repaints.
    connect(&m_core.lamps, &Lamps::changed, this, &TForm3::refreshLamps, Qt::QueuedConnection);
    connect(&m_core.texts, &StatusTexts::changed, this, &TForm3::refreshTexts,
            Qt::QueuedConnection);

    connect(ComboBoxDeviceName, &QComboBox::currentIndexChanged, this,
            &TForm3::ComboBoxDeviceNameChange);
    connect(cbIP, &QComboBox::currentIndexChanged, this, &TForm3::cbIPChange);
    // The port is reported once the user confirms it, and whenever the program
    // puts another text in (setText clears the modified flag, typing sets it).
    connect(edIPPort, &QLineEdit::textChanged, this, [this] {
        if (!edIPPort->isModified())
            portTextChanged();
    });
    connect(edIPPort, &QLineEdit::editingFinished, this, &TForm3::portTextChanged);
    connect(Image2, &PictureWidget::clicked, this, &TForm3::Image2Click);
    connect(MenuItem3, &QAction::triggered, this, &TForm3::MenuItem3Click);
}

void TForm3::refreshTexts()
{
    const StatusTexts &texts = m_core.texts;
    lbPanel0->setText(QString::fromUtf8(texts.text(StatusText::lbPanel0)));
    lbPanel1->setText(QString::fromUtf8(texts.text(StatusText::lbPanel1)));
    lbPanel2->setText(QString::fromUtf8(texts.text(StatusText::lbPanel2)));
    lbCOMPort->setText(QString::fromUtf8(texts.text(StatusText::lbCOMPort)));
}

void TForm3::refreshLamps()
{
    LEDNetzwerk->update();
    LEDRS232->update();
    LEDDCX->update();
}

void TForm3::setText(StatusText which, const QString &text)
{
    m_core.texts.setText(which, text.toUtf8());
}

void TForm3::LoadSettings()
{
    m_settingsFile.LoadSettings(Settings);
}

void TForm3::SaveSettings()
{
    m_settingsFile.SaveSettings(Settings);
}

void TForm3::memoadd(const QString &) {}

void TForm3::FormCreate()
{
    StartupPending = true;
    LoadSettings();
    // The version text is the core's, fixed before any server exists.
    SaveSettings();
    setWindowTitle(QStringLiteral("Sorvane"));

    const QStringList devices = m_seams.serialDevices();
    if (!devices.isEmpty()) {
        ComboBoxDeviceName->addItems(devices);
        ComboBoxDeviceName->setCurrentIndex(0);
        ComboBoxDeviceName->setEnabled(true);
    }

    FillLocalAddresses();

    if (cbIP->count() > 0) {
        if (Settings.iIPComboxIndex < cbIP->count()) {
            Settings.iIPComboxIndex =
                cbIP->findText(Settings.stIPAddress, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (Settings.iIPComboxIndex >= 0) {
                cbIP->setCurrentIndex(Settings.iIPComboxIndex);
            } else {
                cbIP->setCurrentIndex(0);
                Settings.iIPComboxIndex = 0;
                m_seams.messages.ShowMessageDlg(
                    QStringLiteral("Default IP not found. Set the first one. Please check!"),
                    MsgDlgType::mtWarning);
            }
        } else {
            cbIP->setCurrentIndex(0);
        }
        edIPPort->setText(QString::number(Settings.wTCPIPPort));
        m_core.link.setDeviceId(QStringLiteral("00 "));
    } else {
        m_seams.messages.ShowMessageDlg(
            QStringLiteral("Can not find any IP address of this computer"), MsgDlgType::mtError);
        m_core.lamps.BlinkNetworkLed(LampMode::RedFull);
        m_core.lamps.BlinkDeviceLed(LampMode::RedFull);
        m_core.lamps.BlinkRS232Led(LampMode::RedFull);
    }
}

void TForm3::FillLocalAddresses()
{
    const QSignalBlocker quiet(cbIP);
    cbIP->clear();
    cbIP->addItems(m_seams.localAddresses());
    // Nothing is selected until creation chooses the stored address.
    cbIP->setCurrentIndex(-1);
}

void TForm3::FormActivate()
{
    if (!StartupPending)
        return;
    StartupPending = false;
    LoadSettings();
    startServers();
    OpenSerialPort();
    m_core.lamps.BlinkDeviceLed(LampMode::YellowFull);
    m_core.lamps.BlinkNetworkLed(LampMode::RedFull);
}

void TForm3::startServers()
{
    m_servers->StartNetworkServers(Settings.stIPAddress, Settings.wTCPIPPort);
}

void TForm3::FormClose()
{
    SaveSettings();
    // The port closes once no request can use it any more.
    connect(
        m_servers.get(), &NetworkServers::stopped, this, [this] { PostClosePort(m_core.link); },
        Qt::SingleShotConnection);
    m_servers->stop();
}

void TForm3::FormResize()
{
    if (width() <= MinimumSize.width() - 1)
        resize(MinimumSize.width(), height());
    if (height() <= MinimumSize.height() - 1)
        resize(width(), MinimumSize.height());
}

void TForm3::ComboBoxDeviceNameChange()
{
    if (StartupPending)
        return;
    storeDevice();
    ChangeSerialDevice(m_core.link, Settings.stmacOSCOMPort);
}

void TForm3::storeDevice()
{
    const QString name = ComboBoxDeviceName->currentText();
    Settings.stmacOSCOMPort = name;
    Settings.byComPort = ComboBoxDeviceName->currentIndex();
    setText(StatusText::lbCOMPort, QStringLiteral("RS232: ") + name);
    SaveSettings();
}

void TForm3::OpenSerialPort()
{
    m_core.lamps.setColour(Lamp::LEDRS232, LampColour::Red);
    const QString name = Settings.stmacOSCOMPort;
    const int found = ComboBoxDeviceName->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (name.isEmpty() || found < 0) {
        setText(StatusText::lbCOMPort, QStringLiteral("RS232 port not found: ") + name);
        return;
    }
    // Selecting another entry is a device change: the port closes first.
    if (ComboBoxDeviceName->currentIndex() != found) {
        const QSignalBlocker quiet(ComboBoxDeviceName);
        ComboBoxDeviceName->setCurrentIndex(found);
        storeDevice();
        PostClosePort(m_core.link);
    }
    ::OpenSerialPort(m_core.link, name);
}

void TForm3::cbIPChange()
{
    if (StartupPending)
        return;
    Settings.stIPAddress = cbIP->currentIndex() < 0 ? QString() : cbIP->currentText();
    Settings.iIPComboxIndex = cbIP->currentIndex();
    startServers();
    SaveSettings();
}

void TForm3::portTextChanged()
{
    if (edIPPort->text() == m_reportedPortText)
        return;
    m_reportedPortText = edIPPort->text();
    edIPPort->setModified(false);
    edIPPortChange();
}

void TForm3::edIPPortChange()
{
    if (StartupPending)
        return;
    const std::optional<qint32> port = StrictToInt(edIPPort->text());
    if (port && *port >= 0 && *port <= 65535) {
        Settings.wTCPIPPort = quint16(*port);
        SaveSettings();
        startServers();
        return;
    }
    m_seams.messages.ShowMessageDlg(QStringLiteral("Wrong port value! Default value e.g. 40000"),
                                    MsgDlgType::mtError);
    Settings.wTCPIPPort = DefaultPort;
    // A change of the edit's text: the handling runs again and takes 40000.
    edIPPort->setText(QString::number(DefaultPort));
}

void TForm3::Image2Click()
{
    OpenManual(m_seams.locale, m_seams.openDocument);
}

void TForm3::MenuItem3Click()
{
    Image2Click();
}

bool TForm3::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(event);
}

void TForm3::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (StartupPending && !event->spontaneous()) {
        if (const QScreen *screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Without a window manager the window may never become active; the first
    // activation's work must still run once the window is up.
    if (StartupPending)
        QMetaObject::invokeMethod(this, &TForm3::FormActivate, Qt::QueuedConnection);
}

void TForm3::closeEvent(QCloseEvent *event)
{
    // The servers stop without blocking this thread; the window goes once they
    // have, so nothing is freed while a stop still runs.
    if (!m_servers->isStopped() || !m_closing) {
        event->ignore();
        if (!std::exchange(m_closing, true)) {
            connect(m_servers.get(), &NetworkServers::stopped, this, &QWidget::close,
                    Qt::QueuedConnection);
            FormClose();
        }
        return;
    }
    event->accept();
}

void TForm3::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}
