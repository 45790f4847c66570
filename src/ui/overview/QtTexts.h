#pragma once

// Qt's own texts (the file dialogs and their questions, the buttons and menus Qt makes) in Bulgarian, from
// Qt's translation, in what the overview opens; the laid-out windows keep Qt's texts as they were laid out,
// and the program's boxes their own texts everywhere.

// Installs, once, the translation that gives Qt's texts in Bulgarian while the overview or a window it
// opened is in front.
void translateQtsTextsInTheOverview();
