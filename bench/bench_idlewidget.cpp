// SPDX-License-Identifier: GPL-3.0-or-later
// The idle reference: the least a Qt Widgets program can be, one labelled window, doing nothing.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Idle"));
    label.setWindowTitle(QStringLiteral("Idle Qt widget"));
    label.resize(200, 60);
    label.show();
    return application.exec();
}
