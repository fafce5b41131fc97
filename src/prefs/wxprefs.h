// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class StationTree;

// The city picker: the station tree on the left, the ordered list of up to 10 selected cities
// on the right. It edits CityCount and CityEntry of prefs() in place; Accept stores weather.ini.
class wxprefs : public QDialog
{
    Q_OBJECT

public:
    // Opens the picker, or only brings it to the front when it is open already.
    static wxprefs *openOrRaise();
    // The open picker, or null.
    static wxprefs *instance();
    // What a Cancel that cannot read weather.ini calls to end the program at once. The default
    // leaves the event loops with QCoreApplication::exit(0).
    static void setEndProgramHook(std::function<void()> hook);

    ~wxprefs() override;

public slots:
    // Esc leaves the picker as its close control does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    wxprefs();

    void load();
    void add();
    void select();
    void deleteEntry();
    void moveUp();
    void moveDown();
    void acceptClick();
    void cancelClick();
    void closeControl();
    void searchEntered();

    void entriesFromList();
    void listFromEntries();
    int selectedIndex() const;
    void finish();

    bool m_done = false;
    qint16 m_openedCount = 0;
    QString m_openedEntries[11];

    QLabel *m_label1 = nullptr;
    QLineEdit *m_search = nullptr;
    StationTree *m_tree = nullptr;
    QPushButton *m_command3 = nullptr;
    QPushButton *m_command5 = nullptr;
    QPushButton *m_command6 = nullptr;
    QPushButton *m_command4 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_label3 = nullptr;
    QListWidget *m_list1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QPushButton *m_command1 = nullptr;
};
