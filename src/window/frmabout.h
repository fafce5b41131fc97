// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The about box: program name, version, copyright, release date, credit and contact lines.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Fills in the version and shows the box modally, centred on the screen; returns when it
    // has been closed.
    static void showAbout(const QString &appVersion, QWidget *parent);

    void setVersion(const QString &appVersion);
    // Centres the box on the screen that shows parent (the primary screen without one).
    void centreOnScreen();

public slots:
    // Esc and a close button the window manager adds anyway leave the box as OK does.
    void reject() override;

protected:
    // Iconified all the same (with its owner, or at another program's request), the modal
    // box comes straight back: nothing else of the program takes input while it is open.
    void changeEvent(QEvent *event) override;

private:
    QFrame *fraAbout = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *lblAbout = nullptr;
    QLabel *lbl2About = nullptr;
    QPushButton *cmdAbout = nullptr;
};
