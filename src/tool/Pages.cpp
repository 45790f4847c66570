#include "tool/Pages.h"

#include <QFileInfo>
#include <QLibrary>

#include <new>

namespace {

PageModule* loaded = nullptr;

} // namespace

std::unique_ptr<PageModule> loadPageModule(int& argc, char** argv, QString* error) {
    try {
        // The folder of the program itself, wherever it was started from (the launcher, a link, a copy).
        const QString programs = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
        QLibrary library(programs + QLatin1Char('/') + QLatin1String(pageModuleFile));
        const auto entry = reinterpret_cast<PageModuleEntry>(library.resolve(pageModuleEntry));
        if (!entry) {
            *error = QStringLiteral("не мога да заредя страниците за PDF: %1").arg(library.errorString());
            return nullptr;
        }
        PageModule* module = entry(&argc, argv);
        if (!module) {
            *error = QStringLiteral("не мога да заредя страниците за PDF: няма достатъчно памет");
            return nullptr;
        }
        loaded = module;
        return std::unique_ptr<PageModule>(module);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("не мога да заредя страниците за PDF: няма достатъчно памет");
        return nullptr;
    }
}

PageModule* pageModule() {
    return loaded;
}
