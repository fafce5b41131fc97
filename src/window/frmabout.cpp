// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/frmabout.h"

#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "base/twips.h"
#include "desktop/appicon.h"

namespace {
using twips::sansFont;
using twips::serifFont;
}  // namespace

frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Nimbrel"));
    setModal(true);
    setFont(serifFont(8.25, true));
    setFixedSize(twips::rect(0, 0, 7050, 3255).size());

    fraAbout = new QFrame(this);
    fraAbout->setObjectName(QStringLiteral("fraAbout"));
    fraAbout->setFrameShape(QFrame::Box);
    fraAbout->setFrameShadow(QFrame::Sunken);
    fraAbout->setFont(sansFont(8.25, true));
    fraAbout->setGeometry(twips::rect(240, 120, 6495, 2535));

    Image1 = new QLabel(fraAbout);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twips::rect(240, 360, 480, 480));
    Image1->setPixmap(appIcon().pixmap(Image1->size()));

    lblAbout = new QLabel(fraAbout);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    lblAbout->setGeometry(twips::rect(840, 360, 5535, 615));
    lblAbout->setFont(sansFont(12));
    lblAbout->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255); background: transparent;"));
    lblAbout->setWordWrap(true);

    lbl2About = new QLabel(fraAbout);
    lbl2About->setObjectName(QStringLiteral("lbl2About"));
    lbl2About->setGeometry(twips::rect(240, 1200, 6135, 1215));
    lbl2About->setFont(sansFont(9.75));
    lbl2About->setWordWrap(true);
    lbl2About->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl2About->setText(
        QStringLiteral("Released 22 December 2026.\n"
                       "Written by the Nimbrel developers. Nimbrel is free software under the "
                       "GNU General Public License, version 3 or later.\n"
                       "Questions and bug reports: the Nimbrel project's issue tracker."));

    cmdAbout = new QPushButton(QStringLiteral("OK"), this);
    cmdAbout->setObjectName(QStringLiteral("cmdAbout"));
    cmdAbout->setGeometry(twips::rect(360, 2760, 975, 375));
    cmdAbout->setFont(sansFont(8.25, true));
    cmdAbout->setDefault(true);
    connect(cmdAbout, &QPushButton::clicked, this, &QDialog::accept);

    setVersion(QString());
}

void frmAbout::showAbout(const QString &appVersion, QWidget *parent)
{
    frmAbout box(parent);
    box.setVersion(appVersion);
    box.centreOnScreen();
    box.exec();
}

void frmAbout::setVersion(const QString &appVersion)
{
    lblAbout->setText(QStringLiteral("Nimbrel, Version ") + appVersion + QLatin1Char('\n') +
                      QStringLiteral("Copyright (C) 2026 The Nimbrel developers"));
}

void frmAbout::centreOnScreen()
{
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.left() + area.width() / 2 - width() / 2,
         area.top() + area.height() / 2 - height() / 2);
}
