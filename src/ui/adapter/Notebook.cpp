/*
 * Keeps a tab bar and a page stack in step: the tab bar leads, and a change of its index turns the
 * stack.
 */
#include "ui/adapter/Notebook.h"

#include <QStackedWidget>
#include <QTabBar>

Notebook::Notebook(QTabBar* tabs, QStackedWidget* pages) : QObject(pages), m_tabs(tabs), m_pages(pages) {
    for (int i = 0; i < pages->count(); ++i)
        tabs->addTab(pages->widget(i)->windowTitle());
    tabs->setCurrentIndex(pages->currentIndex());
    // Connected last: the first tab added becomes current at once, which would otherwise turn the
    // stack to page 0.
    connect(tabs, &QTabBar::currentChanged, this, &Notebook::turnTo);
}

QString Notebook::activePage() const {
    return m_pages->currentWidget()->windowTitle();
}

void Notebook::setActivePage(const QString& caption) {
    for (int i = 0; i < m_pages->count(); ++i) {
        if (m_pages->widget(i)->windowTitle() == caption)
            m_tabs->setCurrentIndex(i);
    }
}

void Notebook::turnTo(int index) {
    if (index == m_pages->currentIndex())
        return;
    emit change();
    m_pages->setCurrentIndex(index);
}
