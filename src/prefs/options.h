// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPointer>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The Options dialog: update method and interval, warning beep, start minimized, and the way to
// the city picker. Every choice takes effect at once in prefs(); Return stores weather.ini.
class Options : public QDialog
{
    Q_OBJECT

public:
    // File "&Options": disables mainWindow and shows the dialog without making it modal; an
    // open dialog is only brought to the front. mainWindow may be null.
    static void openFromMenu(QWidget *mainWindow);
    // The first run: loads the dialog (which reads nothing, FirstRun being set), selects
    // manual update with an empty interval box and shows it. mainWindow is not disabled; it
    // is enabled and raised again when the dialog is left. Waiting for OptionsDone is the
    // caller's part.
    static void openFirstRun(QWidget *mainWindow);
    // The open dialog, or null.
    static Options *instance();

    ~Options() override;

public slots:
    // "Return" and Esc: stores weather.ini and leaves the dialog.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit Options(QWidget *mainWindow);

    void load();
    void timedClick();
    void manualClick();
    void intervalChanged(const QString &text);
    void beepOn();
    void beepOff();
    void startMinimizedTrue();
    void startMinimizedFalse();
    void selectCities();
    void leave(bool store);

    QPointer<QWidget> m_mainWindow;
    bool m_left = false;

    QPushButton *m_command1 = nullptr;
    QGroupBox *m_frame1 = nullptr;
    QLabel *m_label1 = nullptr;
    QRadioButton *m_timed = nullptr;
    QRadioButton *m_manual = nullptr;
    QLineEdit *m_text1 = nullptr;
    QGroupBox *m_frame3 = nullptr;
    QRadioButton *m_option3 = nullptr;
    QRadioButton *m_option4 = nullptr;
    QGroupBox *m_frame2 = nullptr;
    QRadioButton *m_option1 = nullptr;
    QRadioButton *m_option2 = nullptr;
    QPushButton *m_command2 = nullptr;
};
