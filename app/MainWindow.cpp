/*
 * Builds the window's widgets at fixed design coordinates in a ScaledLayout, then wires them to
 * the core's Lamps and StatusTexts and to the ProgramControl it owns. User actions on the lists,
 * the port edit, the logo and the Help item go to ProgramControl or OpenManual. choicesChanged and
 * the models' changed signals come back as refreshes that copy the model values into widgets.
 * Startup work runs on the first activation, or through a queued activate after showing. Closing
 * waits until the control reports closed.
 */
#include "MainWindow.h"

#include "Core.h"
#include "LampWidget.h"
#include "PictureWidget.h"
#include "ScaledLayout.h"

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

namespace {

const QString FrontPicture = QStringLiteral(":/front.svg");
const QString LogoPicture = QStringLiteral(":/logo.svg");

QLabel *makeLabel(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(text);
    label->setAlignment(alignment);
    label->setWordWrap(false);
    // Texts come from clients and the device: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

// m_control is initialised from m_seams.program after m_seams has been moved in, which depends on
// the member order in the header. Widgets must exist before they are connected, and start runs
// last so that its choicesChanged already reaches showChoices.
MainWindow::MainWindow(Core &core, WindowSeams seams, QWidget *parent)
    : QMainWindow(parent)
    , m_core(core)
    , m_seams(std::move(seams))
    , m_control(core, m_seams.program)
{
    createControls();
    connectHandlers();
    setWindowTitle(QStringLiteral("Sorvane"));
    m_control.start();
}

MainWindow::~MainWindow()
{
    // Removes every connection from the core's models to this window, so changes that arrive later
    // no longer reach it.
    disconnect(&m_core.lamps, nullptr, this, nullptr);
    disconnect(&m_core.texts, nullptr, this, nullptr);
}

void MainWindow::createControls()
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

    // Starts with the control's current portText. m_reportedPortText is set to the same text, so
    // this initial text is never reported as a change.
    edIPPort = new QLineEdit(m_control.portText);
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

    // Fills the labels once, before any changed signal arrives.
    refreshTexts();
    setMinimumSize(MinimumSize);
    // Adds the menu bar's height so the central area gets exactly DesignSize.
    resize(DesignSize.width(), DesignSize.height() + menuBar()->sizeHint().height());
}

void MainWindow::connectHandlers()
{
    // Lamps and texts change on worker threads too; the window only repaints.
    connect(&m_core.lamps, &Lamps::changed, this, &MainWindow::refreshLamps, Qt::QueuedConnection);
    connect(&m_core.texts, &StatusTexts::changed, this, &MainWindow::refreshTexts,
            Qt::QueuedConnection);
    connect(&m_control, &ProgramControl::choicesChanged, this, &MainWindow::showChoices);
    connect(&m_control, &ProgramControl::closed, this, &QWidget::close, Qt::QueuedConnection);

    // Activation, not a change of index: picking the selected device again opens
    // it again, which is how a device that was gone comes back.
    connect(ComboBoxDeviceName, &QComboBox::activated, &m_control, &ProgramControl::chooseDevice);
    // showChoices blocks this box's signals, so only a selection made by the user reaches
    // chooseAddress.
    connect(cbIP, &QComboBox::currentIndexChanged, &m_control, &ProgramControl::chooseAddress);
    // The port is reported once the user confirms it, and whenever the program
    // puts another text in (setText clears the modified flag, typing sets it).
    connect(edIPPort, &QLineEdit::textChanged, this, [this] {
        if (!edIPPort->isModified())
            portTextChanged();
    });
    connect(edIPPort, &QLineEdit::editingFinished, this, &MainWindow::portTextChanged);
    connect(Image2, &PictureWidget::clicked, this, &MainWindow::openManual);
    connect(MenuItem3, &QAction::triggered, this, &MainWindow::openManual);
}

void MainWindow::showChoices()
{
    // Rebuilds the items only when the list differs, but sets index and enabled every time. The
    // signal blocker keeps these changes made by the program from calling back into the control.
    const auto show = [](QComboBox *box, const Choices &choices) {
        const QSignalBlocker quiet(box);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown.push_back(box->itemText(i));
        if (shown != choices.items) {
            box->clear();
            box->addItems(choices.items);
        }
        box->setCurrentIndex(choices.index);
        box->setEnabled(choices.enabled);
    };
    show(ComboBoxDeviceName, m_control.devices);
    show(cbIP, m_control.addresses);
    if (edIPPort->text() != m_control.portText) {
        const QSignalBlocker quiet(edIPPort);
        edIPPort->setText(m_control.portText);
        // Recording the text here stops portTextChanged from reporting the program's own text back
        // to the control.
        m_reportedPortText = m_control.portText;
    }
}

void MainWindow::refreshTexts()
{
    // Client and device bytes are shown as plain text, never as markup.
    StatusTexts &texts = m_core.texts;
    texts.seen();
    const auto show = [&](QLabel *label, StatusText which) {
        label->setText(QString::fromUtf8(texts.text(which)));
    };
    show(lbPanel0, StatusText::lbPanel0);
    show(lbPanel1, StatusText::lbPanel1);
    show(lbPanel2, StatusText::lbPanel2);
    show(lbCOMPort, StatusText::lbCOMPort);
}

void MainWindow::refreshLamps()
{
    m_core.lamps.seen();
    LEDNetzwerk->update();
    LEDRS232->update();
    LEDDCX->update();
}

void MainWindow::keepMinimumSize()
{
    // The same as width < 235; for example, a width of 234 is resized to 235. Height is checked
    // the same way.
    if (width() <= MinimumSize.width() - 1)
        resize(MinimumSize.width(), height());
    if (height() <= MinimumSize.height() - 1)
        resize(width(), MinimumSize.height());
}

void MainWindow::portTextChanged()
{
    // Both textChanged and editingFinished can lead here. For example, Enter after typing and a
    // later loss of focus both end editing, and the second finds the text already reported and
    // returns.
    if (edIPPort->text() == m_reportedPortText)
        return;
    m_reportedPortText = edIPPort->text();
    // Clearing the flag lets the next setText by the program pass the textChanged filter, while
    // typing sets it again.
    edIPPort->setModified(false);
    m_control.setPortText(m_reportedPortText);
}

void MainWindow::openManual()
{
    OpenManual(m_seams.locale, m_seams.openDocument);
}

bool MainWindow::event(QEvent *event)
{
    // Every activation is forwarded; the control does work only on the first one.
    if (event->type() == QEvent::WindowActivate)
        m_control.activate();
    return QMainWindow::event(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Centres the window only before startup finishes and only for a show the program asked for,
    // not one the window system caused.
    if (m_control.StartupPending && !event->spontaneous()) {
        if (const QScreen *screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Without a window manager the window may never become active; the first
    // activation's work must still run once the window is up.
    if (m_control.StartupPending)
        QMetaObject::invokeMethod(&m_control, &ProgramControl::activate, Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window goes once the servers have stopped, so nothing is freed while a
    // stop still runs.
    if (m_control.isClosed()) {
        event->accept();
        return;
    }
    // Refuses the close and asks the control to stop. Its queued closed signal calls close()
    // again, which then finds isClosed and accepts.
    event->ignore();
    m_control.close();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    keepMinimumSize();
}
