#pragma once

// The statements' pages as a module that korvanta-tool loads only for a command that lays out pages: the
// tool itself stays on Qt Core, and Qt Gui comes in with the module. The module makes the application the
// fonts need (a QGuiApplication on the platform without a screen) and lays statements out into a PDF; what
// goes on the pages is read by the tool, the module holds nothing of the store's.

#include "store/exchange/Statement.h"

#include <memory>

class QIODevice;
class QString;

// One PDF of statements being laid out on an output.
class StatementPdf {
public:
    virtual ~StatementPdf() = default;
    // Whether the output could be painted on.
    virtual bool isActive() const = 0;
    // One person's statement, from a new page.
    virtual void add(const Statement& statement) = 0;
    // Ends the PDF, after a page that says there is nothing when nothing was added.
    virtual void finish() = 0;
};

// The loaded module; deleting it ends the application it made.
class PageModule {
public:
    virtual ~PageModule() = default;
    // A PDF on `output` (which stays the caller's) titled `title`, each heading dated `today`.
    virtual std::unique_ptr<StatementPdf> pdf(QIODevice& output, const QString& title, TDateTime today) = 0;
};

// The module's entry point: makes the application on `argc` and `argv` (which must outlive it) and returns
// the module, or null when the application cannot be made (no memory left).
extern "C" {
using PageModuleEntry = PageModule* (*)(int* argc, char** argv);
}
inline constexpr char pageModuleEntry[] = "korvantaPageModule";
// The module's file, beside the tool.
inline constexpr char pageModuleFile[] = "KorvantaPages.so";
