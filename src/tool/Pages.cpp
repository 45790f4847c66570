#include "tool/Pages.h"

#include <QFileInfo>
#include <QLibrary>

#include <new>

#include <sys/resource.h>

namespace {

PageModule* loaded = nullptr;

// The address space the module, Qt Gui and the fonts take to lay out a statement, with room to spare: some
// 110 MiB. Qt's fonts do not all survive an allocation that fails (a run under 72 MiB ended in a
// segmentation fault), so under a tighter limit the module is not loaded at all.
constexpr rlim_t addressSpaceNeeded = rlim_t(128) << 20;

} // namespace

std::unique_ptr<PageModule> loadPageModule(int& argc, char** argv, QString* error) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < addressSpaceNeeded) {
        *error = QStringLiteral("не мога да заредя страниците за PDF: няма достатъчно памет (адресното "
                                "пространство е ограничено до %1 MiB, нужни са %2 MiB)")
                     .arg(limit.rlim_cur >> 20)
                     .arg(addressSpaceNeeded >> 20);
        return nullptr;
    }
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
