// The module korvanta-tool loads to lay out statements: its entry point over StatementPages and a QPdfWriter.
#include "page/PageModule.h"

#include "page/StatementPages.h"

#include <QGuiApplication>
#include <QPdfWriter>

namespace {

class Pdf final : public StatementPdf {
public:
    Pdf(QIODevice& output, const QString& title, TDateTime today)
        : m_writer(statementPdf(output, title)), m_pages(*m_writer, today) {}
    bool isActive() const override { return m_pages.isActive(); }
    void add(const Statement& statement) override { m_pages.add(statement); }
    void finish() override { m_pages.finish(); }

private:
    std::unique_ptr<QPdfWriter> m_writer;
    StatementPages m_pages; // ended before the writer it paints on
};

class Module final : public PageModule {
public:
    Module(int& argc, char** argv) : m_application(argc, argv) {}
    std::unique_ptr<StatementPdf> pdf(QIODevice& output, const QString& title, TDateTime today) override {
        return std::make_unique<Pdf>(output, title, today);
    }

private:
    QGuiApplication m_application;
};

} // namespace

// Qt lays out text with fonts only in a GUI application, which is made here on the platform without a
// screen: the tool never opens a window, nor needs a desktop.
extern "C" Q_DECL_EXPORT PageModule* korvantaPageModule(int* argc, char** argv) noexcept {
    try {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new Module(*argc, argv);
    } catch (...) {
        return nullptr;
    }
}
