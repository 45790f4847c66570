#pragma once

// The statements' pages as the tool has them: the module beside the tool that lays them out on Qt Gui
// (page/PageModule.h), loaded only for a command that lays out pages, so that every other command loads
// nothing but Qt Core.

#include "page/PageModule.h"

#include <QString>

#include <memory>

// Loads the module from the folder the tool's own program lies in and makes the application with it; none,
// with the reason in `error`, when it cannot be loaded (missing, or no memory left to load it). Deleting the
// module ends the application.
std::unique_ptr<PageModule> loadPageModule(int& argc, char** argv, QString* error);
// The module loadPageModule loaded, for the run of the command; null for a command that lays out no pages.
PageModule* pageModule();
