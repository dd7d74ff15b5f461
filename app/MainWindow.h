#pragma once

#include "Manual.h"
#include "ProgramControl.h"

#include <QLocale>
#include <QMainWindow>

class Core;
class LampWidget;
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
    ProgramSeams program;
    DocumentOpener openDocument;
    QLocale locale;
};

// The main window: a view of the lamps and status texts of the core and of the
// choices of the program control, to which it hands the user's choices.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize DesignSize{473, 233};
    static constexpr QSize MinimumSize{235, 114};

    MainWindow(Core &core, WindowSeams seams, QWidget *parent = nullptr);
    ~MainWindow() override;

    ProgramControl &control() { return m_control; }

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
    void showChoices();
    void refreshTexts();
    void refreshLamps();
    void portTextChanged();
    void keepMinimumSize();
    // What the logo and the Help item do.
    void openManual();

    Core &m_core;
    WindowSeams m_seams;
    ProgramControl m_control;
    // The text the port edit last reported as a change.
    QString m_reportedPortText;
};
