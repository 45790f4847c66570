#pragma once

// The tabbed notebook of the main window, its pages known by their captions.

#include <QObject>
#include <QString>

class QStackedWidget;
class QTabBar;

// A tab bar over a stack of pages captioned by their window titles. It raises `change` before it turns,
// while the page being left is still active, and never for the page shown.
class Notebook : public QObject {
    Q_OBJECT
public:
    Notebook(QTabBar* tabs, QStackedWidget* pages);
    QString activePage() const;
    void setActivePage(const QString& caption);

signals:
    void change();

private:
    void turnTo(int index);
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
};
