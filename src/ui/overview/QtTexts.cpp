/*
 * Adds a translator that decides at each lookup whether to answer in Bulgarian, by looking at
 * which window is in front at that moment. A text therefore keeps the language it was given when
 * it was made, until Qt asks for it again.
 */
#include "ui/overview/QtTexts.h"

#include "ui/overview/OverviewWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Qt's Bulgarian texts, given only to what is made while the overview or a window of it is in front.
class OverviewQtTexts : public QTranslator {
public:
    explicit OverviewQtTexts(QObject* parent) : QTranslator(parent) {
        m_loaded = m_bulgarian.load(QStringLiteral("qtbase_bg"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    bool loaded() const { return m_loaded; }
    bool isEmpty() const override { return !m_loaded; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        // A null text makes Qt go on to the next translator or the source text, as if this one
        // were not installed.
        return inTheOverview() ? m_bulgarian.translate(context, source, disambiguation, n) : QString();
    }

private:
    static bool inTheOverview() {
        // Climbs from each window through its parents, so a dialog opened over the overview counts
        // as part of it.
        for (QWidget* window :
             {QApplication::activeModalWidget(), QApplication::activePopupWidget(), QApplication::activeWindow()})
            for (QWidget* widget = window; widget; widget = widget->parentWidget())
                if (qobject_cast<OverviewWindow*>(widget))
                    return true;
        return false;
    }
    QTranslator m_bulgarian;
    bool m_loaded = false;
};

} // namespace

void translateQtsTextsInTheOverview() {
    static bool installed = false;
    // Without an application nothing is marked as installed, so a later call can still do the
    // work.
    if (installed || !qApp)
        return;
    installed = true;
    auto* texts = new OverviewQtTexts(qApp);
    if (texts->loaded())
        QCoreApplication::installTranslator(texts);
}
