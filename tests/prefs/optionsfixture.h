// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTreeWidget>

#include "base/appstate.h"
#include "base/twips.h"
#include "dialogfixture.h"
#include "prefs/options.h"
#include "prefs/preferences.h"
#include "prefs/wxprefs.h"

// What the Options dialog's tests share: a fresh program for each test (DialogFixture), a
// shown window standing for the main one, and the dialog's controls by name.
class OptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    Options *dialog() const;
    template <typename W>
    W *control(const char *name) const;

    std::optional<DialogFixture> m_fixture;
    QWidget *m_main = nullptr;
};

inline void OptionsTest::init()
{
    m_fixture.emplace();
    QVERIFY(m_fixture->dir.isValid());
    m_main = new QWidget;
    m_main->setWindowTitle(QStringLiteral("Nimbrel"));
    m_main->show();
}

inline void OptionsTest::cleanup()
{
    m_fixture.reset();
    delete m_main;
}

inline Options *OptionsTest::dialog() const
{
    return Options::instance();
}

template <typename W>
inline W *OptionsTest::control(const char *name) const
{
    return dialog() ? dialog()->findChild<W *>(QLatin1String(name)) : nullptr;
}
